/*
 * Keeps the view steady while a played-back reply changes the height of the list. A playback
 * change records the scroll offset and either that the view is near the bottom or where an anchor
 * message stands; a queued callback then measures again and jumps to the bottom or by the anchor's
 * movement. Further changes are ignored while a callback is pending. A generation number and a
 * shared alive flag make outdated callbacks do nothing.
 */
#include "features/chat/domain/timeline/chat_agent_reply_scroll_stability_coordinator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tovan {

ChatAgentReplyScrollStabilityCoordinator::ChatAgentReplyScrollStabilityCoordinator(
    ChatScrollPort scroll, ChatRenderStabilityController& renderStability,
    std::function<std::optional<QString>()> anchorKeyOf,
    std::function<std::optional<double>(const QString&)> messageTopOf, ChatRenderStabilityController::FrameQueue queue)
    : m_scroll(std::move(scroll)),
      m_renderStability(renderStability),
      m_anchorKeyOf(std::move(anchorKeyOf)),
      m_messageTopOf(std::move(messageTopOf)),
      m_queue(std::move(queue)) {}

ChatAgentReplyScrollStabilityCoordinator::~ChatAgentReplyScrollStabilityCoordinator() {
  *m_alive = false;
  QObject::disconnect(m_connection);
}

void ChatAgentReplyScrollStabilityCoordinator::bind(ChatReplyPlaybackNotifier* playback) {
  if (m_disposed) throw std::logic_error("ChatAgentReplyScrollStabilityCoordinator is disposed.");
  if (playback == m_playback) return;
  ++m_generation;
  // The outdated callback returns before it clears this flag, so it is cleared here; otherwise the
  // new notifier's changes would be ignored.
  m_framePending = false;
  QObject::disconnect(m_connection);
  m_playback = playback;
  if (playback) {
    // The context object is the notifier, so Qt does not end the connection when this coordinator
    // goes; that is why the destructor disconnects.
    m_connection =
        QObject::connect(playback, &ChatReplyPlaybackNotifier::changed, playback, [this] { handlePlaybackChanged(); });
  }
}

void ChatAgentReplyScrollStabilityCoordinator::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  ++m_generation;
  m_framePending = false;
  QObject::disconnect(m_connection);
  m_playback = nullptr;
}

void ChatAgentReplyScrollStabilityCoordinator::handlePlaybackChanged() {
  if (m_disposed || m_framePending) return;
  const std::optional<ChatScrollMetrics> metrics = m_scroll.metrics();
  if (!metrics) return;
  const bool near = m_renderStability.isNearBottom(metrics);
  std::optional<QString> anchorKey;
  std::optional<double> anchorTop;
  if (!near) {
    anchorKey = m_anchorKeyOf();
    if (anchorKey) anchorTop = m_messageTopOf(*anchorKey);
    if (!anchorKey || !anchorTop) return;
  }
  const double capturedOffset = metrics->offset;
  const int generation = m_generation;
  m_framePending = true;
  std::shared_ptr<bool> alive = m_alive;
  m_queue([this, alive, generation, near, capturedOffset, anchorKey, anchorTop] {
    // The alive flag is read first, as the members are gone once it is false.
    if (!*alive || m_disposed || generation != m_generation) return;
    m_framePending = false;
    const std::optional<ChatScrollMetrics> now = m_scroll.metrics();
    if (!now) return;
    // The user scrolled meanwhile, or another correction ran.
    if (std::abs(now->offset - capturedOffset) >= 1) return;
    if (near) {
      if (m_renderStability.isNearBottom(now)) m_scroll.jumpTo(now->maxOffset);
      return;
    }
    const std::optional<double> top = m_messageTopOf(*anchorKey);
    if (!top) return;
    // An anchor that moved from 120 to 150 gives 30, so an offset of 400 becomes 430, held within
    // the scroll range.
    const double movement = *top - *anchorTop;
    if (std::abs(movement) < 1) return;
    m_scroll.jumpTo(std::clamp(now->offset + movement, now->minOffset, now->maxOffset));
  });
}

}  // namespace tovan
