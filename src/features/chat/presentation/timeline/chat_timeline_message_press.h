#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/presentation/timeline/message_bubble_layout.h"

class QMouseEvent;
class QWidget;

namespace tovan {

class AttachmentMessageView;
class ChatMessage;
class ForwardSelectionGesture;

// The message row a press reached.
struct ChatTimelinePressedRow {
  std::shared_ptr<ChatMessage> message;
  // The bubble, in viewport coordinates.
  QRect contentRect;
  MessageBubblePart part = MessageBubblePart::none;
  bool forwardable = false;
  bool onAttachment = false;
};

// The mouse on the message rows of a list: a long press, a secondary click or a tap in selection mode (through a
// ForwardSelectionGesture), and a tap on a part of a message (tool trace, forward bundle, attachment, avatar),
// each told as a signal.
class ChatTimelineMessagePress : public QObject {
  Q_OBJECT
 public:
  // The message row at a viewport position; none off the messages or before the row was measured.
  using RowAt = std::function<std::optional<ChatTimelinePressedRow>(const QPoint&)>;
  // The attachment view of the row that shows the message, null when none.
  using AttachmentViewOf = std::function<AttachmentMessageView*(const std::shared_ptr<ChatMessage>&)>;

  ChatTimelineMessagePress(QWidget* viewport, RowAt rowAt, AttachmentViewOf attachmentViewOf,
                           QObject* parent = nullptr);

  void setSelectionMode(bool on);
  // Answers whether the press reached a part of a message; the list handles any other.
  bool press(const QMouseEvent& event);
  void move(const QMouseEvent& event);
  // The primary button's release.
  void release(const QMouseEvent& event);

 Q_SIGNALS:
  void toolTraceActivated(std::shared_ptr<tovan::ChatMessage> message);
  void messageMenuRequested(std::shared_ptr<tovan::ChatMessage> message, QRect contentRect, bool onAttachment);
  void messageLongPressed(std::shared_ptr<tovan::ChatMessage> message);
  void messageSelectTapped(std::shared_ptr<tovan::ChatMessage> message);
  void forwardBundleActivated(std::shared_ptr<tovan::ChatMessage> message);
  void attachmentActivated(std::shared_ptr<tovan::ChatMessage> message, int hitKind, int imageIndex);
  void senderAvatarActivated(std::shared_ptr<tovan::ChatMessage> message, QRectF anchorInWindow);

 private:
  void releasedOnAttachment(const ChatTimelinePressedRow& pressed, const QPoint& at);

  QWidget* m_viewport;
  RowAt m_rowAt;
  AttachmentViewOf m_attachmentViewOf;
  ForwardSelectionGesture* m_gesture;
  bool m_selectionMode = false;
  std::optional<ChatTimelinePressedRow> m_pressed;
};

}  // namespace tovan
