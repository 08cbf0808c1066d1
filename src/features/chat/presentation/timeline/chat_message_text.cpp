/*
 * Shows a message as rendered Markdown or as its source, with text selection, copying and menus,
 * and adds small widgets for sending and for retrying a failed send. A plain click switches
 * between the two forms, a drag selects, and a right click or long press opens a menu. Selection
 * positions count characters in the document now shown, so switching the form by a click or
 * setting new text drops them. Size, painting and hit tests all go through shown(), which builds
 * the layout when it is first needed or out of date.
 */
#include "features/chat/presentation/timeline/chat_message_text.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <cmath>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

namespace {

// Qt hands out selected text with its own paragraph and line separators, and with a placeholder
// character for each embedded object; plain text needs line feeds and no placeholders.
QString cleanSelection(QString text) {
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  text.remove(QChar::ObjectReplacementCharacter);
  return text;
}

}  // namespace

ChatMarkdownSelectableMessageText::ChatMarkdownSelectableMessageText(QString text, ChatMessageTextStyle style,
                                                                     bool trailingDot, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_style(std::move(style)), m_trailing(trailingDot) {
  setFocusPolicy(Qt::ClickFocus);
  setCursor(Qt::IBeamCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts call heightForWidth only when the size policy announces it.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  m_longPress.setSingleShot(true);
  m_longPress.setInterval(kLongPressMs);
  connect(&m_longPress, &QTimer::timeout, this, [this] {
    // Remembered so that the release ending a long press does not also switch to the source.
    m_longPressed = true;
    showMenu();
  });
}

ChatMarkdownSelectableMessageText::~ChatMarkdownSelectableMessageText() = default;

// Keeps one layout for each form, so switching back and forth does not rebuild them. A layout is
// replaced once text, style or trailing flag no longer match, which ends the life of references
// returned earlier.
ChatMessageTextLayout& ChatMarkdownSelectableMessageText::shown() const {
  if (m_showingSource) {
    if (!m_source || !m_source->matches(m_text, ChatMessageTextMode::source, m_style, m_trailing)) {
      m_source = std::make_unique<ChatMessageTextLayout>(m_text, ChatMessageTextMode::source, m_style, m_trailing);
    }
    return *m_source;
  }
  if (!m_rendered || !m_rendered->matches(m_text, ChatMessageTextMode::markdown, m_style, m_trailing)) {
    m_rendered = std::make_unique<ChatMarkdownMessageText>(m_text, m_style, m_trailing);
  }
  return *m_rendered;
}

const ChatMessageTextLayout& ChatMarkdownSelectableMessageText::shownLayout() const { return shown(); }

void ChatMarkdownSelectableMessageText::setText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  // New text appears in its rendered form, even if the source of the old text was open.
  m_showingSource = false;
  m_selectionAnchor = m_selectionCursor = -1;
  updateGeometry();
  update();
}

void ChatMarkdownSelectableMessageText::setTrailingColour(const QColor& colour) {
  m_trailingColour = colour;
  update();
}

std::optional<QString> ChatMarkdownSelectableMessageText::selectedText() const {
  // An anchor of -1 means no selection, and equal ends are just a caret.
  if (m_selectionAnchor < 0 || m_selectionAnchor == m_selectionCursor) return std::nullopt;
  QTextCursor cursor(&shown().document());
  // The lower end goes first, so a drag from 9 back to 4 selects the same text as one from 4 to 9.
  cursor.setPosition(std::min(m_selectionAnchor, m_selectionCursor));
  cursor.setPosition(std::max(m_selectionAnchor, m_selectionCursor), QTextCursor::KeepAnchor);
  const QString text = cleanSelection(cursor.selectedText());
  if (text.isEmpty()) return std::nullopt;
  return text;
}

void ChatMarkdownSelectableMessageText::select(int start, int end) {
  // The count includes the closing paragraph separator: "abc" counts 4 characters and its last
  // cursor position is 3.
  const int last = shown().document().characterCount() - 1;
  m_selectionAnchor = std::clamp(start, 0, std::max(0, last));
  m_selectionCursor = std::clamp(end, 0, std::max(0, last));
  update();
}

QString ChatMarkdownSelectableMessageText::displayedText() const { return shown().plainText(); }

int ChatMarkdownSelectableMessageText::heightForWidth(int width) const {
  // Rounded up, since a height of 40.2 cut to 40 would clip the last line.
  return int(std::ceil(shown().layout(width).height()));
}

QSize ChatMarkdownSelectableMessageText::sizeHint() const {
  // A widget still without a width is measured at 320 px.
  const double width = this->width() > 0 ? this->width() : 320;
  const QSizeF size = shown().layout(width);
  return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void ChatMarkdownSelectableMessageText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Lays the text out at once, so a hit test before the next paint already uses the new line
  // breaks.
  shown().layout(width());
}

void ChatMarkdownSelectableMessageText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  ChatMessageTextLayout& layout = shown();
  // The layout may just have been created for new text or the other form and still lack this
  // width.
  layout.layout(width());
  // Puts a backward drag in order; without a selection both values are -1.
  const int start = std::min(m_selectionAnchor, m_selectionCursor);
  const int end = std::max(m_selectionAnchor, m_selectionCursor);
  layout.paintSelection(painter, QPointF(0, 0), start, end, withOpacity(V4ThemeColors::of(this).accent, 0.28));
  // The dot needs both the flag from the constructor and a valid colour.
  if (m_trailing && m_trailingColour.isValid()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_trailingColour);
    painter.drawEllipse(layout.trailingDotRect());
  }
}

void ChatMarkdownSelectableMessageText::mousePressEvent(QMouseEvent* event) {
  m_pressPos = event->position().toPoint();
  m_dragging = false;
  m_longPressed = false;
  if (event->button() == Qt::RightButton) {
    // The selection is left as it was, so the menu can act on it.
    showMenu();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  // Both ends together make an empty selection, so a long press from here finds no text and asks
  // for the message's own menu.
  m_selectionAnchor = m_selectionCursor = shown().hitTest(event->position());
  m_longPress.start();
  update();
}

void ChatMarkdownSelectableMessageText::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  // Small movements still count as a click. Once a drag has begun the threshold no longer applies,
  // so the selection can shrink back to where it started.
  if (!m_dragging && (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
    return;
  }
  m_dragging = true;
  m_longPress.stop();
  const int position = shown().hitTest(event->position());
  // A negative hit leaves the selection's end at the last usable position.
  if (position >= 0) m_selectionCursor = position;
  update();
}

void ChatMarkdownSelectableMessageText::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_longPress.stop();
  // Only a press that neither moved nor lasted counts as a click; after a drag the selection
  // stays.
  if (!m_dragging && !m_longPressed) {
    m_selectionAnchor = m_selectionCursor = -1;
    toggleSource();
  }
  m_dragging = false;
}

void ChatMarkdownSelectableMessageText::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    // With nothing selected the clipboard keeps its content, and the key goes no further.
    if (const auto text = selectedText()) QApplication::clipboard()->setText(*text);
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    select(0, shown().document().characterCount() - 1);
    return;
  }
  QWidget::keyPressEvent(event);
}

void ChatMarkdownSelectableMessageText::toggleSource() {
  m_showingSource = !m_showingSource;
  // Markdown marks appear only in the source, so the same position would point at other text in
  // the other form.
  m_selectionAnchor = m_selectionCursor = -1;
  updateGeometry();
  update();
}

// Called back by the message menu, so it checks for itself whether the source is still open and
// the widget visible.
void ChatMarkdownSelectableMessageText::hideSource() {
  if (!m_showingSource || !isVisible()) return;
  m_showingSource = false;
  updateGeometry();
  update();
}

void ChatMarkdownSelectableMessageText::showMenu() {
  const auto selection = selectedText();
  // A selection of blanks alone is treated as none and leads to the message menu.
  if (selection && !selection->trimmed().isEmpty()) {
    if (!m_buildSelectionMenu) return;
    QTextCursor cursor(&shown().document());
    cursor.setPosition(std::min(m_selectionAnchor, m_selectionCursor));
    const QTextBlock block = cursor.block();
    QPointF anchor(0, 0);
    if (const QTextLayout* layout = block.layout()) {
      // The cursor counts from the start of the document and the line lookup from the start of the
      // block: position 120 in a block starting at 100 is 20.
      const int inBlock = cursor.position() - block.position();
      const QTextLine line = layout->lineForTextPosition(inBlock);
      // The line's coordinates are relative to its block's layout, whose own position is added. If
      // no line is found, the anchor stays at the widget's top left.
      if (line.isValid()) anchor = layout->position() + QPointF(line.cursorToX(inBlock), line.y());
    }
    // The menu may call back after this widget is gone; the guarded pointer is then null and the
    // call does nothing.
    QPointer<ChatMarkdownSelectableMessageText> self(this);
    m_buildSelectionMenu(this, mapTo(window(), anchor.toPoint()), *selection, [self] {
      if (!self) return;
      self->m_selectionAnchor = self->m_selectionCursor = -1;
      self->update();
    });
    return;
  }
  if (!m_onShowMenu) return;
  QPointer<ChatMarkdownSelectableMessageText> self(this);
  m_onShowMenu(this, [self] {
    if (self) self->hideSource();
  });
}

ChatMessageDeliveryStatus::ChatMessageDeliveryStatus(ChatMessageDeliveryState state, QWidget* parent)
    : QWidget(parent), m_state(state) {
  setObjectName(QStringLiteral("message-delivery-status"));
  m_spin.setInterval(33);
  connect(&m_spin, &QTimer::timeout, this, [this] {
    // 24 degrees every 33 ms make a full turn in 15 ticks, about half a second.
    m_angle = (m_angle + 24) % 360;
    update();
  });
  setState(state);
}

void ChatMessageDeliveryStatus::setState(ChatMessageDeliveryState state) {
  m_state = state;
  const bool sending = state == ChatMessageDeliveryState::sending;
  setAccessibleName(sending ? QStringLiteral("正在发送") : QString());
  // Any state but sending shrinks the widget to 0 × 0.
  setFixedSize(sizeHint());
  if (!sending) m_spin.stop();
  // The timer runs only while the widget can be seen; showEvent starts it for a widget set to
  // sending earlier.
  if (sending && isVisible()) m_spin.start();
  update();
}

QSize ChatMessageDeliveryStatus::sizeHint() const {
  return m_state == ChatMessageDeliveryState::sending ? QSize(28, 36) : QSize(0, 0);
}

void ChatMessageDeliveryStatus::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_state == ChatMessageDeliveryState::sending) m_spin.start();
}

void ChatMessageDeliveryStatus::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_spin.stop();
}

void ChatMessageDeliveryStatus::paintEvent(QPaintEvent*) {
  if (m_state != ChatMessageDeliveryState::sending) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(V4ThemeColors::of(this).tertiaryText, 1.5);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // A 14 px square in the middle of 28 × 36, drawn in by half the 1.5 px pen so that the stroke
  // stays inside it.
  const QRectF ring(7 + 0.75, 11 + 0.75, 14 - 1.5, 14 - 1.5);
  // Starts at twelve o'clock, and subtracting the angle turns it clockwise: after one tick the arc
  // starts at 66 degrees.
  painter.drawArc(ring, (90 - m_angle) * 16, 270 * 16);
}

ChatMessageRetryAction::ChatMessageRetryAction(std::function<void()> onRetry, QWidget* parent)
    : QAbstractButton(parent), m_onRetry(std::move(onRetry)) {
  setObjectName(QStringLiteral("message-retry-action"));
  setText(QStringLiteral("发送失败，重试"));
  setAccessibleName(QStringLiteral("发送失败，重试"));
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (m_onRetry) m_onRetry();
  });
  followAppearance(this);
}

QSize ChatMessageRetryAction::sizeHint() const {
  const QFontMetricsF metrics(kitFont(11));
  // Icon and gap add up to the 18 px at which paintEvent starts the text, so the two have to
  // match.
  return QSize(14 + 4 + int(std::ceil(metrics.horizontalAdvance(text()))), 32);
}

void ChatMessageRetryAction::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor colour = V4ThemeColors::of(this).warning;
  const QRectF icon(0, height() / 2.0 - 7, 14, 14);
  QPen pen(colour, 1.6);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // The inset leaves a circle of radius 5, which the arrowhead below uses too. The arc covers 60
  // to 360 degrees and the arrowhead sits at its start.
  painter.drawArc(icon.adjusted(2, 2, -2, -2), 60 * 16, 300 * 16);
  const QPointF tip(icon.center().x() + 5 * std::cos(M_PI / 3), icon.center().y() - 5 * std::sin(M_PI / 3));
  painter.drawLine(tip, tip + QPointF(-3.2, -1.2));
  painter.drawLine(tip, tip + QPointF(0.4, 3.2));
  painter.setFont(kitFont(11));
  painter.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

ChatMessageRetryBubble::ChatMessageRetryBubble(QWidget* child, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // The layout makes the bubble the child's parent, so the child is deleted together with it.
  column->addWidget(child, 0, Qt::AlignRight);
  m_action = new ChatMessageRetryAction(std::move(onRetry), this);
  column->addWidget(m_action, 0, Qt::AlignRight);
}

}  // namespace tovan
