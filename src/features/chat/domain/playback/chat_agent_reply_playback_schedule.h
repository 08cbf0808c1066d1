#pragma once

#include <QStringList>
#include <functional>
#include <memory>

namespace tovan {

class Clock;
class ClockTimer;

// Splits a text into extended grapheme clusters (a flag, an emoji with its skin tone or a ZWJ family, a letter
// with its combining marks are one cluster each).
QStringList chatAgentReplyGraphemes(const QString& text);

// The catch-up time for a rest that would take normalRemainingUs at the normal pace: at most 300 ms is kept,
// else a quarter of it, held between 300 ms and 800 ms. Raises ArgumentError "normalRemaining" unless > 0.
qint64 chatAgentReplyCatchUpDurationUs(qint64 normalRemainingUs);

// The one timer of a reply record: a periodic reveal ticker or a catch-up run of frames. Created shared
// (timer callbacks keep it alive while they run); a paused schedule keeps its plan and starts no timer.
class ChatAgentReplyPlaybackSchedule : public std::enable_shared_from_this<ChatAgentReplyPlaybackSchedule> {
 public:
  static std::shared_ptr<ChatAgentReplyPlaybackSchedule> create(Clock& clock, bool paused = false);
  ~ChatAgentReplyPlaybackSchedule();
  ChatAgentReplyPlaybackSchedule(const ChatAgentReplyPlaybackSchedule&) = delete;
  ChatAgentReplyPlaybackSchedule& operator=(const ChatAgentReplyPlaybackSchedule&) = delete;

  // Calls onTick every intervalMs. Raises ArgumentError "interval" unless intervalMs > 0.
  void periodic(qint64 intervalMs, std::function<void()> onTick);
  // Frames every frameIntervalMs (the last one when durationUs has passed) reporting how many of
  // remainingGraphemeCount are due: elapsed × remaining ÷ duration, rounded down. Raises ArgumentError
  // "duration", "frameInterval" or "remainingGraphemeCount" for a value not above zero.
  void catchUp(qint64 durationUs, qint64 frameIntervalMs, std::function<void(int revealed, bool done)> onFrame,
               int remainingGraphemeCount);
  // Not cancelled and a timer is pending (a paused plan counts as pending).
  bool isActive() const;
  void cancel();
  // Hidden window: the timer stops; on resume a ticker restarts and a catch-up continues from its elapsed time.
  void setPaused(bool paused);

 private:
  ChatAgentReplyPlaybackSchedule(Clock& clock, bool paused);
  void stopTimer();
  void scheduleFrame();
  void runFrame();
  std::unique_ptr<ClockTimer, void (*)(ClockTimer*)> makeTimer();

  enum class Kind { none, periodic, catchUp };
  Clock& m_clock;
  Kind m_kind = Kind::none;
  bool m_cancelled = false;
  bool m_paused = false;
  bool m_pending = false;
  std::unique_ptr<ClockTimer, void (*)(ClockTimer*)> m_timer;
  qint64 m_intervalMs = 0;
  std::function<void()> m_onTick;
  qint64 m_startUs = 0;
  qint64 m_durationUs = 0;
  qint64 m_frameMs = 0;
  int m_remaining = 0;
  std::function<void(int, bool)> m_onFrame;
};

}  // namespace tovan
