#pragma once

#include <functional>
#include <optional>

namespace tovan {

// Why the chat list should follow its bottom at the next rebuild.
enum class ChatBottomFollowIntent { none, userSend, passiveNearBottom };

// The chat list's vertical scroll position; the list is not reversed, so its bottom is maxOffset.
struct ChatScrollMetrics {
  double offset = 0;
  double minOffset = 0;
  double maxOffset = 0;
};

// Folds bursts of chat changes into one rebuild per frame, remembers why the list should follow its bottom
// (the user sent, or the list was near the bottom) and decides whether a change keeps the reader's anchor.
class ChatRenderStabilityController {
 public:
  // Queues a step for the end of the current frame.
  using FrameQueue = std::function<void(std::function<void()> step)>;

  static constexpr double kNearBottomThreshold = 96;

  explicit ChatRenderStabilityController(FrameQueue queue, double nearBottomThreshold = kNearBottomThreshold);

  double nearBottomThreshold() const { return m_nearBottomThreshold; }
  bool frameRebuildPending() const { return m_frameRebuildPending; }
  ChatBottomFollowIntent bottomFollowIntent() const { return m_intent; }

  // Without a scroll position (none), near. Otherwise at most the threshold from the end.
  bool isNearBottom(const std::optional<ChatScrollMetrics>& metrics) const;
  // False without a position or after the user's send; near the bottom, false and the coming rebuild follows
  // the bottom (passive near-bottom); otherwise true.
  bool shouldPreserveAnchorForSnapshot(const std::optional<ChatScrollMetrics>& metrics);
  void requestUserSendFollow() { m_intent = ChatBottomFollowIntent::userSend; }
  // Returns the intent and resets it.
  ChatBottomFollowIntent takeBottomFollowIntent();
  // Queues one rebuild at the end of the frame; nothing when not shown or one is already pending.
  void scheduleFrameRebuild(bool shown, std::function<void()> rebuild);
  void dispose();

 private:
  FrameQueue m_queue;
  double m_nearBottomThreshold;
  bool m_frameRebuildPending = false;
  bool m_disposed = false;
  ChatBottomFollowIntent m_intent = ChatBottomFollowIntent::none;
  // Invalidates rebuilds queued before dispose().
  int m_generation = 0;
};

}  // namespace tovan
