/*
 * Turns streamed reply deltas and task updates into the messages that show an agent task in its
 * conversation. Each function takes the event and the message held so far, merges the event into
 * that message's metadata through agentTaskMetadata, and returns a new message that the caller has
 * to store. The functions that may create a message assemble it field by field in agentMessage;
 * those that finish or resolve one copy the existing message and change a few fields. No state is
 * kept between calls: whatever must survive to the next event travels in the message itself.
 */
#include "features/chat/domain/agent_tasks/chat_agent_task_placeholder_builder.h"

#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_metadata.h"
#include "features/chat/domain/agent_tasks/tool_call_trace_reducer.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"
#include "features/chat/model/chat_wire_words.h"
#include "features/chat/model/events/agent_reply_delta_event_data.h"
#include "features/chat/model/events/agent_task_updated_event_data.h"

namespace tovan {

using namespace chat_metadata_keys;

namespace {

const QLatin1StringView kSending = chat_wire::kSending;
// Two vocabularies meet here: kSending and kSent are statuses of the message, while kProcessing is
// a status of the task and goes into the agent map.
const QLatin1StringView kSent("sent");
const QLatin1StringView kProcessing("processing");

struct SenderIdentity {
  std::optional<QString> senderUserId;
  std::optional<QString> displayName;
  std::optional<QString> remark;
  QString avatarUrl;
};

// Used alone for deltas, from which no sender is taken: a placeholder first created by a delta has
// an empty identity until a task update fills it.
SenderIdentity keptIdentity(const std::optional<DmMessage>& current) {
  if (!current) return {};
  return {current->senderUserId(), current->displayName(), current->remark(), current->avatarUrl()};
}

// Held values win and the update only fills gaps: a held name "Nova" stays when the event says
// "Vega", and a blank one becomes "Vega". The agent map in the metadata works the other way round
// and takes the event's value, so the two names can differ.
SenderIdentity identityFromUpdate(const std::optional<DmMessage>& current, const AgentTaskUpdatedEventData& update) {
  const SenderIdentity kept = keptIdentity(current);
  const std::optional<AgentTaskEventAgent>& agent = update.agent;
  return {firstNonBlank({kept.senderUserId, update.userId}),
          firstNonBlank({kept.displayName, agent ? agent->displayName : std::nullopt}),
          firstNonBlank({kept.remark, agent ? agent->remark : std::nullopt}),
          firstNonBlank({kept.avatarUrl, agent ? std::optional(agent->avatarUrl) : std::nullopt}).value_or(QString())};
}

// The fields in which the builders differ; agentMessage sets the remaining ones the same way for
// all of them.
struct AgentMessageParts {
  QString conversationId;
  QString clientMessageId;
  SenderIdentity identity;
  std::optional<QString> agentReplyType;
  QString content;
  QString status;
  Instant createdAt;
  JsonObject metadata;
};

// An agent text message; the server id and attachments are kept from the current message, the sequence and
// failure code are not carried over.
DmMessage agentMessage(const std::optional<DmMessage>& current, AgentMessageParts parts) {
  return DmMessage(DmMessage::Fields{
      .conversationId = std::move(parts.conversationId),
      .messageId = current ? current->messageId() : std::nullopt,
      .clientMessageId = std::move(parts.clientMessageId),
      .conversationSeq = std::nullopt,
      .senderType = QString(chat_wire::kSenderAgent),
      .senderUserId = std::move(parts.identity.senderUserId),
      .agentReplyType = std::move(parts.agentReplyType),
      .displayName = std::move(parts.identity.displayName),
      .remark = std::move(parts.identity.remark),
      .avatarUrl = std::move(parts.identity.avatarUrl),
      .content = std::move(parts.content),
      .contentType = QString(chat_wire::kContentText),
      .status = std::move(parts.status),
      .createdAt = parts.createdAt,
      .failedReasonCode = std::nullopt,
      .metadata = std::move(parts.metadata),
      .attachments = current ? current->attachments() : QList<MessageAttachmentRef>(),
  });
}

// A held message keeps its client id, so the rebuilt one can take its place; the id is derived
// only for a new placeholder, as "agent-task:42" for task 42.
QString placeholderClientId(const std::optional<DmMessage>& placeholder, const QString& taskId) {
  return placeholder ? placeholder->clientMessageId() : agentTaskPlaceholderClientMessageId(taskId);
}

// Never empty: a missing or blank reply type becomes "text".
std::optional<QString> keptReplyType(const std::optional<DmMessage>& current) {
  return firstNonBlank({current ? current->agentReplyType() : std::nullopt}).value_or(QStringLiteral("text"));
}

std::optional<JsonObject> metadataOf(const std::optional<DmMessage>& message) {
  return message ? message->metadata() : std::nullopt;
}

}  // namespace

// Gives none only when there is neither text nor a placeholder. With a placeholder, a delta that
// leaves the content empty still refreshes the metadata.
std::optional<DmMessage> buildAgentAnswerPlaceholder(const AgentReplyDeltaEventData& delta,
                                                     const std::optional<DmMessage>& placeholder,
                                                     const Instant& occurredAt, const Instant& now) {
  const QString taskId = delta.taskId.trimmed();
  // Accumulated text replaces the content, so it also makes up for a delta that was missed; a bare
  // delta is appended. With "Hel" held, accumulated "Hello" gives "Hello", and delta "lo" alone
  // gives "Hello" as well.
  QString content = nextAgentAnswerContent(delta.accumulatedText, delta.deltaText,
                                           placeholder ? std::optional(placeholder->content()) : std::nullopt);
  if (content.isEmpty() && !placeholder) return std::nullopt;
  // The sequence becomes the live revision, "answer|12" for sequence 12, so each new sequence
  // number changes the value that playback watches.
  JsonObject metadata =
      agentTaskMetadata(metadataOf(placeholder), {.status = QString(kProcessing),
                                                  .taskId = taskId,
                                                  .lastActiveAt = occurredAt,
                                                  .playbackLiveRevision = agentAnswerLiveRevision(delta.sequence)});
  // A new message takes the local time `now`, unlike the other builders, which take the event's
  // time. Later deltas keep the creation time of the first. The reply type is set to "text" even
  // if the placeholder held another.
  return agentMessage(placeholder, {.conversationId = delta.conversationId.trimmed(),
                                    .clientMessageId = placeholderClientId(placeholder, taskId),
                                    .identity = keptIdentity(placeholder),
                                    .agentReplyType = QStringLiteral("text"),
                                    .content = std::move(content),
                                    .status = QString(kSending),
                                    .createdAt = placeholder ? placeholder->createdAt() : now.toUtc(),
                                    .metadata = std::move(metadata)});
}

// The delta's texts go to the tool trace and not into the content, which stays as it was or starts
// empty. No live revision is passed, so the one of the last answer or phase stays in the metadata.
DmMessage buildAgentToolPlaceholder(const AgentReplyDeltaEventData& delta, const std::optional<DmMessage>& placeholder,
                                    const Instant& occurredAt) {
  const QString taskId = delta.taskId.trimmed();
  // The trace lives in the message's metadata between events, so the order is fixed: restore it,
  // apply this delta, write the snapshot back. Starting from an empty reducer would lose the
  // earlier calls.
  ToolCallTraceReducer reducer = ToolCallTraceReducer::fromMetadata(metadataOf(placeholder));
  reducer.apply(delta.accumulatedText, delta.deltaText, delta.sequence, delta.toolCall.value_or(JsonObject()));
  // Merged from the held metadata, which still carries the old trace; the new snapshot therefore
  // has to be put in after this, as the last step.
  const JsonObject metadata = agentTaskMetadata(
      metadataOf(placeholder), {.status = QString(kProcessing), .taskId = taskId, .lastActiveAt = occurredAt});
  return agentMessage(placeholder,
                      {.conversationId = delta.conversationId.trimmed(),
                       .clientMessageId = placeholderClientId(placeholder, taskId),
                       .identity = keptIdentity(placeholder),
                       .agentReplyType = keptReplyType(placeholder),
                       .content = placeholder ? placeholder->content() : QString(),
                       .status = QString(kSending),
                       .createdAt = placeholder ? placeholder->createdAt() : occurredAt,
                       .metadata = ToolCallTraceReducer::putSnapshotInMetadata(metadata, reducer.snapshot())});
}

// Records a task that is still running. The status written is the `status` argument, not one read
// from the update, and the message stays at kSending whatever it says;
// finishedAgentTaskPlaceholder is what moves the placeholder to "sent".
DmMessage buildAgentTaskPlaceholder(const AgentTaskUpdatedEventData& update,
                                    const std::optional<DmMessage>& placeholder, const Instant& occurredAt,
                                    const QString& status, const std::optional<QString>& playbackLiveRevision) {
  const QString taskId = update.taskId.trimmed();
  // The same update serves in three roles: as the source of the cancel and source-message fields,
  // for the guided question and for the tool approval. Leaving out a role passes a null pointer
  // for it.
  JsonObject metadata = agentTaskMetadata(metadataOf(placeholder), {.status = status,
                                                                    .taskId = taskId,
                                                                    .origin = update.origin,
                                                                    .connectionId = update.connectionId,
                                                                    .resultMessageId = update.resultMessageId,
                                                                    .lastErrorCode = update.lastErrorCode,
                                                                    .event = &update,
                                                                    .eventAgent = update.agent,
                                                                    .guidedEvent = &update,
                                                                    .toolApprovalEvent = &update,
                                                                    .lastActiveAt = occurredAt,
                                                                    .playbackLiveRevision = playbackLiveRevision});
  // Only identity and metadata take in the update; text streamed before it is carried over
  // unchanged.
  return agentMessage(placeholder, {.conversationId = update.conversationId.trimmed(),
                                    .clientMessageId = placeholderClientId(placeholder, taskId),
                                    .identity = identityFromUpdate(placeholder, update),
                                    .agentReplyType = keptReplyType(placeholder),
                                    .content = placeholder ? placeholder->content() : QString(),
                                    .status = QString(kSending),
                                    .createdAt = placeholder ? placeholder->createdAt() : occurredAt,
                                    .metadata = std::move(metadata)});
}

// Ends the placeholder in one of three ways. A success without visible text gives none, as there
// is nothing to keep; a failure without text gets a fixed notice; in the other cases the streamed
// text stays.
std::optional<DmMessage> finishedAgentTaskPlaceholder(const DmMessage& placeholder,
                                                      const AgentTaskUpdatedEventData& update, bool failed,
                                                      const QString& status,
                                                      const std::optional<QString>& failedReasonCode) {
  // Trimming is only for this test: content of "  " counts as blank, while " Done " is kept with
  // its spaces.
  const bool blank = placeholder.content().trimmed().isEmpty();
  if (!failed && blank) return std::nullopt;
  // Origin, connection id, agent details and last active time are not passed, so the held ones
  // remain. The error code comes from the argument and not from the update's own field.
  JsonObject metadata = agentTaskMetadata(placeholder.metadata(), {.status = status,
                                                                   .taskId = update.taskId.trimmed(),
                                                                   .lastErrorCode = failedReasonCode,
                                                                   .event = &update,
                                                                   .toolApprovalEvent = &update});
  return placeholder.copyWith({
      .content = failed && blank ? QStringLiteral("任务失败") : placeholder.content(),
      .status = QString(kSent),
      .failedReasonCode = failed ? failedReasonCode : std::nullopt,
      .metadata = std::move(metadata),
  });
}

// Closes a process event along with its task: the status becomes "sent" whatever the outcome. The
// agent's details are refreshed in the metadata only; the sender name and content of the message
// are not set here.
DmMessage finishedAgentProcessEventMessage(const DmMessage& message, const AgentTaskUpdatedEventData& update,
                                           const QString& status, const std::optional<QString>& failedReasonCode) {
  JsonObject metadata = agentTaskMetadata(message.metadata(), {.status = status,
                                                               .taskId = update.taskId.trimmed(),
                                                               .origin = update.origin,
                                                               .connectionId = update.connectionId,
                                                               .resultMessageId = update.resultMessageId,
                                                               .lastErrorCode = failedReasonCode,
                                                               .event = &update,
                                                               .eventAgent = update.agent,
                                                               .toolApprovalEvent = &update});
  return message.copyWith(
      {.status = QString(kSent), .failedReasonCode = failedReasonCode, .metadata = std::move(metadata)});
}

// Creates the message of one approval request or rebuilds it from `current`. Without a request id
// there is nothing to tell requests apart, so the result is none.
std::optional<DmMessage> buildToolApprovalProcessEventMessage(const AgentTaskUpdatedEventData& update,
                                                              const std::optional<DmMessage>& current,
                                                              const Instant& occurredAt, const QString& status) {
  const std::optional<QString> approvalRequestId = firstNonBlank({update.approvalRequestId});
  if (!approvalRequestId) return std::nullopt;
  const QString taskId = update.taskId.trimmed();

  // Defaults for a new event, including the maps that tie it to the task and mark its kind.
  JsonObject base{
      {QString(kAgentEvent), JsonObject{{QString(kTaskId), taskId},
                                        {QString(kAgentEventKind), QStringLiteral("tool_approval")},
                                        {QStringLiteral("occurred_at"), occurredAt.toUtc().toIso8601()}}},
      {QString(kAgent), JsonObject{{QString(kTaskId), taskId}}},
  };
  // Held entries replace these defaults key by key, and a nested map is replaced whole, not
  // merged. A held event map thus keeps its first "occurred_at": created at 10:00 and updated at
  // 10:05, it still says 10:00.
  if (const std::optional<JsonObject> held = metadataOf(current)) {
    for (const auto& [key, value] : *held) base.insert(key, value);
  }
  // Runs after the held entries are in, so this update's status and agent details win over them.
  // The update is not passed as `event`, so the cancel fields are not written.
  JsonObject metadata = agentTaskMetadata(base, {.status = status,
                                                 .taskId = taskId,
                                                 .origin = update.origin,
                                                 .connectionId = update.connectionId,
                                                 .resultMessageId = update.resultMessageId,
                                                 .lastErrorCode = update.lastErrorCode,
                                                 .eventAgent = update.agent,
                                                 .toolApprovalEvent = &update});
  // The client id is derived again on every call, even with a current message: task 42 and request
  // "a/b" give "agent-event:42:tool-approval:a-b". A failed task puts the message straight to
  // "sent"; any other status leaves it at kSending.
  return agentMessage(current,
                      {.conversationId = update.conversationId.trimmed(),
                       .clientMessageId = agentToolApprovalEventClientMessageId(taskId, *approvalRequestId),
                       .identity = identityFromUpdate(current, update),
                       .agentReplyType = keptReplyType(current),
                       .content = current ? current->content() : QString(),
                       .status = status.trimmed() == QLatin1StringView("failed") ? QString(kSent) : QString(kSending),
                       .createdAt = current ? current->createdAt() : occurredAt,
                       .metadata = std::move(metadata)});
}

// Writes the outcome of an approval into its existing message. Unlike the builder above it copies
// the message, so sender and content are not taken from the update.
DmMessage resolvedToolApprovalProcessEventMessage(const DmMessage& message, const AgentTaskUpdatedEventData& update,
                                                  const QString& status) {
  JsonObject metadata = agentTaskMetadata(message.metadata(), {.status = status,
                                                               .taskId = update.taskId.trimmed(),
                                                               .lastErrorCode = update.lastErrorCode,
                                                               .eventAgent = update.agent,
                                                               .toolApprovalEvent = &update});
  const QString taskStatus = status.trimmed();
  // Expiry ends the message by the event's type alone, even while the task status is "processing".
  // Otherwise the task must be "failed" or "completed", compared after trimming but with case: "
  // failed " ends it, "Failed" does not. An approval after which the task goes on keeps the
  // message's current status.
  const bool ends = (update.type && update.type->trimmed() == QLatin1StringView("tool_approval_expired")) ||
                    taskStatus == QLatin1StringView("failed") || taskStatus == QLatin1StringView("completed");
  return message.copyWith({.status = ends ? QString(kSent) : message.status(), .metadata = std::move(metadata)});
}

}  // namespace tovan
