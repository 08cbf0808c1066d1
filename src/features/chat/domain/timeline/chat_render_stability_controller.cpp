/*
 * Decides when the chat list rebuilds and whether it then sticks to its bottom, using one pending
 * flag, one follow intent and a generation counter. A snapshot check may set the intent, which
 * then stays until it is taken, replaced or cleared by disposal.
 */
#include "features/chat/domain/timeline/chat_render_stability_controller.h"

#include <cmath>

namespace tovan {

ChatRenderStabilityController::ChatRenderStabilityController(FrameQueue queue, double nearBottomThreshold)
    : m_queue(std::move(queue)), m_nearBottomThreshold(nearBottomThreshold) {}

bool ChatRenderStabilityController::isNearBottom(const std::optional<ChatScrollMetrics>& metrics) const {
  if (!metrics) return true;
  const double distance = std::abs(metrics->maxOffset - metrics->offset);
  if (std::isnan(distance)) return false;
  return distance <= m_nearBottomThreshold;
}

bool ChatRenderStabilityController::shouldPreserveAnchorForSnapshot(const std::optional<ChatScrollMetrics>& metrics) {
  // A user send still waiting to be taken outranks the scroll position and is not downgraded to
  // passiveNearBottom.
  if (!metrics || m_intent == ChatBottomFollowIntent::userSend) return false;
  if (!isNearBottom(metrics)) return true;
  m_intent = ChatBottomFollowIntent::passiveNearBottom;
  return false;
}

ChatBottomFollowIntent ChatRenderStabilityController::takeBottomFollowIntent() {
  const ChatBottomFollowIntent intent = m_intent;
  m_intent = ChatBottomFollowIntent::none;
  return intent;
}

void ChatRenderStabilityController::scheduleFrameRebuild(bool shown, std::function<void()> rebuild) {
  if (!shown || m_frameRebuildPending || m_disposed || !m_queue) return;
  m_frameRebuildPending = true;
  const int generation = m_generation;
  m_queue([this, generation, rebuild = std::move(rebuild)] {
    // A step queued before dispose() carries the older generation and ends here without
    // rebuilding.
    if (generation != m_generation) return;
    // Cleared before the call so that rebuild() can itself schedule a rebuild for the next frame.
    m_frameRebuildPending = false;
    rebuild();
  });
}

void ChatRenderStabilityController::dispose() {
  m_disposed = true;
  ++m_generation;
  m_frameRebuildPending = false;
  m_intent = ChatBottomFollowIntent::none;
}

}  // namespace tovan
