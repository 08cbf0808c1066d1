/*
 * Turns one "message.created" fact into a new snapshot plus the findings the caller needs for its
 * follow-up work. applyMessageCreatedFact classifies the fact, finds the local message it belongs
 * to, merges the two and upserts the result, and each stage relies on what the one before it
 * settled. It leaves early for a cancelled task and for a fact that would change nothing, and then
 * the outcome still holds the input snapshot. Nothing outside the returned outcome is changed.
 */
#include "features/chat/domain/messages/chat_message_created_rules.h"

#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "features/chat/domain/history/chat_history_message_mapping.h"
#include "features/chat/domain/messages/chat_message_created_field_merger.h"
#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/domain/messages/chat_message_fact_equivalence.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"
#include "features/chat/domain/outgoing/chat_outgoing_live_order_metadata.h"
#include "features/chat/domain/outgoing/chat_outgoing_targeting_metadata.h"
#include "features/chat/domain/sequence/chat_message_sequence_reconciliation.h"
#include "features/chat/model/chat_wire_words.h"

namespace tovan {

using namespace chat_metadata_keys;
using chat_message_fields::equalsNormalized;
using chat_message_fields::mapValue;
using chat_message_fields::nonBlankTrimmed;

namespace {

// Reads an optional getter through a member pointer; a missing message and a message without the
// value both give none.
template <typename T>
std::optional<T> field(const std::optional<DmMessage>& message, const std::optional<T>& (DmMessage::*get)() const) {
  return message ? ((*message).*get)() : std::nullopt;
}

// For getters that return a plain text. An existing message with an empty text gives an empty text
// rather than none, and mergeMessageCreatedTextField treats the two differently.
std::optional<QString> textField(const std::optional<DmMessage>& message, const QString& (DmMessage::*get)() const) {
  if (!message) return std::nullopt;
  return ((*message).*get)();
}

// A positive incoming sequence wins even when it is smaller than the existing one. Incoming 0 with
// existing 12 gives 12; when neither is positive the incoming value is kept if there is one, so
// incoming 0 with existing none gives 0.
std::optional<qint64> mergedSequence(const std::optional<qint64>& incoming, const std::optional<qint64>& existing) {
  if (incoming && *incoming > 0) return incoming;
  if (existing && *existing > 0) return existing;
  return incoming ? incoming : existing;
}

}  // namespace

bool isDroppedAgentOrganizingMessage(const MessageCreatedEventData& event) {
  return equalsNormalized(event.senderType, chat_wire::kSenderAgent) &&
         equalsNormalized(event.contentType, chat_wire::kContentText) &&
         equalsNormalized(event.status, chat_wire::kSending) && event.content.trimmed() == QStringLiteral("正在整理中");
}

ChatMessageCreatedOutcome applyMessageCreatedFact(const FriendDmSnapshot& snapshot,
                                                  const MessageCreatedEventData& event, const QString& currentUserId,
                                                  const Instant& now) {
  ChatMessageCreatedOutcome outcome;
  // Filled in before any decision so that the early returns below hand back the unchanged state.
  outcome.snapshot = snapshot;
  const QString& conversationId = event.conversationId;
  const QList<DmMessage> messages = snapshot.messagesByConversation().value(conversationId);
  outcome.conversationMessages = messages;

  const bool agentFact = equalsNormalized(event.senderType, chat_wire::kSenderAgent);
  const bool userFact = equalsNormalized(event.senderType, chat_wire::kSenderUser);
  const std::optional<QString> eventSenderId = nonBlankTrimmed(event.senderUserId);
  // A sender id on the event settles the question alone: another user's id is no acknowledgement,
  // whatever the client id says. Only without one is the snapshot consulted.
  outcome.acknowledgement = userFact && (eventSenderId ? *eventSenderId == currentUserId
                                                       : allowsSenderlessCurrentUserAck(snapshot, event.clientMessageId,
                                                                                        conversationId, currentUserId));

  const std::optional<JsonObject> agentMetadata =
      agentFact ? mapValue(event.metadata, kAgent) : std::optional<JsonObject>();
  // The task id in the "agent" metadata goes before the event's own field; facts from other sender
  // types get no task id here.
  const std::optional<QString> taskId =
      agentFact ? firstNonBlank({metadataStringValue(agentMetadata, kTaskId), event.taskId}) : std::nullopt;
  // Has to come before the matching, so that a late answer to a cancelled task neither finds a
  // placeholder nor adds a message.
  if (taskId && isAgentTaskCancelled(messages, *taskId)) {
    outcome.ignored = true;
    return outcome;
  }

  std::optional<DmMessage> placeholder;
  if (agentFact) {
    placeholder = taskId ? findAgentTaskMessage(messages, *taskId)
                         : findAgentTaskMessageByResultMessageId(messages, event.messageId);
  }
  const bool rejected = rejectsAgentTaskFallbackForCreatedMessage(event.messageId, placeholder);
  // Without the placeholder the fact is treated as a message of its own. A task id named by the
  // fact still reaches the metadata through resolvedTaskId, but terminalTaskId stays none, so the
  // caller does not finish the task.
  if (rejected) placeholder.reset();
  outcome.agentPlaceholder = placeholder;

  const std::optional<QString> resolvedTaskId =
      firstNonBlank({taskId, placeholder ? agentTaskIdFromMetadata(placeholder->metadata()) : std::nullopt});
  if (!rejected) outcome.terminalTaskId = resolvedTaskId;
  const std::optional<QString> completedResultId = matchingCompletedAgentResultMessageId(event.messageId, placeholder);

  std::optional<QString> lookupClientId;
  // The placeholder's own client id leads the lookup back to the placeholder, whatever client id
  // the event carries. For a fact that is neither a placeholder's nor an acknowledgement the id
  // stays none, because an equal client id proves nothing there.
  if (placeholder) {
    lookupClientId = placeholder->clientMessageId();
  } else if (outcome.acknowledgement) {
    lookupClientId = event.clientMessageId;
  }
  const ChatMessageMatcher ackMatcher =
      outcome.acknowledgement ? currentUserDurableOutgoingMatcher(currentUserId) : ChatMessageMatcher();
  const std::optional<DmMessage> existing = findChatMessage(snapshot, lookupClientId, conversationId, event.messageId,
                                                            /*serverFirst=*/false, outcome.acknowledgement, ackMatcher);
  outcome.existing = existing;
  outcome.acknowledgesLocalPlaceholder = outcome.acknowledgement && existing && !existing->messageId();

  const std::optional<qint64> sequence =
      mergedSequence(event.conversationSeq, field(existing, &DmMessage::conversationSeq));
  const std::optional<JsonObject> existingMetadata = field(existing, &DmMessage::metadata);
  // The display anchor is taken out of the event's metadata before the merge, and the existing
  // metadata is consulted for it only afterwards, so the server copy cannot displace the local
  // anchor.
  std::optional<JsonObject> metadata =
      mergeMessageCreatedMetadata(resolvedTaskId, completedResultId, existingMetadata,
                                  removeAgentDisplayAnchorSequence(event.metadata), !placeholder.has_value());
  metadata = removeLocalOutgoingTargeting(metadata);
  metadata = preserveAgentDisplayAnchorSequence(existingMetadata, metadata);
  // Needed because displayKey looks at a local anchor before the server id. A retried message that
  // kept its retry time would otherwise go on sorting by the old anchor instead of by the sequence
  // it has now.
  metadata = removeLocalOutgoingDisplayAnchor(metadata);
  // Runs with the merged sequence, so it has to follow mergedSequence above.
  metadata = reconcileLocalOutgoingLiveOrder(existingMetadata, metadata, sequence);

  const std::optional<JsonObject> noAgent;
  const std::optional<JsonObject>& agentNames = agentFact ? agentMetadata : noAgent;
  QString clientMessageId = event.clientMessageId.trimmed().isEmpty() ? event.messageId : event.clientMessageId;
  // The placeholder keeps its client id, which the upsert below matches first; with the event's id
  // the placeholder would not be recognised by it.
  if (placeholder) clientMessageId = placeholder->clientMessageId();
  std::optional<QString> senderUserId = eventSenderId;
  if (!senderUserId) senderUserId = senderUserIdFromMetadata(event.metadata);
  if (!senderUserId) senderUserId = field(existing, &DmMessage::senderUserId);

  // The status is "sent" whatever the event says, and the failure code comes from the event alone,
  // so a local failure does not outlive the merge. Names and avatar come from the agent metadata,
  // then the event, then the existing message. An empty attachment list counts as missing and
  // leaves the existing attachments in place.
  DmMessage merged({
      .conversationId = conversationId,
      .messageId = event.messageId,
      .clientMessageId = clientMessageId,
      .conversationSeq = sequence,
      .senderType = event.senderType,
      .senderUserId = senderUserId,
      .agentReplyType = event.agentReplyType ? event.agentReplyType : field(existing, &DmMessage::agentReplyType),
      .displayName = firstNonBlank({metadataStringValue(agentNames, QLatin1StringView("display_name")),
                                    event.displayName, field(existing, &DmMessage::displayName)}),
      .remark = firstNonBlank({metadataStringValue(agentNames, QLatin1StringView("remark")), event.remark,
                               field(existing, &DmMessage::remark)}),
      .avatarUrl = firstNonBlank({metadataStringValue(agentNames, QLatin1StringView("avatar_url")), event.avatarUrl,
                                  textField(existing, &DmMessage::avatarUrl)})
                       .value_or(QString()),
      .content = mergeMessageCreatedTextField(textField(existing, &DmMessage::content), event.content),
      .contentType = mergeMessageCreatedTextField(textField(existing, &DmMessage::contentType), event.contentType),
      .status = QStringLiteral("sent"),
      .createdAt = event.createdAt,
      .failedReasonCode = event.failedReasonCode,
      .metadata = metadata,
      .attachments = !event.attachments.isEmpty() ? event.attachments
                     : existing                   ? existing->attachments()
                                                  : QList<MessageAttachmentRef>(),
  });
  merged = anchorAgentMessageToSource(messages, merged);
  outcome.message = merged;

  const QString trimmedServerId = event.messageId.trimmed();
  outcome.sameServerId = !trimmedServerId.isEmpty() && existing && existing->messageId() &&
                         existing->messageId()->trimmed() == trimmedServerId;
  // Compares with the fully merged and anchored message, that is, with what would be written.
  // Comparing with the bare event would report a difference for values that the merge fills in
  // from the existing message.
  outcome.equivalent = outcome.sameServerId && haveEquivalentChatMessageFacts(*existing, merged);
  if (outcome.equivalent) return outcome;

  ChatMessageUpsertOptions options;
  if (placeholder) {
    options.matchByClientMessageIdFirst = true;
  } else {
    // Client ids may match only for an acknowledgement. For any other fact this keeps a message
    // that happens to carry the same client id from being overwritten.
    options.allowClientMessageIdMatch = outcome.acknowledgement;
    options.allowDurableClientMessageIdMatch = outcome.acknowledgement;
    options.matchByClientMessageIdFirst = outcome.acknowledgement;
    options.durableClientMessageIdMatcher = ackMatcher;
  }
  ChatMessageUpsertResult upserted = upsertChatMessage(snapshot, merged, options, now);
  outcome.snapshot = std::move(upserted.snapshot);
  outcome.conversationMessages = std::move(upserted.conversationMessages);
  outcome.upserted = true;
  return outcome;
}

QMap<QString, QList<std::optional<qint64>>> chatSnapshotMessageSequences(const FriendDmSnapshot& snapshot) {
  QMap<QString, QList<std::optional<qint64>>> result;
  const auto& map = snapshot.messagesByConversation();
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    QList<std::optional<qint64>> sequences;
    sequences.reserve(it->size());
    // A message without a sequence adds a none entry, so positions in this list equal positions in
    // the message list.
    for (const DmMessage& message : *it) sequences.append(message.conversationSeq());
    result.insert(it.key(), sequences);
  }
  return result;
}

}  // namespace tovan
