/*
 * Drives the gradual reveal of agent replies, one record per key in the store. Live text, the
 * awaiting-final mark, the final text and hydration each change the record's target and phase,
 * then start, keep or cancel its schedule. The schedule's callbacks raise visibleCount towards the
 * grapheme count and emit changed(), after which a reader takes a new snapshot. Disposal ends all
 * this: later updates are ignored and lookups find nothing.
 */
#include "features/chat/domain/playback/chat_agent_reply_playback_controller.h"

#include "core/errors/argument_error.h"
#include "core/time/clock.h"

namespace tovan {

using Phase = ChatAgentReplyPlaybackPhase;

ChatAgentReplyPlaybackController::ChatAgentReplyPlaybackController(bool disableAnimations, Clock* clock,
                                                                   qint64 normalGraphemeIntervalMs,
                                                                   qint64 catchUpFrameIntervalMs, QObject* parent)
    : ChatReplyPlaybackNotifier(parent),
      m_disableAnimations(disableAnimations),
      m_clock(clock ? *clock : defaultClock()),
      m_normalMs(normalGraphemeIntervalMs),
      m_frameMs(catchUpFrameIntervalMs) {
  // The clock is held by reference, so a clock passed in must outlive the controller. The
  // intervals are checked here because the schedule would otherwise reject them only when the
  // first reveal starts.
  const QString message = QStringLiteral("must be greater than zero");
  if (normalGraphemeIntervalMs <= 0) throw ArgumentError(QStringLiteral("normalGraphemeInterval"), message);
  if (catchUpFrameIntervalMs <= 0) throw ArgumentError(QStringLiteral("catchUpFrameInterval"), message);
}

ChatAgentReplyPlaybackController::~ChatAgentReplyPlaybackController() { dispose(); }

bool ChatAgentReplyPlaybackController::isCurrent(const ChatAgentReplyPlaybackKey& key,
                                                 const ChatAgentReplyPlaybackRecord* record) const {
  // Asked by the timer callbacks before they touch a record: a tick that arrives after the record
  // left the store, or after dispose, must cancel its playback instead of revealing more.
  return !m_disposed && m_store.containsRecord(key, record);
}

void ChatAgentReplyPlaybackController::startNormalPlayback(const ChatAgentReplyPlaybackKey& key,
                                                           const RecordPtr& record) {
  // A running ticker is left alone, so frequent live updates do not restart the interval and stall
  // the reveal. Each tick reads the grapheme count anew and so picks up text added meanwhile.
  if (record->schedule && record->schedule->isActive()) return;
  record->schedule = ChatAgentReplyPlaybackSchedule::create(m_clock, m_paused);
  // The record owns the schedule and the schedule owns the callback; a strong pointer captured
  // here would form a cycle and keep the record alive.
  std::weak_ptr<ChatAgentReplyPlaybackRecord> weak = record;
  record->schedule->periodic(m_normalMs, [this, key, weak] {
    const RecordPtr current = weak.lock();
    if (!current) return;
    if (!isCurrent(key, current.get())) {
      current->cancelPlayback();
      return;
    }
    if (current->visibleCount < current->graphemeCount()) {
      ++current->visibleCount;
      if (current->visibleCount >= current->graphemeCount()) {
        // Only a catch-up is finished by reaching the end. A streaming or awaiting record keeps
        // its phase, as more text may follow, and the next live update starts a new ticker.
        if (current->phase == Phase::catchingUp) current->phase = Phase::settled;
        current->cancelPlayback();
      }
      Q_EMIT changed();
    } else {
      current->cancelPlayback();
    }
  });
}

void ChatAgentReplyPlaybackController::startCatchUpPlayback(const ChatAgentReplyPlaybackKey& key,
                                                            const RecordPtr& record, qint64 durationUs) {
  // Frames report progress counted from this point, not from the start of the text: with 10
  // graphemes visible out of 60, a frame reporting 25 of the remaining 50 shows 35. Callers must
  // have something left to reveal, since catchUp rejects a remainder of zero.
  const int startCount = record->visibleCount;
  record->schedule = ChatAgentReplyPlaybackSchedule::create(m_clock, m_paused);
  std::weak_ptr<ChatAgentReplyPlaybackRecord> weak = record;
  record->schedule->catchUp(
      durationUs, m_frameMs,
      [this, key, weak, startCount](int revealed, bool done) {
        const RecordPtr current = weak.lock();
        if (!current) return;
        if (!isCurrent(key, current.get())) {
          current->cancelPlayback();
          return;
        }
        current->visibleCount = std::min(current->graphemeCount(), startCount + revealed);
        if (done) {
          current->visibleCount = current->graphemeCount();
          current->phase = Phase::settled;
          // Drops the schedule from inside its own frame; runFrame holds a reference to it until
          // the callback has returned.
          current->schedule.reset();
        }
        Q_EMIT changed();
      },
      record->graphemeCount() - startCount);
}

void ChatAgentReplyPlaybackController::acceptLiveUpdate(const ChatAgentReplyPlaybackKey& key, const QString& text) {
  if (m_disposed) return;
  RecordPtr record = m_store.recordOrCreate(key);
  if (!record->transitionToLive(text)) return;
  // Without animations the whole text is visible at once. An empty text still counts as loading,
  // so the phase does not claim a finished reply.
  if (m_disableAnimations) {
    record->cancelPlayback();
    record->showFullTarget(text);
    record->phase = text.isEmpty() ? Phase::loading : Phase::settled;
    return;
  }
  if (record->visibleCount < record->graphemeCount()) {
    startNormalPlayback(key, record);
  } else {
    record->cancelPlayback();
  }
}

void ChatAgentReplyPlaybackController::markAwaitingFinal(const ChatAgentReplyPlaybackKey& key) {
  if (m_disposed) return;
  RecordPtr record = m_store.recordFor(key);
  // Once the final text is accepted, a late awaiting mark must not take the record back to an
  // earlier phase.
  if (record && record->finalAccepted) return;
  const bool created = !record;
  if (created) {
    record = std::make_shared<ChatAgentReplyPlaybackRecord>();
    m_store.insert(key, record);
  }
  record->transitionToAwaitingFinal(created);
}

void ChatAgentReplyPlaybackController::acceptFinal(const ChatAgentReplyPlaybackKey& key, const QString& text) {
  if (m_disposed) return;
  RecordPtr record = m_store.recordFor(key);
  if (!record) {
    record = std::make_shared<ChatAgentReplyPlaybackRecord>();
    // A final without an earlier record has no partial reveal to continue, so it appears complete
    // and settled.
    record->showFullTarget(text);
    record->finalAccepted = true;
    record->phase = Phase::settled;
    m_store.insert(key, record);
    return;
  }
  // The same final may be passed again while it is being revealed; returning here keeps the
  // running catch-up from starting over.
  if (record->phase == Phase::catchingUp && record->targetText == text) return;
  if (record->phase == Phase::settled && record->targetText == text &&
      record->visibleCount >= record->graphemeCount()) {
    record->finalAccepted = true;
    return;
  }
  // The old schedule has to go first: startNormalPlayback returns early while one is active, and a
  // streaming ticker would otherwise run on.
  record->cancelPlayback();
  record->finalAccepted = true;
  record->replaceTarget(text);
  if (m_disableAnimations) {
    record->showFullTarget(text);
    record->phase = Phase::settled;
    return;
  }
  if (record->visibleCount < record->graphemeCount()) {
    record->phase = Phase::catchingUp;
    // Widened to 64 bits before multiplying. At 18 ms per grapheme, 16 remaining need 288,000 µs
    // and keep the normal pace; 100 need 1,800,000 µs and are caught up in 450,000 µs.
    const qint64 normalRemainingUs = qint64(record->graphemeCount() - record->visibleCount) * m_normalMs * 1000;
    if (normalRemainingUs <= 300'000) {
      startNormalPlayback(key, record);
    } else {
      startCatchUpPlayback(key, record, chatAgentReplyCatchUpDurationUs(normalRemainingUs));
    }
  } else {
    record->phase = Phase::settled;
  }
}

void ChatAgentReplyPlaybackController::hydrateTransient(const ChatAgentReplyPlaybackKey& key, const QString& text,
                                                        bool isAwaitingFinal) {
  if (m_disposed) return;
  RecordPtr record = m_store.recordOrCreate(key);
  record->cancelPlayback();
  // Hydrated text was not seen arriving live. The session reads this flag to decide whether a
  // durable message continues the playback or the record is evicted.
  record->liveSeen = false;
  record->showFullTarget(text);
  if (text.isEmpty()) {
    record->phase = Phase::loading;
  } else if (m_disableAnimations) {
    record->phase = Phase::settled;
  } else {
    record->phase = isAwaitingFinal ? Phase::awaitingFinal : Phase::streaming;
  }
}

void ChatAgentReplyPlaybackController::evict(const ChatAgentReplyPlaybackKey& key) {
  if (!m_disposed) m_store.evict(key);
}

bool ChatAgentReplyPlaybackController::hasSnapshotFor(const ChatAgentReplyPlaybackKey& key) const {
  return !m_disposed && m_store.contains(key);
}

std::optional<ChatAgentReplyPlaybackSnapshot> ChatAgentReplyPlaybackController::snapshotFor(
    const ChatAgentReplyPlaybackKey& key) {
  if (m_disposed) return std::nullopt;
  const RecordPtr record = m_store.recordFor(key);
  if (!record) return std::nullopt;
  return record->snapshot();
}

std::optional<bool> ChatAgentReplyPlaybackController::liveSeen(const ChatAgentReplyPlaybackKey& key) const {
  if (m_disposed) return std::nullopt;
  // Uses peek where snapshotFor uses recordFor, so that asking does not affect the order of use.
  const RecordPtr record = m_store.peek(key);
  if (!record) return std::nullopt;
  return record->liveSeen;
}

void ChatAgentReplyPlaybackController::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  m_store.clear();
  // Cuts off every receiver of changed(), so listeners need not disconnect themselves before the
  // controller goes.
  disconnect(this, &ChatReplyPlaybackNotifier::changed, nullptr, nullptr);
}

void ChatAgentReplyPlaybackController::setTimersPaused(bool paused) {
  if (m_paused == paused) return;
  // Remembered as well as passed on, because schedules created while paused take their initial
  // state from it.
  m_paused = paused;
  m_store.forEachRecord([paused](const ChatAgentReplyPlaybackRecord& record) {
    if (record.schedule) record.schedule->setPaused(paused);
  });
}

int ChatAgentReplyPlaybackController::activeScheduleCount() const {
  int count = 0;
  m_store.forEachRecord([&count](const ChatAgentReplyPlaybackRecord& record) {
    if (record.schedule && record.schedule->isActive()) ++count;
  });
  return count;
}

}  // namespace tovan
