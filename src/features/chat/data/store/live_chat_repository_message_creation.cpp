/*
 * Applies created-message events and single message upserts to the snapshot, keeping history
 * paging's loaded ids in step with each replaced list.
 */
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_key.h"
#include "features/chat/domain/messages/chat_message_created_rules.h"
#include "features/chat/domain/messages/chat_message_identity.h"

namespace tovan {

bool LiveChatRepository::Private::handleMessageCreated(const MessageCreatedEventData& event) {
  // The sequence is observed before the outcome is known, so even an ignored event counts towards
  // it.
  history->observeSequence(event.conversationId, event.conversationSeq);
  const ChatMessageCreatedOutcome outcome = applyMessageCreatedFact(snapshot, event, currentUserId, now());
  if (outcome.ignored) return false;
  // Asked before the snapshot is replaced below, while the list still reflects the local
  // placeholder.
  const bool summaryShowsPlaceholder = outcome.acknowledgesLocalPlaceholder && outcome.existing &&
                                       conversationList->isCurrentConversationSummaryForMessage(*outcome.existing);
  if (outcome.upserted) {
    snapshot = outcome.snapshot;
    history->updateLoadedMessageIds(event.conversationId, outcome.conversationMessages);
  }
  if (outcome.acknowledgement) {
    outgoing->confirmDurableSent(event.clientMessageId, event.conversationId);
  }
  if (outcome.terminalTaskId) {
    agentTasks->finishByMessage(ChatAgentTaskKey{event.conversationId, *outcome.terminalTaskId});
  }
  const bool summaryChanged = conversationList->ensureMessageCreatedSummary(
      event, outcome.equivalent, outcome.sameServerId, outcome.message, summaryShowsPlaceholder);
  // The summary can change without a message upsert, so either one reports a change. A
  // confirmation or finished task alone returns false.
  return outcome.upserted || summaryChanged;
}

void LiveChatRepository::Private::upsertMessage(const DmMessage& message, const ChatMessageUpsertOptions& options) {
  ChatMessageUpsertResult result = upsertChatMessage(snapshot, message, options, now());
  snapshot = std::move(result.snapshot);
  history->updateLoadedMessageIds(message.conversationId(), result.conversationMessages);
}

}  // namespace tovan
