/*
 * Turns a conversation's messages into the list of agent tasks that can still be stopped, and
 * follows the cancel requests sent for them. Messages become items, items collapse to one per
 * task, and the running ones are sorted; the free function does this from scratch, the view model
 * with a cache of what it read before. Since cancel() looks the task up in m_tasks,
 * refreshFromMessages() has to run first. A request then passes from cancel() through the
 * coroutine sendCancel() to finishCancel(), sharing m_inFlight and m_failures with the two query
 * methods. The feedback gate at the end is independent and works on realtime events.
 */
#include "features/chat/presentation/agent_cards/agent_task_cancel_view_model.h"

#include <algorithm>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/identity/uuid_v4.h"
#include "features/chat/data/wire/chat_realtime_event_envelope.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_cancellation.h"

namespace tovan {

namespace {

// Gives nullopt for a non-string or blank value, so callers have one test for "nothing usable"; "
// t1 " comes back as "t1".
std::optional<QString> cancelMetadataText(const JsonValue& value) {
  if (!value.isString()) return std::nullopt;
  const QString trimmed = value.toString().trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// The two ids must arrive trimmed and non-empty: just the message's side is trimmed here, and the
// comparison is case-sensitive.
std::optional<AgentTaskCancelListItem> cancelListItemFromMessage(const DmMessage& message,
                                                                 const QString& conversationId,
                                                                 const QString& currentUserId) {
  if (message.conversationId().trimmed() != conversationId) return std::nullopt;
  if (message.senderType().trimmed().toLower() != QLatin1String("agent")) return std::nullopt;
  if (!message.metadata()) return std::nullopt;
  const JsonValue& agentValue = message.metadata()->value(QLatin1StringView("agent"));
  if (!agentValue.isObject()) return std::nullopt;
  const JsonObject& agent = agentValue.toObject();
  const std::optional<QString> taskId = cancelMetadataText(agent.value(QLatin1StringView("task_id")));
  const std::optional<QString> status = cancelMetadataText(agent.value(QLatin1StringView("task_status")));
  const std::optional<QString> source = cancelMetadataText(agent.value(QLatin1StringView("source")));
  // These three are required, while the two cancel fields read below may stay empty.
  if (!taskId || !status || !source) return std::nullopt;
  // A missing sender id reads as "", which cannot match because the callers turn away an empty
  // current user id.
  if (message.senderUserId().value_or(QString()).trimmed() != currentUserId) return std::nullopt;
  return AgentTaskCancelListItem{*taskId,
                                 message.conversationId(),
                                 *source,
                                 *status,
                                 message.content(),
                                 message.createdAt(),
                                 cancelMetadataText(agent.value(QLatin1StringView("cancel_status"))),
                                 cancelMetadataText(agent.value(QLatin1StringView("cancel_failed_reason")))};
}

// The cancel status is weighed before the task status. "cancelled" drops the task even while it
// says "processing"; "cancelling" or "failed" keeps it even when the task status is neither
// "waiting" nor "processing".
bool isRunningCancelableTask(const AgentTaskCancelListItem& item) {
  const QString s = item.taskStatus.trimmed().toLower();
  const QString c = item.cancelStatus.value_or(QString()).trimmed().toLower();
  if (c == QLatin1String("cancelled")) return false;
  const bool running = s == QLatin1String("waiting") || s == QLatin1String("processing") ||
                       c == QLatin1String("cancelling") || c == QLatin1String("failed");
  return running && isCancellableAgentSource(item.source);
}

}  // namespace

// Reflects what the message metadata says; the view model's method of the same name also counts
// requests it has just sent.
bool AgentTaskCancelListItem::isCancelling() const {
  return cancelStatus.value_or(QString()).trimmed().toLower() == QLatin1String("cancelling");
}

bool isCancellableAgentSource(const QString& source) {
  const QString value = source.trimmed().toLower();
  return value == QLatin1String("openclaw") || value == QLatin1String("hermes") || value == QLatin1String("claudecode");
}

namespace {

// One item per task (its latest reply message), the running ones, oldest first.
QList<AgentTaskCancelListItem> runningCancelableTasks(QList<AgentTaskCancelListItem> items) {
  QList<AgentTaskCancelListItem> kept;
  // Maps a task id to its index in kept, so a later message replaces the item in place.
  QHash<QString, qsizetype> byTask;
  for (AgentTaskCancelListItem& item : items) {
    const auto it = byTask.constFind(item.taskId);
    if (it == byTask.constEnd()) {
      byTask.insert(item.taskId, kept.size());
      kept.append(std::move(item));
    } else if (item.createdAt.isAfter(kept[*it].createdAt)) {
      // The time must be strictly later: of two messages with equal times the first one read
      // stays.
      kept[*it] = std::move(item);
    }
  }
  // Filtering has to follow the collapse. If an old message says "processing" and the latest
  // "completed", filtering first would leave the old one standing and list a finished task.
  QList<AgentTaskCancelListItem> result;
  for (AgentTaskCancelListItem& item : kept) {
    if (isRunningCancelableTask(item)) result.append(std::move(item));
  }
  // Stable, so tasks with equal times stay in the order in which they first appeared.
  std::stable_sort(result.begin(), result.end(),
                   [](const auto& a, const auto& b) { return a.createdAt.isBefore(b.createdAt); });
  return result;
}

}  // namespace

QList<AgentTaskCancelListItem> deriveCancelableAgentTasks(const QString& conversationIdIn,
                                                          const QString& currentUserIdIn,
                                                          const QList<DmMessage>& messages) {
  const QString conversationId = conversationIdIn.trimmed();
  const QString currentUserId = currentUserIdIn.trimmed();
  // An empty user id would otherwise match agent messages that carry no sender id.
  if (conversationId.isEmpty() || currentUserId.isEmpty()) return {};
  QList<AgentTaskCancelListItem> items;
  for (const DmMessage& message : messages) {
    if (std::optional<AgentTaskCancelListItem> item = cancelListItemFromMessage(message, conversationId, currentUserId))
      items.append(std::move(*item));
  }
  return runningCancelableTasks(std::move(items));
}

// An empty id generator is replaced by random UUIDs, so m_newClientActionId can be called
// unchecked; m_sender may be empty and is tested before use.
AgentTaskCancelViewModel::AgentTaskCancelViewModel(CancelSender sender, QString conversationId, QString currentUserId,
                                                   std::function<QString()> newClientActionId, QObject* parent)
    : QObject(parent),
      m_sender(std::move(sender)),
      m_conversationId(std::move(conversationId)),
      m_currentUserId(std::move(currentUserId)),
      m_newClientActionId(newClientActionId ? std::move(newClientActionId) : [] { return newUuidV4(); }) {}

void AgentTaskCancelViewModel::refreshFromMessages(const QList<DmMessage>& messages) {
  const QString conversationId = m_conversationId.trimmed();
  const QString currentUserId = m_currentUserId.trimmed();
  if (conversationId.isEmpty() || currentUserId.isEmpty()) {
    // With no tasks listed, the intersection below empties the in-flight set too.
    m_tasks.clear();
  } else {
    // The leading messages with the bodies read last time keep their items; only the rest is read (a new
    // message costs one, not the conversation).
    const qsizetype common = std::min(messages.size(), m_readMessages.size());
    // Compares the addresses of the bodies, not their contents. With 100 known messages and one
    // appended, kept is 100 and one is read; if the body at index 40 was replaced, kept is 40 and
    // everything from there is read again.
    qsizetype kept = 0;
    while (kept < common && &messages.at(kept).fields() == &m_readMessages.at(kept).fields()) ++kept;
    m_readItems.removeIf([kept](const auto& entry) { return entry.first >= kept; });
    for (qsizetype i = kept; i < messages.size(); ++i) {
      if (std::optional<AgentTaskCancelListItem> item =
              cancelListItemFromMessage(messages.at(i), conversationId, currentUserId)) {
        // The index is that of the message, not of the item, which lets removeIf cut at kept;
        // appending upwards keeps the cache in message order.
        m_readItems.append({i, std::move(*item)});
      }
    }
    m_readMessages = messages;
    // A copy, because runningCancelableTasks() moves items out of its argument and the cache must
    // survive for the next refresh.
    QList<AgentTaskCancelListItem> items;
    items.reserve(m_readItems.size());
    for (const auto& entry : std::as_const(m_readItems)) items.append(entry.second);
    m_tasks = runningCancelableTasks(std::move(items));
  }
  QSet<QString> listed;
  for (const AgentTaskCancelListItem& task : std::as_const(m_tasks)) listed.insert(task.taskId);
  m_inFlight.intersect(listed);
}

// The in-flight set covers the time between sending and the first message whose metadata says
// "cancelling".
bool AgentTaskCancelViewModel::isCancelling(const QString& taskId) const {
  if (m_inFlight.contains(taskId)) return true;
  for (const AgentTaskCancelListItem& task : m_tasks) {
    if (task.taskId == taskId) return task.isCancelling();
  }
  return false;
}

// A failure recorded here wins over the reason in the metadata, until cancel() clears it for
// another try.
std::optional<QString> AgentTaskCancelViewModel::cancelFailureReason(const QString& taskId) const {
  if (m_failures.contains(taskId)) return m_failures.value(taskId);
  for (const AgentTaskCancelListItem& task : m_tasks) {
    if (task.taskId == taskId) return task.cancelFailedReason;
  }
  return std::nullopt;
}

void AgentTaskCancelViewModel::cancel(const QString& taskId) {
  const auto it =
      std::find_if(m_tasks.cbegin(), m_tasks.cend(), [&](const auto& task) { return task.taskId == taskId; });
  if (it == m_tasks.cend() || isCancelling(taskId)) return;
  // Copied because a refresh, perhaps from a changed() handler, replaces m_tasks and invalidates
  // the iterator.
  const AgentTaskCancelListItem task = *it;
  // Marked before changed() is emitted, so listeners already see the task as cancelling and a
  // second call returns early.
  m_inFlight.insert(taskId);
  m_failures.remove(taskId);
  Q_EMIT changed();
  runDetached(sendCancel(task), QStringLiteral("agent task cancel"));
}

// The task is taken by value so that it lives in the coroutine frame across the await.
QCoro::Task<void> AgentTaskCancelViewModel::sendCancel(AgentTaskCancelListItem task) {
  AwaitGuard guard(this);
  AgentTaskCancelSendResult result;
  if (m_sender) {
    result = co_await m_sender(m_newClientActionId(), task.conversationId, task.taskId);
  }
  // The view model may be destroyed while the reply is awaited, so the guard is tested before any
  // member is touched again.
  if (!guard) co_return;
  guard->finishCancel(task.taskId, result);
}

// Success stores nothing: from here on the task counts as cancelling if its metadata says so. A
// blank failure message is replaced by the general text, so a recorded failure has something to
// show.
void AgentTaskCancelViewModel::finishCancel(const QString& taskId, const AgentTaskCancelSendResult& result) {
  m_inFlight.remove(taskId);
  if (!result.succeeded) {
    const QString message = result.failureMessage.value_or(QString()).trimmed();
    m_failures.insert(taskId, message.isEmpty() ? QStringLiteral("取消失败，请稍后重试。") : message);
  }
  Q_EMIT changed();
}

// The key is stored after all checks have passed, so an event that is rejected does not use it up.
bool AgentTaskCancelFeedbackGate::consume(const ChatRealtimeEventEnvelope& event, const QString& pageConversationId) {
  const std::optional<AgentTaskUpdatedEventData> data = event.agentTaskUpdated();
  const QString page = pageConversationId.trimmed();
  if (!data || page.isEmpty()) return false;
  const QString conversationId = data->conversationId.trimmed();
  const QString taskId = data->taskId.trimmed();
  if (conversationId.isEmpty() || taskId.isEmpty() || conversationId != page) return false;
  const ChatAgentTaskCancellation kind =
      classifyAgentTaskCancellation({data->cancelStatus, data->displayEventType, data->status, data->type});
  if (kind != ChatAgentTaskCancellation::cancelled) return false;
  const QString eventId = event.eventId().trimmed();
  // Event "e1" gives "event:e1"; without an id, task t1 in conversation c1 gives
  // "task:c1:t1:cancelled", so repeated events without an id count as one. The prefixes keep both
  // kinds apart.
  const QString key = !eventId.isEmpty() ? QString(QStringLiteral("event:") + eventId)
                                         : QString(QStringLiteral("task:") + conversationId + QLatin1Char(':') +
                                                   taskId + QStringLiteral(":cancelled"));
  if (m_used.contains(key)) return false;
  m_used.insert(key);
  return true;
}

}  // namespace tovan
