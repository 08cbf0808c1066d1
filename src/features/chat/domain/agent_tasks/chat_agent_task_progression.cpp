/*
 * Decides whether a report, an answer delta or a history replay may still change an agent task,
 * and which phase the task holds afterwards. A report's words become a phase in phaseFrom, which
 * acceptTask compares with the stored TaskState. The sequences recorded by acceptAnswerEvidence
 * and acceptRestoration are copied into the queue barrier when acceptTask re-queues a task, so
 * later calls can tell old evidence from new. Seeding from a placeholder has to come before the
 * event it guards against, because an untracked task accepts whatever arrives first.
 */
#include "features/chat/domain/agent_tasks/chat_agent_task_progression.h"

#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"
#include "features/chat/model/dm_message.h"

namespace tovan {

using namespace chat_metadata_keys;
using chat_message_fields::equalsNormalized;
using chat_message_fields::mapValue;
using chat_message_fields::nonBlankTrimmedString;
using chat_message_fields::normalized;

namespace {

QString normalizedOrEmpty(const std::optional<QString>& text) { return text ? normalized(*text) : QString(); }

bool hasNormalized(const std::optional<QString>& text, QLatin1StringView lowerCaseTarget) {
  return text && equalsNormalized(*text, lowerCaseTarget);
}

bool isTerminalWord(const QString& word) {
  return word == QLatin1StringView("completed") || word == QLatin1StringView("failed") ||
         word == QLatin1StringView("cancelled");
}

}  // namespace

// queueBarrierAt is what marks the barrier as standing; the two sequences mean something only
// beside it, so all three are reset together.
void ChatAgentTaskProgression::TaskState::clearBarrier() {
  queueBarrierAt.reset();
  barrierAnswerSequence.reset();
  barrierRestorationSequence.reset();
}

ChatAgentTaskPhase ChatAgentTaskProgression::phaseFrom(const ChatAgentTaskProgressionInput& input) {
  const QString status = normalizedOrEmpty(input.status);
  const QString type = normalizedOrEmpty(input.type);
  // A terminal type outranks the status: type "failed" with status "processing" ends the task,
  // while type "queued" leaves the decision to the status.
  const QString terminalWord = isTerminalWord(type) ? type : status;
  // A completion that names its result message is not the end yet, as that message is still
  // awaited. "completed" with id "m1" gives awaitingFinal; with a blank id it gives terminal.
  if (terminalWord == QLatin1StringView("completed") && input.resultMessageId &&
      !input.resultMessageId->trimmed().isEmpty()) {
    return ChatAgentTaskPhase::awaitingFinal;
  }
  if (isTerminalWord(terminalWord)) return ChatAgentTaskPhase::terminal;
  // From here the first match wins, so the order is the precedence: the display event beats type
  // and status. Status "processing" with display event "agent_queue.queued" is queued, and so is
  // status "processing" with type "queued".
  const QString displayEvent = normalizedOrEmpty(input.displayEventType);
  if (displayEvent == QLatin1StringView("task.dispatch.started")) return ChatAgentTaskPhase::processing;
  if (displayEvent == QLatin1StringView("agent_queue.queued")) return ChatAgentTaskPhase::queued;
  if (type == QLatin1StringView("queued")) return ChatAgentTaskPhase::queued;
  if (status == QLatin1StringView("processing")) return ChatAgentTaskPhase::processing;
  if (type == QLatin1StringView("processing")) return ChatAgentTaskPhase::processing;
  if (status == QLatin1StringView("queued")) return ChatAgentTaskPhase::queued;
  return ChatAgentTaskPhase::waiting;
}

ChatAgentTaskProgressionDecision ChatAgentTaskProgression::acceptTask(const ChatAgentTaskProgressionInput& input) {
  const ChatAgentTaskPhase phase = phaseFrom(input);
  TaskState* state = m_store.touch(input.key);
  if (!state) {
    m_store.put(input.key, TaskState{.phase = phase});
    return {true, phase};
  }

  // Behind a barrier a plain "processing" report may be a late one from before the re-queue, so
  // only a dispatch start strictly later than the barrier lifts it. A repeated queued report
  // passes on to the comparison below and leaves the barrier standing.
  if (state->queueBarrierAt && phase == ChatAgentTaskPhase::processing) {
    if (hasNormalized(input.displayEventType, QLatin1StringView("task.dispatch.started")) &&
        input.occurredAt.isAfter(*state->queueBarrierAt)) {
      state->phase = ChatAgentTaskPhase::processing;
      state->clearBarrier();
      return {true, ChatAgentTaskPhase::processing};
    }
    return {false, state->phase};
  }

  // Relies on the enum values being declared in lifecycle order. An equal phase is accepted too,
  // so a repeated report can still bring new payload fields.
  if (phase >= state->phase) {
    state->phase = phase;
    if (phase == ChatAgentTaskPhase::awaitingFinal || phase == ChatAgentTaskPhase::terminal) state->clearBarrier();
    return {true, phase};
  }

  // The one permitted step back needs all four conditions; a queued report without the
  // provider-busy reason is taken as stale and rejected.
  const bool providerBusyRollback = state->phase == ChatAgentTaskPhase::processing &&
                                    phase == ChatAgentTaskPhase::queued &&
                                    hasNormalized(input.displayEventType, QLatin1StringView("agent_queue.queued")) &&
                                    hasNormalized(input.reason, QLatin1StringView("provider_channel_busy"));
  if (!providerBusyRollback) return {false, state->phase};
  state->phase = ChatAgentTaskPhase::queued;
  state->queueBarrierAt = input.occurredAt;
  // Freezes what had been seen at the re-queue. If the last answer sequence was 7, a delta 7
  // leaves the task queued and a delta 8 resumes it; if there was none, the first delta resumes
  // it.
  state->barrierAnswerSequence = state->lastAnswerSequence;
  state->barrierRestorationSequence = state->lastRestorationSequence;
  return {true, ChatAgentTaskPhase::queued};
}

ChatAgentTaskProgressionDecision ChatAgentTaskProgression::acceptAnswerEvidence(const ChatAgentTaskKey& key,
                                                                                qint64 sequence) {
  TaskState* state = m_store.touch(key);
  if (!state) {
    m_store.put(key, TaskState{.phase = ChatAgentTaskPhase::processing, .lastAnswerSequence = sequence});
    return {true, ChatAgentTaskPhase::processing};
  }
  // A task that awaits its final message or has ended takes no more answer text, whatever the
  // sequence.
  if (state->phase == ChatAgentTaskPhase::awaitingFinal || state->phase == ChatAgentTaskPhase::terminal) {
    return {false, state->phase};
  }
  if (state->queueBarrierAt) {
    // A delta from before the rollback: accepted, but it neither moves the phase nor counts as newer evidence.
    if (state->barrierAnswerSequence && *state->barrierAnswerSequence >= sequence) return {true, state->phase};
    state->phase = ChatAgentTaskPhase::processing;
    state->clearBarrier();
  } else if (state->phase == ChatAgentTaskPhase::waiting || state->phase == ChatAgentTaskPhase::queued) {
    state->phase = ChatAgentTaskPhase::processing;
  }
  // Keeps the highest sequence, since deltas may arrive out of order: a late 5 after 7 leaves 7,
  // and the next barrier is then set at 7.
  if (!state->lastAnswerSequence || *state->lastAnswerSequence < sequence) state->lastAnswerSequence = sequence;
  return {true, state->phase};
}

ChatAgentTaskProgressionDecision ChatAgentTaskProgression::acceptRestoration(qint64 sequence,
                                                                             const ChatAgentTaskKey& key) {
  TaskState* state = m_store.touch(key);
  if (!state) {
    // Starts at waiting, the default phase, so that the replayed events that follow can still move
    // the task forward.
    m_store.put(key, TaskState{.phase = ChatAgentTaskPhase::waiting, .lastRestorationSequence = sequence});
    return {true, ChatAgentTaskPhase::waiting};
  }
  if (state->phase == ChatAgentTaskPhase::awaitingFinal || state->phase == ChatAgentTaskPhase::terminal) {
    return {false, state->phase};
  }
  if (state->queueBarrierAt) {
    // The entry was already replayed before the re-queue. A newer one lifts the barrier but leaves
    // the phase as it is, so the replayed reports decide where the task goes.
    if (state->barrierRestorationSequence && *state->barrierRestorationSequence >= sequence) {
      return {false, state->phase};
    }
    state->clearBarrier();
  }
  // Each display sequence is admitted once per tracked task: after 4, another 4 or a 3 is rejected
  // and a 5 accepted.
  if (!state->lastRestorationSequence || *state->lastRestorationSequence < sequence) {
    state->lastRestorationSequence = sequence;
    return {true, state->phase};
  }
  return {false, state->phase};
}

ChatAgentTaskProgressionDecision ChatAgentTaskProgression::markTerminal(const ChatAgentTaskKey& key) {
  TaskState* state = m_store.touch(key);
  if (!state) {
    m_store.put(key, TaskState{.phase = ChatAgentTaskPhase::terminal});
  } else {
    state->phase = ChatAgentTaskPhase::terminal;
    state->clearBarrier();
  }
  return {true, ChatAgentTaskPhase::terminal};
}

void ChatAgentTaskProgression::seedFromPlaceholder(const std::optional<DmMessage>& placeholder) {
  if (!placeholder) return;
  const QString conversationId = placeholder->conversationId().trimmed();
  const std::optional<JsonObject> agent = mapValue(placeholder->metadata(), kAgent);
  if (!agent || conversationId.isEmpty()) return;
  const std::optional<QString> taskId = nonBlankTrimmedString(agent->value(kTaskId));
  const std::optional<QString> status = nonBlankTrimmedString(agent->value(kTaskStatus));
  if (!taskId || !status) return;
  const ChatAgentTaskKey key{conversationId, *taskId};
  const QString lowerStatus = status->toLower();
  // Must precede acceptTask: with a result message id still in the metadata, a completed status
  // would only give awaitingFinal, although the server id shows that the final message is there.
  if (chat_message_fields::serverId(*placeholder) && lowerStatus == QLatin1StringView("completed")) {
    markTerminal(key);
    return;
  }
  std::optional<Instant> lastActiveAt;
  if (const std::optional<QString> text = nonBlankTrimmedString(agent->value(kLastActiveAt))) {
    lastActiveAt = Instant::tryParse(*text);
  }
  // Carries no type, display event or reason, so seeding can neither lift a queue barrier nor
  // cause a provider-busy re-queue.
  acceptTask({.key = key,
              .status = lowerStatus,
              .occurredAt = lastActiveAt.value_or(placeholder->createdAt()),
              .resultMessageId = nonBlankTrimmedString(agent->value(kResultMessageId))});
}

std::optional<ChatAgentTaskPhase> ChatAgentTaskProgression::phaseOf(const ChatAgentTaskKey& key) const {
  // Peeks rather than touches, so asking for a phase does not alter which task is evicted next.
  const TaskState* state = m_store.peek(key);
  if (!state) return std::nullopt;
  return state->phase;
}

}  // namespace tovan
