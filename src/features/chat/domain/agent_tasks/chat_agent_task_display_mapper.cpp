/*
 * Rebuilds the events of an agent task from its stored display. The mapping checks ownership and
 * status, reads three texts from the snapshot, asks the cancellation classifier, settles on one
 * update type, and then feeds extended copies of the snapshot to the payloads' own JSON readers.
 * Any step that fails ends in none, so a caller gets a complete set or nothing. No state is kept
 * between calls.
 */
#include "features/chat/domain/agent_tasks/chat_agent_task_display_mapper.h"

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_cancellation.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/model/chat_agent_task_display.h"

namespace tovan {

using chat_message_fields::nonBlankTrimmed;

namespace {

const QLatin1StringView kEventType("event_type");
const QLatin1StringView kReplyDeltaEvent("agent_reply.delta");

// The match is exact and case-sensitive, unlike the cancellation words, which are lower-cased
// first. An event that is not in the table gives none, and mapDisplay then drops the display
// unless a cancellation or the reply delta event settles the matter.
std::optional<QString> updateTypeOfEvent(const QString& eventType) {
  static const std::pair<const char*, const char*> kTable[] = {
      {"agent_task.cancelling", "cancelling"},
      {"agent_task.cancelled", "cancelled"},
      {"agent_task.cancel_failed", "cancel_failed"},
      {"agent_queue.queued", "queued"},
      {"agent_question.created", "guided_question"},
      {"agent_question.answered", "guided_answered"},
      {"agent_task.followup_appended", "followup_appended"},
      {"agent_tool_approval.requested", "tool_approval_requested"},
      {"agent_tool_approval.resolved", "tool_approval_resolved"},
      {"agent_tool_approval.expired", "tool_approval_expired"},
      {"agent_task.interrupted", "interrupted"},
      {"agent_task.dispatch_failed", "failed"},
  };
  for (const auto& [event, type] : kTable) {
    if (eventType == QLatin1StringView(event)) return QString::fromLatin1(type);
  }
  return std::nullopt;
}

// The text under the key, trimmed; none when absent or null; false when it is anything but a text.
bool readOptionalText(const JsonObject& map, QLatin1StringView key, std::optional<QString>& out) {
  const JsonValue& value = map.value(key);
  if (value.isAbsent()) return true;
  // The result reports a wrong type, not a missing key: mapDisplay gives up the whole display on a
  // number or map here, while an absent key leaves the output unset and passes.
  if (!value.isString()) return false;
  out = value.toString().trimmed();
  return true;
}

JsonValue textOrNull(const std::optional<QString>& text) { return text ? JsonValue(*text) : JsonValue(nullptr); }

}  // namespace

std::optional<ChatRestoredAgentEvents> ChatAgentTaskDisplayMapper::mapDisplay(const ChatAgentTaskDisplay& display,
                                                                              const QString& conversationId) {
  const QString taskId = display.taskId.trimmed();
  const QString pageConversationId = conversationId.trimmed();
  // A display without a conversation id is taken to belong to the page. For page "c1", " c1 "
  // passes and "c2" is rejected below.
  const QString displayConversationId = nonBlankTrimmed(display.conversationId).value_or(pageConversationId);
  const QString status = chat_message_fields::normalized(display.status);
  if (taskId.isEmpty() || pageConversationId.isEmpty() || displayConversationId != pageConversationId) {
    return std::nullopt;
  }
  if (status != QLatin1StringView("waiting") && status != QLatin1StringView("processing") &&
      status != QLatin1StringView("failed")) {
    return std::nullopt;
  }

  // From here on a missing snapshot looks like an empty one, so the plain waiting test below asks
  // the display itself. A waiting display with an empty snapshot map is not plain and, with no
  // cancellation, is dropped.
  const JsonObject snapshot = display.displaySnapshot.value_or(JsonObject());
  std::optional<QString> snapshotType;
  std::optional<QString> cancelStatus;
  std::optional<QString> eventType;
  if (!readOptionalText(snapshot, QLatin1StringView("type"), snapshotType) ||
      !readOptionalText(snapshot, QLatin1StringView("cancel_status"), cancelStatus) ||
      !readOptionalText(snapshot, kEventType, eventType)) {
    return std::nullopt;
  }
  // A blank event type has to count as absent, or a failure carrying one would not be recognized
  // as plain.
  if (eventType && eventType->isEmpty()) eventType.reset();

  const ChatAgentTaskCancellation cancellation = classifyAgentTaskCancellation(
      {.cancelStatus = cancelStatus, .displayEventType = eventType, .status = status, .type = snapshotType});
  const bool plainWaiting = status == QLatin1StringView("waiting") && !display.displaySnapshot;
  const bool plainFailed = status == QLatin1StringView("failed") && !eventType;
  if (!eventType && cancellation == ChatAgentTaskCancellation::none && !plainWaiting && !plainFailed) {
    return std::nullopt;
  }

  // A cancellation outranks the answer delta: "agent_reply.delta" with a cancel status of "failed"
  // becomes "cancel_failed" and replays no delta.
  const bool replyDelta = cancellation == ChatAgentTaskCancellation::none && eventType == kReplyDeltaEvent;
  std::optional<QString> updateType;
  // Cancellation is tested first because the plain cases can hold at the same time. A "failed"
  // display without event type but with cancel status "cancelled" must become "cancelled", not
  // "failed".
  if (cancellation == ChatAgentTaskCancellation::cancelFailed) {
    updateType = QStringLiteral("cancel_failed");
  } else if (cancellation == ChatAgentTaskCancellation::cancelled) {
    updateType = QStringLiteral("cancelled");
  } else if (plainWaiting) {
    updateType = QStringLiteral("waiting");
  } else if (plainFailed) {
    updateType = QStringLiteral("failed");
  } else if (eventType) {
    updateType = updateTypeOfEvent(*eventType);
  }
  // Guarantees that the update type is set wherever it is dereferenced below; only a delta may go
  // on without one.
  if (!replyDelta && !updateType) return std::nullopt;

  // Each payload starts from a copy of this map, so they agree on the task, conversation and
  // source message.
  JsonObject base = snapshot;
  base.insert(QStringLiteral("task_id"), taskId);
  base.insert(QStringLiteral("conversation_id"), displayConversationId);
  base.insert(QStringLiteral("source_message_id"), textOrNull(nonBlankTrimmed(display.sourceMessageId)));

  // The readers may throw at the second or third payload, after the task event has been built.
  // Both catches discard the partial set.
  try {
    ChatRestoredAgentEvents events;
    events.displaySequence = display.displaySequence;

    JsonObject task = base;
    task.insert(QStringLiteral("status"), status);
    // A delta has no update type of its own, so its task event reports the bare status, such as
    // "processing"; the answer text travels in the separate delta event.
    task.insert(QStringLiteral("type"), replyDelta ? status : *updateType);
    task.insert(QStringLiteral("display_event_type"), textOrNull(eventType));
    events.taskEvent = AgentTaskUpdatedEventData::fromJson(task);

    if (replyDelta) {
      JsonObject delta = base;
      delta.insert(QStringLiteral("sequence"), display.displaySequence);
      events.replyDelta = AgentReplyDeltaEventData::fromJson(delta);
    }
    // A failed cancellation on a failed task gets the synthetic report too; only a completed
    // cancellation does without it.
    if (status == QLatin1StringView("failed") && cancellation != ChatAgentTaskCancellation::cancelled) {
      JsonObject processing = base;
      processing.insert(QStringLiteral("status"), QStringLiteral("processing"));
      processing.insert(QStringLiteral("type"), QStringLiteral("processing"));
      processing.insert(QStringLiteral("display_event_type"), textOrNull(eventType));
      events.processingEvent = AgentTaskUpdatedEventData::fromJson(processing);
    }
    return events;
  } catch (const TypeError&) {
    return std::nullopt;
  } catch (const FormatException&) {
    return std::nullopt;
  }
}

}  // namespace tovan
