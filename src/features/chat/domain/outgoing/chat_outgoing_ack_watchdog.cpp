/*
 * Runs a callback when an outgoing message has not been cancelled within its delay, and works out
 * which watches to set again from a snapshot. Scheduling stores an entry with its timer, and the
 * timeout looks that entry up again before acting. Cancelling and clearing drop entries without
 * running their callbacks. A generation number ties each timeout to the schedule that created it.
 */
#include "features/chat/domain/outgoing/chat_outgoing_ack_watchdog.h"

#include "core/time/clock.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/model/chat_wire_words.h"
#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

using chat_message_fields::hasSenderType;
using chat_message_fields::hasStatus;

// The clock is kept by reference, so one passed in must outlive the watchdog.
ChatOutgoingAckWatchdog::ChatOutgoingAckWatchdog(Clock* clock, qint64 defaultDelayMs)
    : m_clock(clock ? *clock : defaultClock()), m_defaultDelayMs(defaultDelayMs) {}

ChatOutgoingAckWatchdog::~ChatOutgoingAckWatchdog() { clear(); }

std::optional<ChatOutgoingAckWatchdog::Key> ChatOutgoingAckWatchdog::keyOf(const QString& clientMessageId,
                                                                           const QString& conversationId) {
  Key key(clientMessageId.trimmed(), conversationId.trimmed());
  if (key.first.isEmpty() || key.second.isEmpty()) return std::nullopt;
  return key;
}

void ChatOutgoingAckWatchdog::discard(ClockTimer* timer) {
  // The timer may be the one whose timeout is being delivered right now.
  timer->stop();
  timer->deleteLater();
}

void ChatOutgoingAckWatchdog::schedule(const QString& clientMessageId, const QString& conversationId,
                                       std::optional<qint64> delayMs, Callback onTimeout) {
  const std::optional<Key> key = keyOf(clientMessageId, conversationId);
  if (!key) return;
  // Stops the timer of an earlier schedule first; the insert below would otherwise overwrite the
  // only pointer to it and leave it running.
  cancel(key->first, key->second);
  const quint64 generation = ++m_generation;
  ClockTimer* timer = m_clock.createTimer(&m_timerOwner).release();
  timer->setSingleShot(true);
  // The lambda holds copies of the key and generation, not a reference to the entry, because the
  // hash may move or drop entries before the timeout. With the timer as context, the connection
  // ends with it.
  QObject::connect(timer, &ClockTimer::timeout, timer, [this, k = *key, generation] { fire(k, generation); });
  m_entries.insert(*key, Entry{timer, generation, std::move(onTimeout)});
  timer->start(qMax<qint64>(0, delayMs.value_or(m_defaultDelayMs)));
}

void ChatOutgoingAckWatchdog::fire(const Key& key, quint64 generation) {
  const auto it = m_entries.find(key);
  // A timeout of generation 1 that arrives after the key was scheduled again as generation 2 finds
  // the newer entry and must leave it alone.
  if (it == m_entries.end() || it->generation != generation) return;
  // The entry is moved out and erased before the callback runs, so the callback can schedule the
  // same key again or clear the watchdog without destroying the function being executed.
  Entry entry = std::move(*it);
  m_entries.erase(it);
  discard(entry.timer);
  if (entry.onTimeout) entry.onTimeout();
}

void ChatOutgoingAckWatchdog::cancel(const QString& clientMessageId, const QString& conversationId) {
  const std::optional<Key> key = keyOf(clientMessageId, conversationId);
  if (!key) return;
  const auto it = m_entries.find(*key);
  if (it == m_entries.end()) return;
  discard(it->timer);
  m_entries.erase(it);
}

void ChatOutgoingAckWatchdog::clearConversation(const QString& conversationId) {
  const QString trimmed = conversationId.trimmed();
  if (trimmed.isEmpty()) return;
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (it.key().second == trimmed) {
      discard(it->timer);
      it = m_entries.erase(it);
    } else {
      ++it;
    }
  }
}

void ChatOutgoingAckWatchdog::clear() {
  for (const Entry& entry : std::as_const(m_entries)) discard(entry.timer);
  m_entries.clear();
}

bool ChatOutgoingAckWatchdog::isScheduled(const QString& clientMessageId, const QString& conversationId) const {
  const std::optional<Key> key = keyOf(clientMessageId, conversationId);
  return key && m_entries.contains(*key);
}

QList<ChatOutgoingAckRestore> outgoingAckWatchdogsToRestore(const FriendDmSnapshot& snapshot,
                                                            const QString& currentUserId, const Instant& now,
                                                            qint64 timeoutMs) {
  QList<ChatOutgoingAckRestore> result;
  const qint64 nowMicros = now.microsSinceEpoch();
  for (const QString& conversationId : snapshot.messageConversationIds()) {
    for (const DmMessage& message : snapshot.messagesByConversation().value(conversationId)) {
      if (!hasSenderType(message, QLatin1StringView("user")) || message.senderUserId() != currentUserId) continue;
      if (!hasStatus(message, chat_wire::kSending)) continue;
      // Worked in microseconds: a message created 3 s ago with a 10,000 ms timeout has 10,000,000
      // - 3,000,000 = 7,000,000 left, which gives 7000 ms. A creation time ahead of now yields
      // more than the full timeout.
      const qint64 remainingMicros = message.createdAt().microsSinceEpoch() + timeoutMs * 1000 - nowMicros;
      // Messages whose time has run out are left out of the result, so a caller gets no entry for
      // them.
      if (remainingMicros <= 0) continue;
      // Adding 999 rounds up, so 1 microsecond left becomes 1 ms instead of 0.
      result.append({message.clientMessageId(), message.conversationId(), (remainingMicros + 999) / 1000});
    }
  }
  return result;
}

}  // namespace tovan
