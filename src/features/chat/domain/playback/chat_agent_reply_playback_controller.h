#pragma once

#include <optional>

#include "features/chat/domain/playback/chat_agent_reply_playback_store.h"
#include "features/chat/domain/timeline/chat_agent_reply_scroll_stability_coordinator.h"

namespace tovan {

class Clock;

// Reveals agent replies one grapheme at a time (every 18 ms), catches up within 300–800 ms once the final text
// is known, and keeps what was already shown when the text is rewritten. The four operations that change
// records never notify: the reply view calls them while it is built. changed() fires from the timers only,
// once per reveal step. Timers come from the given clock; setTimersPaused stops them all (hidden window).
class ChatAgentReplyPlaybackController : public ChatReplyPlaybackNotifier {
  Q_OBJECT
 public:
  static constexpr qint64 kNormalGraphemeIntervalMs = 18;
  static constexpr qint64 kCatchUpFrameIntervalMs = 16;

  // Raises ArgumentError "normalGraphemeInterval" or "catchUpFrameInterval" for an interval not above zero.
  explicit ChatAgentReplyPlaybackController(bool disableAnimations, Clock* clock = nullptr,
                                            qint64 normalGraphemeIntervalMs = kNormalGraphemeIntervalMs,
                                            qint64 catchUpFrameIntervalMs = kCatchUpFrameIntervalMs,
                                            QObject* parent = nullptr);
  ~ChatAgentReplyPlaybackController() override;

  void acceptLiveUpdate(const ChatAgentReplyPlaybackKey& key, const QString& text);
  void markAwaitingFinal(const ChatAgentReplyPlaybackKey& key);
  void acceptFinal(const ChatAgentReplyPlaybackKey& key, const QString& text);
  void hydrateTransient(const ChatAgentReplyPlaybackKey& key, const QString& text, bool isAwaitingFinal);
  void evict(const ChatAgentReplyPlaybackKey& key);
  bool hasSnapshotFor(const ChatAgentReplyPlaybackKey& key) const;
  // Reading counts as use of the record.
  std::optional<ChatAgentReplyPlaybackSnapshot> snapshotFor(const ChatAgentReplyPlaybackKey& key);
  // Whether the record has seen live text (none without a record; does not count as use).
  std::optional<bool> liveSeen(const ChatAgentReplyPlaybackKey& key) const;
  void dispose();

  bool disableAnimations() const { return m_disableAnimations; }
  bool isDisposed() const { return m_disposed; }
  void setTimersPaused(bool paused);
  bool timersPaused() const { return m_paused; }
  // Records with a pending timer.
  int activeScheduleCount() const;
  const ChatAgentReplyPlaybackStore& store() const { return m_store; }

 private:
  using RecordPtr = ChatAgentReplyPlaybackStore::RecordPtr;
  void startNormalPlayback(const ChatAgentReplyPlaybackKey& key, const RecordPtr& record);
  void startCatchUpPlayback(const ChatAgentReplyPlaybackKey& key, const RecordPtr& record, qint64 durationUs);
  bool isCurrent(const ChatAgentReplyPlaybackKey& key, const ChatAgentReplyPlaybackRecord* record) const;

  bool m_disableAnimations;
  Clock& m_clock;
  qint64 m_normalMs;
  qint64 m_frameMs;
  ChatAgentReplyPlaybackStore m_store;
  bool m_disposed = false;
  bool m_paused = false;
};

}  // namespace tovan
