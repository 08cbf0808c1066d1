/*
 * Runs destructive chat operations so that equal requests made at the same time share one
 * execution. Each public action normalizes its arguments, derives a key from them and passes a
 * closure to run, which joins the operation in flight under that key or starts a detached drive.
 * When the operation ends, drive clears the key and then resolves the shared outcome for all who
 * wait. Disposing silences the changed signal but cancels nothing.
 */
#include "features/chat/domain/session/chat_destructive_actions_view_model.h"

#include <QPointer>
#include <algorithm>

#include "core/async/detached.h"

namespace tovan {
namespace {

ChatDestructiveActionOutcome outcomeOf(const ChatDestructiveActionResult& result) {
  return result.status == ChatDestructiveActionStatus::pending ? ChatDestructiveActionOutcome::pending
                                                               : ChatDestructiveActionOutcome::applied;
}

}  // namespace

ChatDestructiveActionsViewModel::ChatDestructiveActionsViewModel(Operations operations, QObject* parent)
    : QObject(parent), m_operations(std::move(operations)) {}

QStringList ChatDestructiveActionsViewModel::normalizedMessageIds(const QStringList& messageIds) {
  QStringList ids;
  for (const QString& id : messageIds) {
    const QString trimmed = id.trimmed();
    if (!trimmed.isEmpty() && !ids.contains(trimmed)) ids.append(trimmed);
  }
  // Sorted and without duplicates, the same selection gives the same key in whatever order it was
  // made: " b", "a", "b" become "a", "b".
  std::sort(ids.begin(), ids.end());
  return ids;
}

QString ChatDestructiveActionsViewModel::deleteMessagesKey(const QString& conversationId,
                                                           const QStringList& messageIds) {
  // Conversation "c1" with messages "b" and "a" gives "selected_messages_delete:c1:a,b".
  // Normalizing an already normalized list changes nothing.
  return QStringLiteral("selected_messages_delete:") + conversationId.trimmed() + QLatin1Char(':') +
         normalizedMessageIds(messageIds).join(QLatin1Char(','));
}

QString ChatDestructiveActionsViewModel::clearConversationKey(const QString& conversationId) {
  // The prefix keeps clearing and deleting the same conversation apart, so neither joins the
  // other.
  return QStringLiteral("conversation_history_clear:") + conversationId.trimmed();
}

QString ChatDestructiveActionsViewModel::deleteConversationKey(const QString& conversationId) {
  return QStringLiteral("conversation_delete:") + conversationId.trimmed();
}

QCoro::Task<ChatDestructiveActionOutcome> ChatDestructiveActionsViewModel::deleteMessages(QString conversationId,
                                                                                          QStringList messageIds) {
  const QString id = conversationId.trimmed();
  const QStringList ids = normalizedMessageIds(messageIds);
  // Copied into the closure, so that running it does not need the view model to be alive.
  auto operation = m_operations.deleteMessages;
  return run(deleteMessagesKey(id, ids), [operation, id, ids] { return operation(id, ids); });
}

QCoro::Task<ChatDestructiveActionOutcome> ChatDestructiveActionsViewModel::clearConversation(QString conversationId) {
  const QString id = conversationId.trimmed();
  auto operation = m_operations.clearConversation;
  return run(clearConversationKey(id), [operation, id] { return operation(id); });
}

QCoro::Task<ChatDestructiveActionOutcome> ChatDestructiveActionsViewModel::deleteConversation(QString conversationId) {
  const QString id = conversationId.trimmed();
  auto operation = m_operations.deleteConversation;
  return run(deleteConversationKey(id), [operation, id] { return operation(id); });
}

QCoro::Task<ChatDestructiveActionOutcome> ChatDestructiveActionsViewModel::run(QString key, Operation operation) {
  if (const auto found = m_inFlight.constFind(key); found != m_inFlight.cend()) {
    // Copied out of the hash, since the entry is removed before the outcome resolves and the
    // iterator would not survive the wait.
    const OneShot<ChatDestructiveActionOutcome> joined = *found;
    co_return co_await joined.wait();
  }
  const OneShot<ChatDestructiveActionOutcome> outcome;
  // Registered before the operation starts: if it ended at once, finish would find nothing to
  // remove and the key would stay in flight.
  m_inFlight.insert(key, outcome);
  m_running.insert(key);
  if (!m_disposed) Q_EMIT changed();
  // The operation runs on its own: it outlives a disposed (or deleted) view model and still resolves.
  runDetached(drive(QPointer(this), key, std::move(operation), outcome),
              QStringLiteral("Destructive chat action failed"));
  // Waits on the local outcome and touches no member afterwards, because the view model may be
  // deleted in the meantime.
  co_return co_await outcome.wait();
}

QCoro::Task<void> ChatDestructiveActionsViewModel::drive(QPointer<ChatDestructiveActionsViewModel> self, QString key,
                                                         Operation operation,
                                                         OneShot<ChatDestructiveActionOutcome> outcome) {
  // Holds the exception until the key is cleared, so success and failure take the same way out.
  std::exception_ptr failure;
  ChatDestructiveActionOutcome result = ChatDestructiveActionOutcome::applied;
  try {
    if (!operation) throw std::logic_error("No destructive operation bound");
    result = outcomeOf(co_await operation());
  } catch (...) {
    failure = std::current_exception();
  }
  // Null once the view model is deleted. The key goes before the waiters resume, so one that
  // retries starts a new operation instead of joining the ended one.
  if (self) self->finish(key);
  if (failure) {
    outcome.fail(failure);
  } else {
    outcome.complete(result);
  }
}

void ChatDestructiveActionsViewModel::finish(const QString& key) {
  m_inFlight.remove(key);
  m_running.remove(key);
  // The bookkeeping above also runs after dispose; only the signal is held back.
  if (!m_disposed) Q_EMIT changed();
}

void ChatDestructiveActionsViewModel::dispose() { m_disposed = true; }

}  // namespace tovan
