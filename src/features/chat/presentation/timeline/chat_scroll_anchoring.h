#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/domain/timeline/chat_agent_reply_scroll_stability_coordinator.h"
#include "features/chat/domain/timeline/chat_render_stability_controller.h"

class QStackedWidget;

namespace tovan {

class ChatTimelineView;

// Where the chat page's timeline stands across redraws: it follows the bottom after a send (animated) or when the
// reader is near it, keeps the visible message in place otherwise, and keeps a streaming agent reply from pushing
// the reader's place.
class ChatScrollAnchoring final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSendScrollMs = 220;

  // isOpen: false once the page is disposed; page: the frame steps' context.
  ChatScrollAnchoring(QWidget* page, ChatTimelineView* timeline, QStackedWidget* messageArea,
                      std::function<bool()> isOpen);
  ~ChatScrollAnchoring() override;

  // The user sent: follow the bottom, animated, at the next redraw.
  void requestScrollToBottom();
  // The user tapped the composer's text field: follow the bottom at once.
  void requestImmediateScrollToBottom();
  // The bottom is followed at the next redraw that has messages (or not).
  void setPendingScrollToBottom(bool pending) { m_pendingScrollToBottom = pending; }
  // After a rebuild of a shown page: scrolls to the bottom when asked for or when following it (never while a
  // message is highlighted or the list is empty).
  void followBottomAfterRebuild(bool hasMessages, bool highlighting);
  // Runs rebuild at the next frame and then puts the visible message back where it was, unless the bottom is
  // followed or was scrolled to meanwhile.
  void scheduleRebuildKeepingAnchor(bool shown, std::function<void()> rebuild);

  // The key of the first visible message (a streaming agent text does not anchor), none while the timeline is
  // not shown.
  std::optional<QString> visibleAnchorMessageKey() const;
  // The top of a message's row in window coordinates, none when it is not laid out.
  std::optional<int> messageTop(const QString& messageKey) const;
  // Scrolls so that the message's top is back at capturedTop.
  void correctAnchor(const QString& messageKey, int capturedTop);

  void bindAgentReplyPlayback(ChatReplyPlaybackNotifier* playback);
  const ChatAgentReplyScrollStabilityCoordinator& agentReplyScrollStabilityCoordinator() const {
    return *m_replyScroll;
  }
  void dispose();

 private:
  bool timelineShown() const;
  void scrollToBottom(bool animated);
  void correctBottomAfterLayout();

  QWidget* m_page;
  ChatTimelineView* m_timeline;
  QStackedWidget* m_messageArea;
  std::function<bool()> m_isOpen;
  ChatRenderStabilityController m_renderStability;
  std::unique_ptr<ChatAgentReplyScrollStabilityCoordinator> m_replyScroll;
  bool m_pendingScrollToBottom = false;
  bool m_animateScrollToBottom = false;
  // Counts the scrolls to the bottom: an anchor captured before one is not put back.
  quint64 m_bottomJumps = 0;
};

}  // namespace tovan
