/*
 * Provides the timing of a reply reveal: splitting text into graphemes, choosing a catch-up
 * duration and running the timer. A schedule carries one plan at a time, either a repeating tick
 * or a chain of single-shot frames in which each frame arranges the next. The plan is stored apart
 * from the timer, so pausing can drop the timer and resuming can rebuild it. Callbacks may cancel,
 * restart or release the schedule while they run, and the copies and shared pointers below exist
 * for that.
 */
#include "features/chat/domain/playback/chat_agent_reply_playback_schedule.h"

#include <QTextBoundaryFinder>

#include "core/errors/argument_error.h"
#include "core/time/clock.h"

namespace tovan {

namespace {

const QString kScheduleMustBePositive = QStringLiteral("must be greater than zero");

void requirePositiveSchedule(qint64 value, const char* name) {
  if (value <= 0) throw ArgumentError(QString::fromLatin1(name), kScheduleMustBePositive);
}

// A timer may be released from inside its own timeout: it goes with the next event-loop turn.
void releaseScheduleTimer(ClockTimer* timer) {
  if (!timer) return;
  timer->stop();
  timer->deleteLater();
}

}  // namespace

QStringList chatAgentReplyGraphemes(const QString& text) {
  QStringList graphemes;
  if (text.isEmpty()) return graphemes;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    // Skips a boundary that would give an empty cluster, so the clusters joined together equal the
    // text. For example, "e" with a combining accent followed by "x" gives two entries.
    if (end <= start) continue;
    graphemes.append(text.mid(start, end - start));
    start = end;
  }
  if (start < text.size()) graphemes.append(text.mid(start));
  return graphemes;
}

qint64 chatAgentReplyCatchUpDurationUs(qint64 normalRemainingUs) {
  requirePositiveSchedule(normalRemainingUs, "normalRemaining");
  constexpr qint64 kMin = 300'000;
  constexpr qint64 kMax = 800'000;
  if (normalRemainingUs <= kMin) return normalRemainingUs;
  // 720,000 µs gives a quarter of 180,000, raised to 300,000; 1,800,000 gives 450,000; 4,000,000
  // gives 1,000,000, lowered to 800,000.
  return std::clamp(normalRemainingUs / 4, kMin, kMax);
}

std::shared_ptr<ChatAgentReplyPlaybackSchedule> ChatAgentReplyPlaybackSchedule::create(Clock& clock, bool paused) {
  // The constructor is private, so make_shared cannot reach it. Shared ownership is required,
  // because the timer callbacks rely on weak_from_this.
  return std::shared_ptr<ChatAgentReplyPlaybackSchedule>(new ChatAgentReplyPlaybackSchedule(clock, paused));
}

ChatAgentReplyPlaybackSchedule::ChatAgentReplyPlaybackSchedule(Clock& clock, bool paused)
    : m_clock(clock), m_paused(paused), m_timer(nullptr, &releaseScheduleTimer) {}

ChatAgentReplyPlaybackSchedule::~ChatAgentReplyPlaybackSchedule() { cancel(); }

std::unique_ptr<ClockTimer, void (*)(ClockTimer*)> ChatAgentReplyPlaybackSchedule::makeTimer() {
  // The clock's pointer is rewrapped with the deferred deleter, since stopTimer can run inside the
  // timeout of the very timer it drops.
  std::unique_ptr<ClockTimer, void (*)(ClockTimer*)> timer(m_clock.createTimer().release(), &releaseScheduleTimer);
  return timer;
}

void ChatAgentReplyPlaybackSchedule::stopTimer() { m_timer.reset(); }

void ChatAgentReplyPlaybackSchedule::periodic(qint64 intervalMs, std::function<void()> onTick) {
  requirePositiveSchedule(intervalMs, "interval");
  stopTimer();
  m_cancelled = false;
  m_kind = Kind::periodic;
  m_intervalMs = intervalMs;
  m_onTick = std::move(onTick);
  // Set before the pause check: a paused schedule counts as active and setPaused(false) knows
  // there is a plan to start.
  m_pending = true;
  if (m_paused) return;
  m_timer = makeTimer();
  std::weak_ptr<ChatAgentReplyPlaybackSchedule> weak = weak_from_this();
  QObject::connect(m_timer.get(), &ClockTimer::timeout, m_timer.get(), [weak] {
    const auto self = weak.lock();
    if (!self || self->m_cancelled) return;
    // Runs a copy, because the tick may start a new plan and replace m_onTick while it is
    // executing.
    const std::function<void()> tick = self->m_onTick;
    tick();
  });
  m_timer->setSingleShot(false);
  m_timer->start(intervalMs);
}

void ChatAgentReplyPlaybackSchedule::catchUp(qint64 durationUs, qint64 frameIntervalMs,
                                             std::function<void(int, bool)> onFrame, int remainingGraphemeCount) {
  stopTimer();
  m_cancelled = false;
  requirePositiveSchedule(durationUs, "duration");
  requirePositiveSchedule(frameIntervalMs, "frameInterval");
  requirePositiveSchedule(remainingGraphemeCount, "remainingGraphemeCount");
  m_kind = Kind::catchUp;
  m_durationUs = durationUs;
  m_frameMs = frameIntervalMs;
  m_remaining = remainingGraphemeCount;
  m_onFrame = std::move(onFrame);
  // The fixed origin of the whole run. It is not moved by a pause, so time spent paused counts as
  // elapsed and a long pause leads straight to the final frame.
  m_startUs = m_clock.monotonicMs() * 1000;
  scheduleFrame();
}

void ChatAgentReplyPlaybackSchedule::scheduleFrame() {
  if (m_cancelled) return;
  m_pending = true;
  if (m_paused) return;
  const qint64 elapsed = std::max<qint64>(0, m_clock.monotonicMs() * 1000 - m_startUs);
  const qint64 leftUs = m_durationUs - elapsed;
  const qint64 frameUs = m_frameMs * 1000;
  // The last wait is shortened to end on time: a 300 ms run with 16 ms frames has 12 ms left after
  // 288 ms. Rounding up to whole milliseconds avoids waking just before the end, and an overdue
  // run waits 0.
  const qint64 waitMs = leftUs >= frameUs ? m_frameMs : std::max<qint64>(0, (leftUs + 999) / 1000);
  m_timer = makeTimer();
  std::weak_ptr<ChatAgentReplyPlaybackSchedule> weak = weak_from_this();
  QObject::connect(m_timer.get(), &ClockTimer::timeout, m_timer.get(), [weak] {
    if (const auto self = weak.lock()) self->runFrame();
  });
  m_timer->setSingleShot(true);
  m_timer->start(waitMs);
}

void ChatAgentReplyPlaybackSchedule::runFrame() {
  if (m_cancelled) return;
  // The callback may drop the last outside reference, while members are still read after it
  // returns.
  const auto keep = shared_from_this();
  stopTimer();
  m_pending = false;
  const qint64 elapsed = std::max<qint64>(0, m_clock.monotonicMs() * 1000 - m_startUs);
  const qint64 shown = std::min(elapsed, m_durationUs);
  // Progress follows the clock, not the number of frames, so late frames lose nothing: 96 ms into
  // 300 ms with 50 remaining gives 16.
  const int revealed = int(shown * m_remaining / m_durationUs);
  const bool done = elapsed >= m_durationUs;
  const std::function<void(int, bool)> frame = m_onFrame;
  frame(revealed, done);
  // The timer was cleared before the callback, so a timer present now belongs to a plan the
  // callback started, and this chain must not add another frame.
  if (!done && !m_cancelled && !m_timer) scheduleFrame();
}

bool ChatAgentReplyPlaybackSchedule::isActive() const {
  if (m_cancelled || !m_pending) return false;
  return m_paused || (m_timer && m_timer->isActive());
}

void ChatAgentReplyPlaybackSchedule::cancel() {
  m_cancelled = true;
  m_pending = false;
  stopTimer();
}

void ChatAgentReplyPlaybackSchedule::setPaused(bool paused) {
  if (paused == m_paused) return;
  m_paused = paused;
  if (m_cancelled || !m_pending) return;
  if (paused) {
    stopTimer();
    return;
  }
  if (m_kind == Kind::periodic) {
    // A ticker has no elapsed time to restore and begins a full interval again; the callback is
    // passed by value, so periodic can move it back into the member.
    periodic(m_intervalMs, m_onTick);
  } else if (m_kind == Kind::catchUp) {
    scheduleFrame();
  }
}

}  // namespace tovan
