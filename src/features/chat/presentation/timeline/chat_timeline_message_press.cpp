/*
 * Turns a list's mouse events into signals about the message that was pressed. press() looks up
 * the row and keeps it in m_pressed; the signals that follow report that row's message, not
 * whatever lies under the cursor later. ForwardSelectionGesture decides what the press becomes:
 * its own signals are handled in the constructor, and release() sorts a plain tap by the part
 * pressed.
 */
#include "features/chat/presentation/timeline/chat_timeline_message_press.h"

#include <QMouseEvent>
#include <QWidget>
#include <utility>

#include "features/attachments/presentation/attachment_message_view.h"
#include "features/chat/presentation/forward/forward_selection_gesture.h"

namespace tovan {

ChatTimelineMessagePress::ChatTimelineMessagePress(QWidget* viewport, RowAt rowAt, AttachmentViewOf attachmentViewOf,
                                                   QObject* parent)
    : QObject(parent),
      m_viewport(viewport),
      m_rowAt(std::move(rowAt)),
      m_attachmentViewOf(std::move(attachmentViewOf)),
      m_gesture(new ForwardSelectionGesture(this)) {
  connect(m_gesture, &ForwardSelectionGesture::longPressed, this, [this] {
    if (!m_pressed) return;
    // A message that cannot be forwarded, or any message in selection mode, gets the menu instead.
    if (m_pressed->forwardable && !m_selectionMode) {
      Q_EMIT messageLongPressed(m_pressed->message);
    } else {
      Q_EMIT messageMenuRequested(m_pressed->message, m_pressed->contentRect, m_pressed->onAttachment);
    }
  });
  connect(m_gesture, &ForwardSelectionGesture::secondaryTapped, this, [this] {
    if (m_pressed) Q_EMIT messageMenuRequested(m_pressed->message, m_pressed->contentRect, m_pressed->onAttachment);
  });
  connect(m_gesture, &ForwardSelectionGesture::selectTapped, this, [this] {
    if (m_pressed && m_pressed->forwardable) Q_EMIT messageSelectTapped(m_pressed->message);
  });
}

void ChatTimelineMessagePress::setSelectionMode(bool on) {
  m_selectionMode = on;
  m_gesture->setSelectionMode(on);
}

bool ChatTimelineMessagePress::press(const QMouseEvent& event) {
  m_pressed = m_rowAt(event.position().toPoint());
  if (!m_pressed || m_pressed->part == MessageBubblePart::none || m_pressed->part == MessageBubblePart::divider) {
    m_pressed.reset();
    m_gesture->cancel();
    return false;
  }
  // True only when right is the sole button held, not when left is down as well.
  m_gesture->press(event.position(), event.buttons() == Qt::RightButton);
  return true;
}

void ChatTimelineMessagePress::move(const QMouseEvent& event) { m_gesture->move(event.position()); }

void ChatTimelineMessagePress::release(const QMouseEvent& event) {
  const bool tap = m_gesture->release();
  // Cleared after m_gesture->release(), since the gesture's handlers read m_pressed, and before
  // the signals below, so a slot that starts a new press keeps its row.
  const std::optional<ChatTimelinePressedRow> pressed = std::exchange(m_pressed, std::nullopt);
  if (!tap || !pressed) return;
  if (m_selectionMode) return;  // selectTapped did it
  if (pressed->part == MessageBubblePart::toolTrace) {
    Q_EMIT toolTraceActivated(pressed->message);
  } else if (pressed->part == MessageBubblePart::content && pressed->message &&
             (pressed->message->forwardBundle ||
              pressed->message->text.trimmed().startsWith(QStringLiteral("[聊天记录]")))) {
    Q_EMIT forwardBundleActivated(pressed->message);
  } else if (pressed->part == MessageBubblePart::content && pressed->onAttachment && pressed->message) {
    releasedOnAttachment(*pressed, event.position().toPoint());
  }
  if (pressed->part == MessageBubblePart::avatar && pressed->message) {
    // The anchor is a square centred on the release point, not the avatar's own rectangle: (100,
    // 60) in the window gives (79, 39, 42, 42).
    const QPointF at = m_viewport->mapTo(m_viewport->window(), event.position().toPoint());
    Q_EMIT senderAvatarActivated(pressed->message, QRectF(at.x() - 21, at.y() - 21, 42, 42));
  }
}

void ChatTimelineMessagePress::releasedOnAttachment(const ChatTimelinePressedRow& pressed, const QPoint& at) {
  // The list can move during a press, so the row is looked up again for its present contentRect; a
  // release over another message does nothing.
  const std::optional<ChatTimelinePressedRow> now = m_rowAt(at);
  if (!now || now->message != pressed.message) return;
  AttachmentMessageView* attachment = m_attachmentViewOf(pressed.message);
  if (!attachment) return;
  // Relative to the bubble: with its corner at (80, 260), a release at (120, 300) tests (40, 40).
  const AttachmentMessageHit hit = attachment->hitTest(at - now->contentRect.topLeft());
  if (hit.kind != AttachmentMessageHit::Kind::none && hit.kind != AttachmentMessageHit::Kind::caption) {
    Q_EMIT attachmentActivated(pressed.message, int(hit.kind), hit.imageIndex);
  }
}

}  // namespace tovan
