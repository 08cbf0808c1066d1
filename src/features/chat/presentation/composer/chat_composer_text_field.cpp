/*
 * Keeps a plain-text editor and a mention controller in step, with the controller holding the
 * authoritative value. An edit or caret move in the document is pushed to the controller, and the
 * result is pulled back, since the controller may change it; a change made on the controller's
 * side is pulled the same way. The m_syncing flag marks changes the field makes itself, so that
 * they are not pushed back as user edits. After a pull the mention tokens are recoloured and the
 * height is fitted to the content.
 */
#include "features/chat/presentation/composer/chat_composer_text_field.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <cmath>

#include "features/chat/domain/composer/mention_text_editing_controller.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

// Paints the controller's valid mention tokens in the fixed mention blue.
class MentionTokenHighlighter : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;
  void setPieces(QList<MentionTextPiece> pieces) {
    // A pull follows each caret move as well as each edit, so unchanged pieces return early and
    // spare a pass over the whole document.
    if (pieces == m_pieces) return;
    m_pieces = std::move(pieces);
    rehighlight();
  }

 protected:
  // Pieces are given in positions of the whole text, while setFormat() counts from the start of
  // the block, so each is clipped and shifted. For a block covering 10 to 15 and a piece from 12
  // to 20, this formats 3 characters from offset 2.
  void highlightBlock(const QString& text) override {
    const int blockStart = currentBlock().position();
    const int blockEnd = blockStart + static_cast<int>(text.size());
    QTextCharFormat mention;
    mention.setForeground(V4ThemeColors::of().accent);
    for (const MentionTextPiece& piece : m_pieces) {
      if (!piece.isMention || piece.end <= blockStart || piece.start >= blockEnd) continue;
      const int from = std::max(piece.start, blockStart);
      const int to = std::min(piece.end, blockEnd);
      setFormat(from - blockStart, to - from, mention);
    }
  }

 private:
  QList<MentionTextPiece> m_pieces;
};

ChatComposerTextField::ChatComposerTextField(QWidget* parent) : QTextEdit(parent) {
  setObjectName(QStringLiteral("chat-composer-text-field"));
  setAcceptRichText(false);
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setTabChangesFocus(true);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // With no document margin the padding comes from the viewport margins alone, which is what the
  // height calculations add as 2 * kPadding.
  document()->setDocumentMargin(0);
  setViewportMargins(kPadding, kPadding, kPadding, kPadding);
  m_highlighter = new MentionTokenHighlighter(document());
  // The height is refreshed even for the field's own changes; only the push is held back while
  // syncing.
  connect(document(), &QTextDocument::contentsChanged, this, [this] {
    if (!m_syncing) pushToController();
    updateHeight();
  });
  // The controller's value includes the selection, so caret moves are pushed too.
  connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
    if (!m_syncing) pushToController();
  });
  restyle();
  followAppearance(this, [this] { restyle(); });
}

ChatComposerTextField::~ChatComposerTextField() = default;

// The new controller's value replaces what the field shows; nothing typed earlier is carried over
// to it. Null is allowed and makes the pull use a default value and no mention pieces.
void ChatComposerTextField::setController(MentionTextEditingController* controller) {
  if (controller == m_controller) return;
  if (m_controllerConnection) disconnect(m_controllerConnection);
  m_controller = controller;
  if (controller) {
    m_controllerConnection = connect(controller, &MentionTextEditingController::valueChanged, this,
                                     &ChatComposerTextField::pullFromController);
  }
  pullFromController();
}

// Works from the raw text because toPlainText() would also turn non-breaking spaces into plain
// ones. Each separator is swapped for exactly one character, so an index in this string equals a
// cursor position in the document.
QString ChatComposerTextField::documentText() const {
  QString text = document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return text;
}

void ChatComposerTextField::pushToController() {
  if (!m_controller) return;
  const QTextCursor cursor = textCursor();
  TextEditingValue value;
  value.text = documentText();
  value.selection = TextSelection{cursor.anchor(), cursor.position()};
  // Read before setValue() so the comparison at the end can tell a text change from a mere caret
  // move; only the former emits textEdited. The controller is tested again there because handlers
  // run in between may have replaced it.
  const QString before = m_controller->text();
  m_controller->setValue(value);
  // The controller may have rewritten the edit (a touched token goes whole): show what it holds.
  pullFromController();
  if (m_controller && m_controller->text() != before) Q_EMIT textEdited(m_controller->text());
}

void ChatComposerTextField::pullFromController() {
  // Stops re-entry: the edits below emit the document's own signals, which would otherwise start
  // another round.
  if (m_syncing) return;
  m_syncing = true;
  const TextEditingValue value = m_controller ? m_controller->value() : TextEditingValue{};
  const QString current = documentText();
  if (current != value.text) {
    // Replace only the changed span, so scrolling and the rest of the document stay.
    const int m = static_cast<int>(current.size());
    const int n = static_cast<int>(value.text.size());
    int p = 0;
    while (p < std::min(m, n) && current.at(p) == value.text.at(p)) ++p;
    // The suffix may not overlap the prefix, hence the bounds less p. From "aa" to "aaa" the
    // prefix takes p = 2, which leaves s = 0, and one "a" is inserted at 2.
    int s = 0;
    while (s < m - p && s < n - p && current.at(m - 1 - s) == value.text.at(n - 1 - s)) ++s;
    QTextCursor edit(document());
    edit.setPosition(p);
    edit.setPosition(m - s, QTextCursor::KeepAnchor);
    // insertText() first removes the selected span, so an empty replacement is a plain deletion.
    edit.insertText(value.text.mid(p, n - s - p));
  }
  const int length = static_cast<int>(value.text.size());
  if (value.selection.isValid()) {
    QTextCursor cursor = textCursor();
    // Clamped because a cursor position outside the document is not valid. The anchor is set first
    // and the position moved with KeepAnchor, so a selection made backwards keeps its direction.
    const int anchor = std::clamp(value.selection.base, 0, length);
    const int position = std::clamp(value.selection.extent, 0, length);
    if (cursor.anchor() != anchor || cursor.position() != position) {
      cursor.setPosition(anchor);
      cursor.setPosition(position, QTextCursor::KeepAnchor);
      setTextCursor(cursor);
    }
  }
  // Done after the text is in place, as the pieces refer to positions in the new text, and while
  // m_syncing is still set.
  m_highlighter->setPieces(m_controller ? m_controller->buildTextSpan() : QList<MentionTextPiece>{});
  m_syncing = false;
  updateHeight();
}

void ChatComposerTextField::keyPressEvent(QKeyEvent* event) {
  // The keypad's Enter is excluded and falls through to QTextEdit, which breaks the line.
  const bool mainEnter = event->key() == Qt::Key_Return && !(event->modifiers() & Qt::KeypadModifier);
  if (mainEnter && m_composing) {
    event->accept();  // the input method's own Enter: neither a send nor a line break
    return;
  }
  if (mainEnter && !event->isAutoRepeat()) {
    // Inserts nothing itself, with or without Shift; the receiver gets the Shift state and decides
    // what the key does.
    Q_EMIT enterPressed(event->modifiers() & Qt::ShiftModifier);
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    event->ignore();  // for the page: closes pop-ups
    return;
  }
  QTextEdit::keyPressEvent(event);
}

void ChatComposerTextField::inputMethodEvent(QInputMethodEvent* event) {
  // An empty preedit string means the composition was committed or cancelled, so the next Return
  // counts as an ordinary one.
  m_composing = !event->preeditString().isEmpty();
  QTextEdit::inputMethodEvent(event);
}

void ChatComposerTextField::mousePressEvent(QMouseEvent* event) {
  Q_EMIT tapped();
  QTextEdit::mousePressEvent(event);
}

void ChatComposerTextField::changeEvent(QEvent* event) {
  QTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) updateHeight();
}

void ChatComposerTextField::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const QFont font = kitFont(kFontPx);
  setFont(font);
  document()->setDefaultFont(font);
  setKeptPaletteColors(this, {{QPalette::Base, QColor(Qt::transparent)},
                              {QPalette::Window, QColor(Qt::transparent)},
                              {QPalette::Text, colors.primaryText},
                              {QPalette::PlaceholderText, colors.tertiaryText},
                              {QPalette::Highlight, withOpacity(colors.accent, 0.28)},
                              {QPalette::HighlightedText, colors.primaryText}});
  viewport()->setAutoFillBackground(false);
  // Line height 1.35 for every block, the ones typed later included.
  QTextBlockFormat block;
  // Proportional height is given in percent, hence the factor 100.
  block.setLineHeight(kLineHeight * 100, QTextBlockFormat::ProportionalHeight);
  QTextCursor all(document());
  all.select(QTextCursor::Document);
  // Merging a block format changes the document and would be pushed as an edit. The former flag is
  // restored, not simply cleared, so a call made during a pull does not end that pull's
  // protection.
  const bool wasSyncing = m_syncing;
  m_syncing = true;
  all.mergeBlockFormat(block);
  QTextCursor caret = textCursor();
  caret.mergeBlockFormat(block);
  setTextCursor(caret);
  m_syncing = wasSyncing;
  updateHeight();
}

int ChatComposerTextField::heightForLines(int lines) const {
  // Rounded up after multiplying, so that the last line is not cut off. With a font height of 18
  // and the 1.35 line height, three lines give 72.9, so 73, and four give 97.2, so 98, each plus
  // the padding.
  return static_cast<int>(std::ceil(QFontMetricsF(font()).height() * kLineHeight * lines)) + 2 * kPadding;
}

void ChatComposerTextField::updateHeight() {
  const int contentHeight = static_cast<int>(std::ceil(document()->size().height())) + 2 * kPadding;
  // The field is never shorter than three lines nor taller than four; longer content scrolls.
  const int height = std::clamp(contentHeight, heightForLines(3), heightForLines(4));
  // The second test covers a widget that already happens to have the right height but has not been
  // fixed to it yet.
  if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
  updateGeometry();
}

QSize ChatComposerTextField::sizeHint() const { return {200, height() > 0 ? height() : heightForLines(3)}; }

QSize ChatComposerTextField::minimumSizeHint() const { return {60, heightForLines(3)}; }

}  // namespace tovan
