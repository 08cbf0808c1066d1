/*
 * Keeps the reader's place in a timeline across rebuilds, either by moving to the bottom or by
 * putting a captured message back at its old height in the window. The request methods set flags
 * that followBottomAfterRebuild() uses up once there are messages and no highlight.
 * scheduleRebuildKeepingAnchor() records the anchor's top before the rebuild and undoes its shift
 * one frame after. Both paths meet in m_bottomJumps: a scroll to the bottom raises it, which voids
 * anchors captured earlier.
 */
#include "features/chat/presentation/timeline/chat_scroll_anchoring.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStackedWidget>
#include <cmath>

#include "features/chat/domain/timeline/chat_timeline.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "shared/widgets/frame_scheduler.h"

namespace tovan {

namespace {

// The timeline finds rows by this prefixed key: message "a1" is row "chat-message-item:a1".
QString anchoredItemKey(const QString& messageKey) { return QStringLiteral("chat-message-item:") + messageKey; }

}  // namespace

ChatScrollAnchoring::ChatScrollAnchoring(QWidget* page, ChatTimelineView* timeline, QStackedWidget* messageArea,
                                         std::function<bool()> isOpen)
    : m_page(page),
      m_timeline(timeline),
      m_messageArea(messageArea),
      m_isOpen(std::move(isOpen)),
      m_renderStability(
          [page](std::function<void()> step) { FrameScheduler::instance().afterNextFrame(page, std::move(step)); }) {
  // Created in the body because it takes the finished m_renderStability; being declared after it,
  // it is also destroyed before it.
  m_replyScroll = std::make_unique<ChatAgentReplyScrollStabilityCoordinator>(
      ChatScrollPort{[this]() -> std::optional<ChatScrollMetrics> {
                       if (!timelineShown() || m_timeline->items().isEmpty()) return std::nullopt;
                       return m_timeline->metrics();
                     },
                     [this](double offset) { m_timeline->jumpTo(offset); }},
      m_renderStability, [this] { return visibleAnchorMessageKey(); },
      [this](const QString& key) -> std::optional<double> {
        const std::optional<int> top = messageTop(key);
        if (!top) return std::nullopt;
        return double(*top);
      },
      [page](std::function<void()> step) { FrameScheduler::instance().afterNextFrame(page, std::move(step)); });
}

ChatScrollAnchoring::~ChatScrollAnchoring() = default;

void ChatScrollAnchoring::dispose() {
  m_replyScroll->dispose();
  m_renderStability.dispose();
}

bool ChatScrollAnchoring::timelineShown() const { return m_messageArea->currentWidget() == m_timeline; }

void ChatScrollAnchoring::bindAgentReplyPlayback(ChatReplyPlaybackNotifier* playback) { m_replyScroll->bind(playback); }

void ChatScrollAnchoring::requestScrollToBottom() {
  m_renderStability.requestUserSendFollow();
  m_pendingScrollToBottom = true;
  m_animateScrollToBottom = true;
}

void ChatScrollAnchoring::requestImmediateScrollToBottom() {
  m_renderStability.requestUserSendFollow();
  // The flag outlives the scroll queued below, so the next rebuild follows the bottom as well,
  // this time without animation even if an animated request came before.
  m_pendingScrollToBottom = true;
  m_animateScrollToBottom = false;
  QPointer<ChatScrollAnchoring> self(this);
  FrameScheduler::instance().afterNextFrame(m_page, [self] {
    if (self) self->scrollToBottom(false);
  });
}

void ChatScrollAnchoring::followBottomAfterRebuild(bool hasMessages, bool highlighting) {
  const ChatBottomFollowIntent intent = m_renderStability.takeBottomFollowIntent();
  if (!m_pendingScrollToBottom && intent != ChatBottomFollowIntent::userSend &&
      intent != ChatBottomFollowIntent::passiveNearBottom) {
    return;
  }
  // Returning before the flags are cleared keeps a pending request alive for a later rebuild.
  if (highlighting || !hasMessages) return;
  // Following a reader who is merely near the bottom jumps; only a send animates.
  const bool animated = m_animateScrollToBottom && intent == ChatBottomFollowIntent::userSend;
  // Cleared now and not in the queued step, so a request made before that frame is not wiped out.
  m_pendingScrollToBottom = false;
  m_animateScrollToBottom = false;
  QPointer<ChatScrollAnchoring> self(this);
  FrameScheduler::instance().afterNextFrame(m_page, [self, animated] {
    if (self) self->scrollToBottom(animated);
  });
}

void ChatScrollAnchoring::scheduleRebuildKeepingAnchor(bool shown, std::function<void()> rebuild) {
  const std::optional<QString> anchorKey = visibleAnchorMessageKey();
  const std::optional<int> anchorTop = anchorKey ? messageTop(*anchorKey) : std::nullopt;
  std::optional<ChatScrollMetrics> metrics;
  if (timelineShown() && !m_timeline->items().isEmpty()) metrics = m_timeline->metrics();
  // A pending scroll to the bottom wins over keeping the anchor.
  const bool preserve = m_pendingScrollToBottom ? false : m_renderStability.shouldPreserveAnchorForSnapshot(metrics);
  QPointer<ChatScrollAnchoring> self(this);
  // A jump to the bottom after this point moved the reader on: the place captured here no longer counts.
  const quint64 jumps = m_bottomJumps;
  m_renderStability.scheduleFrameRebuild(
      shown, [self, rebuild = std::move(rebuild), preserve, anchorKey, anchorTop, jumps] {
        if (!self || !self->m_isOpen()) return;
        rebuild();
        // rebuild() runs outside code that may destroy this object, so self is checked again.
        if (!self || !preserve || !anchorKey || !anchorTop || self->m_bottomJumps != jumps) return;
        const QString key = *anchorKey;
        const int top = *anchorTop;
        // After the rebuilt list has been laid out: put the anchor back where it was.
        FrameScheduler::instance().afterNextFrame(self->m_page, [self, key, top, jumps] {
          if (self && self->m_isOpen() && self->m_bottomJumps == jumps) self->correctAnchor(key, top);
        });
      });
}

void ChatScrollAnchoring::scrollToBottom(bool animated) {
  if (!m_isOpen()) return;
  ++m_bottomJumps;
  QPointer<ChatScrollAnchoring> self(this);
  if (animated) {
    // The target is the bottom as known at the start; the list can grow during the animation, so
    // the end is checked again when it finishes.
    m_timeline->animateTo(m_timeline->maxScrollOffset(), kSendScrollMs, [self] {
      if (self) self->correctBottomAfterLayout();
    });
    return;
  }
  m_timeline->jumpToBottom();
  // The frame that shows the bottom is painted now, ahead of work queued meanwhile.
  QCoreApplication::sendPostedEvents(m_timeline->window(), QEvent::UpdateRequest);
  FrameScheduler::instance().afterNextFrame(m_page, [self] {
    if (self) self->correctBottomAfterLayout();
  });
}

void ChatScrollAnchoring::correctBottomAfterLayout() {
  if (!m_isOpen()) return;
  // Differences under one pixel are left alone: 1200.4 against 1200 stays, 1260 against 1200
  // jumps.
  if (std::abs(m_timeline->maxScrollOffset() - m_timeline->scrollOffset()) >= 1) m_timeline->jumpToBottom();
}

std::optional<QString> ChatScrollAnchoring::visibleAnchorMessageKey() const {
  if (!timelineShown()) return std::nullopt;
  return m_timeline->firstVisibleMessageKey(
      [](const ChatMessage& message) { return !isActiveStreamingAgentText(message); });
}

std::optional<int> ChatScrollAnchoring::messageTop(const QString& messageKey) const {
  const std::optional<int> top = m_timeline->rowTop(anchoredItemKey(messageKey));
  if (!top) return std::nullopt;
  // Window coordinates also catch a shift of the viewport itself within the window, which a
  // viewport-relative top would miss.
  return m_timeline->viewport()->mapTo(m_page->window(), QPoint(0, *top)).y();
}

void ChatScrollAnchoring::correctAnchor(const QString& messageKey, int capturedTop) {
  const std::optional<int> top = messageTop(messageKey);
  if (!top) return;
  const int movement = *top - capturedTop;
  if (std::abs(movement) < 1) return;
  // A row captured at 200 and now at 260 has moved by 60; scrolling 60 further brings it back to
  // 200.
  m_timeline->jumpTo(m_timeline->scrollOffset() + movement);
}

}  // namespace tovan
