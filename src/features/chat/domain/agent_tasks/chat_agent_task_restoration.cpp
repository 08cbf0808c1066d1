/*
 * Repairs agent task placeholders after a restart and brings tasks up to date from history after a
 * disconnection. At start-up, sanitizeRestoredAgentTaskPlaceholders filters the stored snapshot
 * and reports the cancelled tasks. For history, a display goes through three calls in order:
 * planAgentTaskDisplayReplay maps it and finds its placeholder and time,
 * admitAgentTaskDisplayReplay checks it against the mutation generation and the progression, and
 * agentTaskDisplayReplaySteps lists the events to hand on. Planning and listing change no shared
 * state; admission does, so it belongs once to each planned replay.
 */
#include "features/chat/domain/agent_tasks/chat_agent_task_restoration.h"

#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_mutation_generation.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_progression.h"
#include "features/chat/domain/agent_tasks/chat_agent_terminal_barrier.h"
#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"
#include "features/chat/model/chat_agent_task_display.h"
#include "features/chat/model/chat_wire_words.h"

namespace tovan {

using namespace chat_metadata_keys;
using chat_message_fields::equalsNormalized;
using chat_message_fields::hasSenderType;
using chat_message_fields::hasStatus;
using chat_message_fields::isNonEmptyList;
using chat_message_fields::mapValue;
using chat_message_fields::valueOf;

namespace {

// 600 s in microseconds, the unit of microsSinceEpoch.
constexpr qint64 kStaleToolPlaceholderMicros = 600'000'000;

bool hasNormalizedText(const JsonObject& map, QLatin1StringView key, QLatin1StringView lowerCaseTarget) {
  const JsonValue& value = map.value(key);
  return value.isString() && equalsNormalized(value.toString(), lowerCaseTarget);
}

// Both the task status and the cancel status must say cancelled; one alone does not count, so such
// a message is neither dropped for cancellation nor listed.
bool isCancelledTaskMessage(const DmMessage& message, const std::optional<JsonObject>& agent) {
  return agent && hasSenderType(message, QLatin1StringView("agent")) &&
         hasNormalizedText(*agent, kTaskStatus, QLatin1StringView("cancelled")) &&
         hasNormalizedText(*agent, QLatin1StringView("cancel_status"), QLatin1StringView("cancelled"));
}

// A missing or unparsable activity time falls back to the creation time, so a damaged value still
// lets the placeholder age.
Instant lastActivity(const DmMessage& message, const JsonObject& agent) {
  const JsonValue& value = agent.value(kLastActiveAt);
  if (value.isString()) {
    if (const std::optional<Instant> parsed = Instant::tryParse(value.toString())) return *parsed;
  }
  return message.createdAt();
}

bool isStaleToolPlaceholder(const DmMessage& message, const std::optional<JsonObject>& agent, const Instant& now) {
  if (!agent || !hasSenderType(message, QLatin1StringView("agent")) || !hasStatus(message, chat_wire::kSending) ||
      !message.content().trimmed().isEmpty()) {
    return false;
  }
  if (!hasNormalizedText(*agent, kTaskStatus, QLatin1StringView("waiting")) &&
      !hasNormalizedText(*agent, kTaskStatus, QLatin1StringView("processing"))) {
    return false;
  }
  // Without tool traces this is an ordinary waiting placeholder, which is kept however old it is.
  if (!isNonEmptyList(valueOf(message.metadata(), kAgentToolTraces))) return false;
  // Strictly more than the limit: last active at 12:00:00, it is kept at 12:10:00 and dropped from
  // the next microsecond. An activity time in the future gives a negative difference and keeps it.
  return now.microsSinceEpoch() - lastActivity(message, *agent).microsSinceEpoch() > kStaleToolPlaceholderMicros;
}

}  // namespace

ChatAgentTaskSanitizeResult sanitizeRestoredAgentTaskPlaceholders(const FriendDmSnapshot& snapshot,
                                                                  const Instant& now) {
  ChatAgentTaskSanitizeResult result{snapshot, {}};
  FriendDmSnapshot::MessagesByConversation kept;
  bool dropped = false;
  const FriendDmSnapshot::MessagesByConversation& conversations = snapshot.messagesByConversation();
  // In conversation order, so the cancelled tasks come out the same way every time.
  for (const QString& conversationId : snapshot.messageConversationIds()) {
    QList<DmMessage> messages;
    for (const DmMessage& message : conversations.value(conversationId)) {
      const std::optional<JsonObject> agent = agentMetadataFromMessageMetadata(message.metadata());
      const bool cancelled = isCancelledTaskMessage(message, agent);
      if (cancelled) {
        // Listed whether or not the message is dropped: a cancelled answer with partial text stays
        // visible, yet its task must still be closed to late events. A key lacking either id names
        // no task and is left out.
        const ChatAgentTaskKey key{message.conversationId().trimmed(),
                                   agentTaskIdFromAgentMetadata(*agent).value_or(QString())};
        if (!key.conversationId.isEmpty() && !key.taskId.isEmpty() && !result.cancelledTasks.contains(key)) {
          result.cancelledTasks.append(key);
        }
      }
      // Process-event messages survive a cancellation even without text, as they record a step of
      // the task rather than hold the place of its answer.
      const bool drop = (cancelled && message.content().trimmed().isEmpty() && !isAgentProcessEventMessage(message)) ||
                        isStaleToolPlaceholder(message, agent, now);
      if (drop) {
        dropped = true;
      } else {
        messages.append(message);
      }
    }
    // Unaffected conversations are collected as well, because this map replaces the whole of the
    // old one.
    if (!messages.isEmpty()) kept.insert(conversationId, messages);
  }
  if (dropped) {
    result.snapshot = snapshot.copyWith({.messagesByConversation = std::move(kept), .updatedAt = now.toUtc()});
  }
  return result;
}

std::optional<ChatAgentTaskDisplayReplay> planAgentTaskDisplayReplay(const ChatAgentTaskDisplay& display,
                                                                     const QString& conversationId,
                                                                     const QList<DmMessage>& conversationMessages,
                                                                     const Instant& fallbackTime) {
  std::optional<ChatRestoredAgentEvents> events = ChatAgentTaskDisplayMapper::mapDisplay(display, conversationId);
  if (!events) return std::nullopt;
  ChatAgentTaskDisplayReplay replay;
  replay.key = {events->taskEvent.conversationId, events->taskEvent.taskId};
  // Searches by the mapped task id, so the placeholder and the replayed events belong to the same
  // task.
  replay.placeholder = findAgentTaskMessage(conversationMessages, replay.key.taskId);
  replay.occurredAt = fallbackTime;
  if (replay.placeholder) {
    replay.occurredAt = replay.placeholder->createdAt();
  } else if (const std::optional<QString>& sourceId = events->taskEvent.sourceMessageId; sourceId) {
    for (const DmMessage& message : conversationMessages) {
      // If the source message is not among those given, the fallback time set above stands.
      if (message.messageId() == *sourceId) {
        replay.occurredAt = message.createdAt();
        break;
      }
    }
  }
  // Refreshing needs a failure on both sides and a placeholder without a server id. If the display
  // says "completed" instead, the flag stays false and the replay takes the normal, seeded path.
  if (replay.placeholder && hasSenderType(*replay.placeholder, QLatin1StringView("agent")) &&
      !chat_message_fields::serverId(*replay.placeholder)) {
    const std::optional<JsonObject> agent = agentMetadataFromMessageMetadata(replay.placeholder->metadata());
    replay.refreshesFailedPlaceholder = agent && hasNormalizedText(*agent, kTaskStatus, QLatin1StringView("failed")) &&
                                        events->taskEvent.status == QLatin1StringView("failed");
  }
  // Moved last, since the key, the source message id and the status are read from the events
  // above.
  replay.events = std::move(*events);
  return replay;
}

bool admitAgentTaskDisplayReplay(const ChatAgentTaskDisplayReplay& replay,
                                 const ChatAgentTaskMutationGenerationToken& token,
                                 ChatAgentTaskMutationGeneration& mutations, ChatAgentTaskProgression& progression,
                                 ChatAgentTerminalBarrier& barrier) {
  const ChatAgentTaskKey& key = replay.key;
  if (replay.refreshesFailedPlaceholder) {
    // Checked before anything is forgotten, so a refused replay leaves the barrier and the
    // progression untouched.
    if (mutations.hasMutationSince(key.conversationId, key.taskId, token)) return false;
    barrier.clearTask(key.conversationId, key.taskId);
    progression.remove(key);
  }
  // Seeding with the failed placeholder would make the task terminal again, and acceptRestoration
  // would then refuse the replay. Unseeded, the task was just removed, so it starts anew at
  // waiting and is accepted.
  progression.seedFromPlaceholder(replay.refreshesFailedPlaceholder ? std::nullopt : replay.placeholder);
  return progression.acceptRestoration(replay.events.displaySequence, key).accepted;
}

QList<ChatAgentTaskReplayStep> agentTaskDisplayReplaySteps(const ChatAgentTaskDisplayReplay& replay) {
  QList<ChatAgentTaskReplayStep> steps;
  const ChatRestoredAgentEvents& events = replay.events;
  if (!replay.placeholder) {
    if (events.processingEvent) {
      steps.append(*events.processingEvent);
    } else if (events.replyDelta) {
      // The task event then appears twice, before the delta to create the placeholder and after it
      // to apply the outcome. With neither a processing event nor a delta, the single task event
      // below is enough.
      steps.append(events.taskEvent);
    }
  }
  if (events.replyDelta) steps.append(*events.replyDelta);
  steps.append(events.taskEvent);
  return steps;
}

}  // namespace tovan
