/*
 * Wraps a plain text editor that limits its text by visible characters, grows with its lines and
 * shows an error and a counter below. Each edit arrives in two steps: the document reports the
 * changed range, which is stored, and then textChanged trims whatever exceeds the limit from that
 * range. The m_adjusting flag keeps the widget's own changes from being handled as user edits. The
 * last accepted text is the baseline for judging whether an edit made the text longer. Text set
 * from code skips both the limit and the textEdited signal.
 */
#include "features/agents/presentation/widgets/character_limited_text_edit.h"

#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

CharacterLimitedTextEdit::CharacterLimitedTextEdit(int maxLength, int minLines, int maxLines, QWidget* parent)
    : QWidget(parent),
      m_editor(new QPlainTextEdit(this)),
      m_error(new QLabel(this)),
      m_counter(new QLabel(this)),
      m_maxLength(maxLength),
      m_minLines(minLines),
      m_maxLines(maxLines) {
  m_editor->setObjectName(QStringLiteral("characterLimitedEditor"));
  m_error->setObjectName(QStringLiteral("characterLimitedError"));
  m_counter->setObjectName(QStringLiteral("characterLimitedCounter"));
  m_editor->setTabChangesFocus(true);
  m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m_editor->installEventFilter(this);
  m_error->setWordWrap(true);
  // An explicit hide keeps the label hidden when the parent is shown. The hidden state also serves
  // as the "no error" flag in restyle and errorText.
  m_error->hide();
  m_counter->setAlignment(Qt::AlignRight | Qt::AlignTop);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(m_editor);
  auto* below = new QHBoxLayout;
  below->setContentsMargins(12, 0, 12, 0);
  below->setSpacing(12);
  below->addWidget(m_error, 1, Qt::AlignTop);
  below->addStretch(0);
  below->addWidget(m_counter, 0, Qt::AlignTop);
  column->addLayout(below);
  connect(m_editor->document(), &QTextDocument::contentsChange, this,
          [this](int position, int removed, int added) { handleContentsChange(position, removed, added); });
  connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { handleTextChanged(); });
  restyle();
  // The height is computed from the editor's font, so it is updated after restyle has set that
  // font.
  followAppearance(this, [this] {
    restyle();
    updateHeight();
  });
  updateCounter();
  updateHeight();
}

// Counts what a reader sees as one character, not UTF-16 units: "e" followed by a combining accent
// has size 2 but counts as 1. For "abc" the finder stops at 1, 2 and 3, then returns -1.
qsizetype CharacterLimitedTextEdit::graphemeCount(const QString& text) {
  if (text.isEmpty()) return 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() >= 0) ++count;
  return count;
}

// Cuts at a grapheme boundary, so surrogate pairs and combining marks aren't split. Asking for 2
// of "abc" gives "ab", and a text with fewer graphemes comes back whole.
QString CharacterLimitedTextEdit::leadingGraphemes(const QString& text, qsizetype count) {
  if (count <= 0) return QString();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype seen = 0;
  qsizetype end = 0;
  while (seen < count) {
    const qsizetype next = finder.toNextBoundary();
    if (next < 0) break;
    end = next;
    ++seen;
  }
  return text.left(end);
}

// A text over the limit is kept in full and becomes the accepted baseline, so the user can still
// shorten it step by step.
void CharacterLimitedTextEdit::setText(const QString& text) {
  m_adjusting = true;
  m_editor->setPlainText(text);
  m_adjusting = false;
  m_accepted = text;
  QTextCursor cursor = m_editor->textCursor();
  cursor.movePosition(QTextCursor::End);
  m_editor->setTextCursor(cursor);
  updateCounter();
  updateHeight();
}

void CharacterLimitedTextEdit::setPlaceholderText(const QString& text) { m_editor->setPlaceholderText(text); }

void CharacterLimitedTextEdit::setErrorText(const QString& text) {
  // Compares the visibility as well as the text, since both decide what is shown. The restyle
  // below must follow setVisible because it reads the hidden state.
  if (m_error->text() == text && m_error->isHidden() == text.isEmpty()) return;
  m_error->setText(text);
  m_error->setVisible(!text.isEmpty());
  restyle();
}

QString CharacterLimitedTextEdit::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

QString CharacterLimitedTextEdit::counterText() const { return m_counter->text(); }

// Runs before textChanged for the same edit, so handleTextChanged finds the range of the latest
// change here.
void CharacterLimitedTextEdit::handleContentsChange(int position, int, int added) {
  m_changePosition = position;
  m_changeAdded = added;
}

void CharacterLimitedTextEdit::handleTextChanged() {
  if (m_adjusting) return;
  QString text = m_editor->toPlainText();
  const qsizetype count = graphemeCount(text);
  // Both conditions matter: with a limit of 10 and an accepted text of 12, deleting down to 11 is
  // still over the limit but passes because it got shorter.
  if (count > m_maxLength && count > graphemeCount(m_accepted)) {
    // Keep what fits of the inserted text; the rest of the document stays as it was.
    const int position = qBound(0, m_changePosition, int(text.size()));
    // Clamped so that the range stays within the plain text and the cursor positions below are
    // valid.
    const int added = qBound(0, m_changeAdded, int(text.size()) - position);
    const QString inserted = text.mid(position, added);
    QString without = text;
    without.remove(position, added);
    // With a limit of 5, pasting "xyz" into "abcd" after "ab" leaves room for 5 - 4 = 1, so "x" is
    // kept. Positions 3 to 5 are then removed, giving "abxcd" with the cursor at 3. If the rest
    // already fills the limit, the room is 0.
    const qsizetype room = qMax<qsizetype>(0, m_maxLength - graphemeCount(without));
    const QString kept = leadingGraphemes(inserted, room);
    // Cut the excess out of the document in place, so that undo and the rest of the text stay as they were.
    QTextCursor excess(m_editor->document());
    excess.setPosition(position + int(kept.size()));
    excess.setPosition(position + added, QTextCursor::KeepAnchor);
    // Removing the excess fires textChanged again, and without the flag this handler would
    // re-enter itself.
    m_adjusting = true;
    excess.removeSelectedText();
    m_adjusting = false;
    QTextCursor cursor = m_editor->textCursor();
    cursor.setPosition(position + int(kept.size()));
    m_editor->setTextCursor(cursor);
    text = m_editor->toPlainText();
    // Nothing of the insertion fitted, so the text is as before and no textEdited is sent.
    if (text == m_accepted) {
      updateCounter();
      return;
    }
  }
  m_accepted = text;
  updateCounter();
  updateHeight();
  // Sent last, so listeners find the accepted text, counter and height up to date.
  Q_EMIT textEdited(text);
}

void CharacterLimitedTextEdit::updateCounter() {
  m_counter->setText(QString::number(graphemeCount(m_editor->toPlainText())) + QLatin1Char('/') +
                     QString::number(m_maxLength));
}

// Sizes the editor to its wrapped lines, within the line limits. With limits of 3 and 8 and a line
// spacing of 20, five lines give 100 pixels plus the frame, and one line still gets 60. qBound
// requires m_minLines to be no greater than m_maxLines.
void CharacterLimitedTextEdit::updateHeight() {
  const QFontMetrics metrics(m_editor->font());
  const int line = metrics.lineSpacing();
  const QMargins margins = m_editor->contentsMargins();
  const int frame = margins.top() + margins.bottom() + 2 * int(m_editor->document()->documentMargin()) + 4;
  int lines = 0;
  for (QTextBlock block = m_editor->document()->begin(); block.isValid(); block = block.next()) {
    // A block without a layout, or with no lines laid out yet, counts as one line.
    lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
  }
  lines = qBound(m_minLines, lines, m_maxLines);
  m_editor->setFixedHeight(lines * line + frame);
}

// The border depends on focus, so both focus changes restyle it. Events are observed, not
// consumed, and still reach the editor.
bool CharacterLimitedTextEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) restyle();
  if (watched == m_editor && event->type() == QEvent::Resize) updateHeight();
  return QWidget::eventFilter(watched, event);
}

void CharacterLimitedTextEdit::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const bool error = !m_error->isHidden();
  // An error outranks focus: a focused editor with an error gets the danger colour, and either
  // state alone is enough for the 2-pixel border.
  const QColor outline = error ? colors.danger : (m_editor->hasFocus() ? colors.accent : colors.border);
  m_editor->setFont(kitFont(15));
  // The order of the arg calls matters, since each fills the lowest remaining placeholders: %1 and
  // %2, then the border width as %3, then %4 and %5.
  m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%1;color:%2;border:%3px solid %4;"
                                         "border-radius:12px;padding:8px 10px;selection-background-color:%5;}")
                              .arg(styleSheetColor(colors.surface), styleSheetColor(colors.primaryText))
                              .arg(m_editor->hasFocus() || error ? 2 : 1)
                              .arg(styleSheetColor(outline), styleSheetColor(colors.accentSoft)));
  setKeptPaletteColor(m_editor, QPalette::PlaceholderText, colors.tertiaryText);
  m_error->setFont(kitFont(12));
  m_error->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.danger)));
  m_counter->setFont(kitFont(12));
  m_counter->setStyleSheet(QStringLiteral("color:%1;background:transparent;")
                               .arg(styleSheetColor(error ? colors.danger : colors.secondaryText)));
}

}  // namespace tovan
