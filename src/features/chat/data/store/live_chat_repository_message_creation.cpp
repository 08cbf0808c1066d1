#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_key.h"
#include "features/chat/domain/messages/chat_message_created_rules.h"
#include "features/chat/domain/messages/chat_message_identity.h"

namespace tovan {

bool LiveChatRepository::Private::handleMessageCreated(const MessageCreatedEventData& event) {
  observeConversationSequence(event.conversationId, event.conversationSeq);
  const ChatMessageCreatedOutcome outcome = applyMessageCreatedFact(snapshot, event, currentUserId, now());
  if (outcome.ignored) return false;
  const bool summaryShowsPlaceholder = outcome.acknowledgesLocalPlaceholder && outcome.existing &&
                                       isCurrentConversationSummaryForMessage(*outcome.existing);
  if (outcome.upserted) {
    snapshot = outcome.snapshot;
    historyState.historyPagination.updateLoadedMessageIds(event.conversationId, outcome.conversationMessages);
  }
  if (outcome.acknowledgement) {
    cancelOutgoingAckWatchdog(event.clientMessageId, event.conversationId);
    outgoing.deliveryReconciler->confirmDurableSent(event.clientMessageId, event.conversationId);
  }
  if (outcome.terminalTaskId) {
    agentTasks.agentTerminalBarrier.markTerminal(event.conversationId, *outcome.terminalTaskId);
    agentTasks.agentTaskProgression.markTerminal(ChatAgentTaskKey{event.conversationId, *outcome.terminalTaskId});
    agentTasks.agentTaskMutations.recordMutation(event.conversationId, *outcome.terminalTaskId);
  }
  const bool summaryChanged = ensureMessageCreatedSummary(event, outcome.equivalent, outcome.sameServerId,
                                                          outcome.message, summaryShowsPlaceholder);
  return outcome.upserted || summaryChanged;
}

ChatMessageSequenceObservation LiveChatRepository::Private::observeConversationSequence(
    const QString& conversationId, std::optional<qint64> sequence) {
  const ChatMessageSequenceObservation observation = historyState.sequenceTracker.observe(conversationId, sequence);
  if (observation.gap) syncRecovery->requestChatSyncRecoveryInternal();
  return observation;
}

void LiveChatRepository::Private::observeConversationSequenceBatch(const QString& conversationId,
                                                                   const QList<std::optional<qint64>>& sequences) {
  if (historyState.sequenceTracker.observeBatch(conversationId, sequences))
    syncRecovery->requestChatSyncRecoveryInternal();
}

void LiveChatRepository::Private::observeSnapshotMessageSequences(const FriendDmSnapshot& observed) {
  const QMap<QString, QList<std::optional<qint64>>> sequences = chatSnapshotMessageSequences(observed);
  for (auto it = sequences.cbegin(); it != sequences.cend(); ++it) observeConversationSequenceBatch(it.key(), *it);
}

void LiveChatRepository::Private::upsertMessage(const DmMessage& message, const ChatMessageUpsertOptions& options) {
  ChatMessageUpsertResult result = upsertChatMessage(snapshot, message, options, now());
  snapshot = std::move(result.snapshot);
  historyState.historyPagination.updateLoadedMessageIds(message.conversationId(), result.conversationMessages);
}

}  // namespace tovan
