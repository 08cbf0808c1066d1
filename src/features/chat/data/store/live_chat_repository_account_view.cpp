/*
 * Applies changes to the account's conversation view and history, arriving as realtime events, to
 * the local snapshot. An event must first be accepted by the account view. Its effect is then
 * applied locally, and journaled operations that it confirms are acknowledged, or the
 * conversations are refreshed. The store can be destroyed while a coroutine is suspended, so
 * members are touched after an await only once the guard has been checked.
 */
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/account_view/chat_account_view_rules.h"

namespace tovan {

// Overwrites the entry in place. An id that is not in the list adds nothing, though it is still
// marked as a local mutation.
void LiveChatRepository::Private::replaceConversationSummary(const DmConversationSummary& summary) {
  QList<DmConversationSummary> conversations = snapshot.conversations();
  for (DmConversationSummary& existing : conversations) {
    if (existing.conversationId() == summary.conversationId()) existing = summary;
  }
  setConversations(std::move(conversations));
  conversationList->markLocalMutation(summary.conversationId());
}

QCoro::Task<void> LiveChatRepository::Private::handleConversationViewUpdated(
    ChatRealtimeConversationViewUpdatedEvent event) {
  if (!accountView->acceptView(event)) co_return;
  const AwaitGuard<LiveChatRepository> guard(q);
  // A removal that is not marked hidden falls through to the refresh below, as does any other
  // accepted operation.
  if (event.operation == ConversationViewOperation::entryRemoved && event.hidden == true) {
    co_await removeConversationEntryLocally(event.conversationId);
    if (!guard) co_return;
    co_await acknowledgeMatchingOperation(event.conversationId, AccountOperationType::ConversationDelete);
    co_return;
  }
  co_await refreshConversationsAfterCommand();
}

QCoro::Task<void> LiveChatRepository::Private::handleConversationHistoryUpdated(
    ChatRealtimeConversationHistoryUpdatedEvent event) {
  if (!accountView->acceptHistory(event)) co_return;
  const AwaitGuard<LiveChatRepository> guard(q);
  const QString conversationId = event.conversationId;
  // A clear through a sequence also reaches the messages still on disk.
  co_await storedMessages->load(conversationId);
  if (!guard) co_return;
  if (event.operation == ConversationHistoryOperation::selectedDeleted) {
    // Missing ids become an empty set, so nothing is deleted or persisted, but the journal is
    // still searched with that set.
    const QStringList ids = event.messageIds.value_or(QStringList());
    const QSet<QString> deleted(ids.cbegin(), ids.cend());
    if (!deleted.isEmpty()) {
      applyDeletedMessageIds(conversationId, deleted);
      co_await persistAndEmit();
      if (!guard) co_return;
    }
    co_await acknowledgeMatchingOperation(conversationId, AccountOperationType::SelectedMessagesDelete, deleted);
    co_return;
  }
  const QSet<QString> cleared = messageIdsClearedThrough(conversationMessages(conversationId), event.clearThroughSeq);
  if (!cleared.isEmpty()) {
    applyDeletedMessageIds(conversationId, cleared);
    co_await persistAndEmit();
    if (!guard) co_return;
  }
  co_await acknowledgeMatchingOperation(conversationId, AccountOperationType::ConversationHistoryClear);
  if (!guard) co_return;
  co_await refreshConversationCurrentMessages(conversationId);
}

QCoro::Task<void> LiveChatRepository::Private::acknowledgeMatchingOperation(QString conversationId,
                                                                            AccountOperationType type,
                                                                            std::optional<QSet<QString>> messageIds) {
  const AwaitGuard<LiveChatRepository> guard(q);
  // The local shared pointer keeps the journal alive during the read, even if the store goes away
  // meanwhile.
  const std::shared_ptr<AccountOperationStore> journal = pendingOperations->journal();
  // A throw from one acknowledge also ends the loop, so later matches stay journaled too.
  try {
    const QList<PendingAccountOperation> pending = co_await journal->readAll(currentUserId);
    for (const PendingAccountOperation& operation : pending) {
      if (!guard) co_return;
      if (operation.type != type || !pendingOperationMatches(operation.payload, conversationId, messageIds)) continue;
      co_await guard->d->pendingOperations->coordinator().acknowledge(operation.operationId);
    }
  } catch (...) {
    // The entry stays journaled; the next pending-operation recovery resumes it.
  }
}

}  // namespace tovan
