/*
 * Finds the messages that stand for agent tasks in a conversation's list, and derives the ids,
 * texts and revision strings used when they are updated. The link is the task id in the metadata's
 * agent map, compared in trimmed form. Process events carry a task id in the same place, so the
 * placeholder searches filter them out and the process event search selects them. Nothing here
 * changes a message or keeps state; results are copies.
 */
#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"

#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"

namespace tovan {

using namespace chat_metadata_keys;
using chat_message_fields::hasSenderType;
using chat_message_fields::mapValue;
using chat_message_fields::nonBlankTrimmed;
using chat_message_fields::nonBlankTrimmedString;

namespace {

// Limited to ASCII on purpose of the id format: a letter such as "é" is not accepted, which
// QChar's own letter test would let through.
bool isSafeIdCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
}

// Each run of other characters becomes one dash: " req:/42 " gives "req-42". The result is never
// empty, since a blank id gives "unknown" and "::" gives "-". It cannot be turned back into the
// id.
QString safeIdPart(QStringView id) {
  const QStringView trimmed = id.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("unknown");
  QString result;
  result.reserve(trimmed.size());
  bool inRun = false;
  for (const QChar c : trimmed) {
    if (isSafeIdCharacter(c)) {
      result += c;
      inRun = false;
    } else if (!inRun) {
      result += QLatin1Char('-');
      inRun = true;
    }
  }
  return result;
}

// Cheap checks first: most messages of a conversation are not the agent's.
bool isAgentTaskMessageOf(const DmMessage& message, QStringView trimmedTaskId) {
  // Without the second test, a process event of the same task could be returned as its
  // placeholder.
  if (!hasSenderType(message, QLatin1StringView("agent")) || isAgentProcessEventMessage(message)) return false;
  const std::optional<QString> taskId = agentTaskIdFromMetadata(message.metadata());
  // The stored id is trimmed by its reader; the caller has to trim the other side, or a padded id
  // would never match.
  return taskId && *taskId == trimmedTaskId;
}

}  // namespace

// Depends on the task id alone, so the id can be computed again at any time to address the same
// placeholder: " t1 " and "t1" both give "agent-task:t1".
QString agentTaskPlaceholderClientMessageId(QStringView taskId) {
  return QLatin1StringView("agent-task:") + taskId.trimmed();
}

// Task "t1" with request "req:7" gives "agent-event:t1:tool-approval:req-7". Only the request part
// has its characters replaced; the task id is just trimmed.
QString agentToolApprovalEventClientMessageId(QStringView taskId, QStringView approvalRequestId) {
  return QLatin1StringView("agent-event:") + taskId.trimmed() + QLatin1StringView(":tool-approval:") +
         safeIdPart(approvalRequestId);
}

std::optional<JsonObject> agentMetadataFromMessageMetadata(const std::optional<JsonObject>& metadata) {
  return mapValue(metadata, kAgent);
}

std::optional<QString> agentTaskIdFromAgentMetadata(const JsonObject& agent) {
  return nonBlankTrimmedString(agent.value(kTaskId));
}

std::optional<QString> agentTaskIdFromMetadata(const std::optional<JsonObject>& metadata) {
  const JsonValue& agent = chat_message_fields::valueOf(metadata, kAgent);
  if (!agent.isObject()) return std::nullopt;
  return agentTaskIdFromAgentMetadata(agent.toObject());
}

std::optional<DmMessage> findAgentTaskMessage(const QList<DmMessage>& messages, QStringView taskId) {
  const QStringView trimmed = taskId.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // The first match in list order wins, so the order of the list matters if several messages carry
  // the same task id.
  for (const DmMessage& message : messages) {
    if (isAgentTaskMessageOf(message, trimmed)) return message;
  }
  return std::nullopt;
}

std::optional<DmMessage> findAgentTaskMessageByResultMessageId(const QList<DmMessage>& messages,
                                                               QStringView resultMessageId) {
  const QStringView trimmed = resultMessageId.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  for (const DmMessage& message : messages) {
    if (!hasSenderType(message, QLatin1StringView("agent")) || isAgentProcessEventMessage(message)) continue;
    const JsonValue& agent = chat_message_fields::valueOf(message.metadata(), kAgent);
    if (!agent.isObject()) continue;
    // This is the result id stored in the agent map, not the message's own id, so the search leads
    // from a result message to the task message that refers to it.
    const std::optional<QString> resultId = nonBlankTrimmedString(agent.toObject().value(kResultMessageId));
    if (resultId && *resultId == trimmed) return message;
  }
  return std::nullopt;
}

// Returns every match in list order. The sender is not checked here, unlike in the placeholder
// searches.
QList<DmMessage> findAgentProcessEventMessages(const QList<DmMessage>& messages, QStringView taskId) {
  QList<DmMessage> found;
  const QStringView trimmed = taskId.trimmed();
  if (trimmed.isEmpty()) return found;
  for (const DmMessage& message : messages) {
    if (!isAgentProcessEventMessage(message)) continue;
    const std::optional<QString> messageTaskId = agentTaskIdFromMetadata(message.metadata());
    if (messageTaskId && *messageTaskId == trimmed) found.append(message);
  }
  return found;
}

bool isAgentTaskCancelled(const QList<DmMessage>& messages, QStringView taskId) {
  const std::optional<DmMessage> placeholder = findAgentTaskMessage(messages, taskId);
  if (!placeholder) return false;
  const std::optional<JsonObject> agent = agentMetadataFromMessageMetadata(placeholder->metadata());
  if (!agent) return false;
  const QLatin1StringView cancelled("cancelled");
  const JsonValue& cancelStatus = agent->value(QLatin1StringView("cancel_status"));
  const JsonValue& taskStatus = agent->value(kTaskStatus);
  // Both fields must be exactly "cancelled", without trimming or lower-casing, so "canceled" does
  // not count here although classifyAgentTaskCancellation accepts it. Whoever writes this metadata
  // has to use the one spelling. A cancel status of "failed" gives false.
  return agentTaskIdFromAgentMetadata(*agent) == taskId.trimmed().toString() && cancelStatus.isString() &&
         cancelStatus.toString() == cancelled && taskStatus.isString() && taskStatus.toString() == cancelled;
}

// Only a status of unfinished work is taken over: a stored " Queued " gives "queued", while
// "completed", a missing map or no placeholder gives the fallback, which is returned unchecked.
QString activeAgentTaskStatus(const std::optional<DmMessage>& placeholder, QLatin1StringView fallback) {
  if (placeholder) {
    if (const std::optional<JsonObject> agent = agentMetadataFromMessageMetadata(placeholder->metadata())) {
      if (const std::optional<QString> status = nonBlankTrimmedString(agent->value(kTaskStatus))) {
        const QString lower = status->toLower();
        if (lower == QLatin1StringView("waiting") || lower == QLatin1StringView("queued") ||
            lower == QLatin1StringView("processing")) {
          return lower;
        }
      }
    }
  }
  return fallback;
}

std::optional<QString> firstNonBlank(std::initializer_list<std::optional<QString>> texts) {
  for (const std::optional<QString>& text : texts) {
    if (std::optional<QString> trimmed = nonBlankTrimmed(text)) return trimmed;
  }
  return std::nullopt;
}

QString nextAgentAnswerContent(const std::optional<QString>& accumulatedText, const std::optional<QString>& deltaText,
                               const std::optional<QString>& existingContent) {
  // Accumulated text replaces what is there; a delta only extends it. With "Hel" stored, a delta
  // "lo" gives "Hello", but an accumulated "Hello there" wins over both. The delta is not trimmed,
  // because its leading space may separate two words.
  if (std::optional<QString> accumulated = nonBlankTrimmed(accumulatedText)) return *accumulated;
  const QString delta = deltaText.value_or(QString());
  const QString existing = existingContent.value_or(QString());
  if (delta.isEmpty()) return existing;
  if (existing.isEmpty()) return delta;
  return existing + delta;
}

QString agentAnswerLiveRevision(qint64 sequence) { return QLatin1StringView("answer|") + QString::number(sequence); }

// Converted to UTC first, so that the same instant gives the same revision whatever offset it came
// with.
QString agentPhaseLiveRevision(ChatAgentTaskPhase phase, const Instant& occurredAt) {
  return chatAgentTaskPhaseName(phase) + QLatin1Char('|') + occurredAt.toUtc().toIso8601();
}

QList<DmMessage> withoutAgentTaskPlaceholder(const QList<DmMessage>& messages, const DmMessage& placeholder) {
  QList<DmMessage> kept;
  kept.reserve(messages.size());
  for (const DmMessage& message : messages) {
    if (message.clientMessageId() == placeholder.clientMessageId()) continue;
    // The first test is needed because two missing ids compare equal: without it, a placeholder
    // that has no message id yet would also remove every other message lacking one.
    if (placeholder.messageId() && message.messageId() == placeholder.messageId()) continue;
    kept.append(message);
  }
  return kept;
}

}  // namespace tovan
