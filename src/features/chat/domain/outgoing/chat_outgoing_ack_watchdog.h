#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

#include "core/time/instant.h"

// How the store uses this: one watchdog per store.
// - After every successful write of "message.send" or "message.retry": schedule(client id, conversation id,
//   std::nullopt, callback), the callback starting the store's ack-timeout failure as detached work (it checks
//   the lifecycle gate and that the message is still the current user's and "sending" before failing it with
//   "LOCAL_ACK_TIMEOUT").
// - A matched "message.created" acknowledgement, a confirmed retry status and a sent copy found in history:
//   cancel(client id, conversation id).
// - Bootstrap, right after the restored snapshot is published: schedule every entry of
//   outgoingAckWatchdogsToRestore(snapshot, current user id, now) with its remaining delay.
// - Session-end retention, the account cache clear and dispose: clear(); a destructive operation on one
//   conversation: clearConversation(id).
namespace tovan {

class Clock;
class ClockTimer;
class FriendDmSnapshot;

// One one-shot timer per pending outgoing message, keyed by (client message id, conversation id), both trimmed.
// A newer schedule of the same key replaces the older one, whose callback then never runs, even if its timer
// had already fired.
class ChatOutgoingAckWatchdog {
 public:
  static constexpr qint64 kDefaultDelayMs = 10'000;
  using Callback = std::function<void()>;

  // Timers come from the clock (the default clock when none is given).
  explicit ChatOutgoingAckWatchdog(Clock* clock = nullptr, qint64 defaultDelayMs = kDefaultDelayMs);
  ~ChatOutgoingAckWatchdog();
  ChatOutgoingAckWatchdog(const ChatOutgoingAckWatchdog&) = delete;
  ChatOutgoingAckWatchdog& operator=(const ChatOutgoingAckWatchdog&) = delete;

  // Arms the key for the delay (the default one when none; a negative delay counts as 0). Nothing when
  // either id is blank. The callback runs once, after the entry has been removed.
  void schedule(const QString& clientMessageId, const QString& conversationId, std::optional<qint64> delayMs,
                Callback onTimeout);
  void cancel(const QString& clientMessageId, const QString& conversationId);
  // Cancels every timer of the trimmed conversation id; a blank id does nothing.
  void clearConversation(const QString& conversationId);
  void clear();

  bool isScheduled(const QString& clientMessageId, const QString& conversationId) const;
  qsizetype size() const { return m_entries.size(); }

 private:
  using Key = QPair<QString, QString>;
  struct Entry {
    ClockTimer* timer = nullptr;
    quint64 generation = 0;
    Callback onTimeout;
  };

  static std::optional<Key> keyOf(const QString& clientMessageId, const QString& conversationId);
  void fire(const Key& key, quint64 generation);
  static void discard(ClockTimer* timer);

  Clock& m_clock;
  qint64 m_defaultDelayMs;
  QObject m_timerOwner;  // parent of every timer; deleting it ends the pending ones
  QHash<Key, Entry> m_entries;
  quint64 m_generation = 0;
};

// A "sending" message of the current user to watch again after a restart, with the time it has left.
struct ChatOutgoingAckRestore {
  QString clientMessageId;
  QString conversationId;
  qint64 remainingMs = 0;

  friend bool operator==(const ChatOutgoingAckRestore&, const ChatOutgoingAckRestore&) = default;
};

// Every message of the snapshot that is the current user's (sender type "user", trimmed and case-insensitive,
// and the sender id exactly the current user id) with status "sending" (trimmed, case-insensitive) and time
// left: created_at + timeout - now, rounded up to whole milliseconds, above zero. Conversations in map order,
// messages in list order.
QList<ChatOutgoingAckRestore> outgoingAckWatchdogsToRestore(
    const FriendDmSnapshot& snapshot, const QString& currentUserId, const Instant& now,
    qint64 timeoutMs = ChatOutgoingAckWatchdog::kDefaultDelayMs);

}  // namespace tovan
