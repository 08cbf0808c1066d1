#include <QPointer>

#include "core/async/detached.h"
#include "core/errors/format_exception.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/account_view/chat_account_view_rules.h"

namespace tovan {

QCoro::Task<void> LiveChatRepository::Private::handleConversationUnreadUpdated(
    ChatRealtimeConversationUnreadUpdatedEvent event) {
  if (event.userId != currentUserId) co_return;
  // Decided at once, so that events are taken in arrival order even when their applications overlap.
  const ChatAccountViewEventDecision decision =
      accountView.accountViewVersions.acceptUnread(event.conversationId, event.stateVersion, event.syncVersion);
  if (!canApplyAccountViewEvent(decision)) co_return;
  bool changed = false;
  if (const std::optional<ChatReadReceiptData> receipt = readReceiptFromUnreadEvent(event)) {
    accountView.accountViewVersions.acceptReadReceipt(*receipt);
    changed = applyAuthoritativeReadReceipt(*receipt);
  } else {
    changed = applyAuthoritativeUnreadCount(event);
  }
  const AwaitGuard<LiveChatRepository> guard(q);
  if (changed) co_await persistAndEmit();
  if (!guard) co_return;
  // A conversation on screen is read again as soon as the server counts it unread.
  if (foregroundConversationId == event.conversationId && event.unreadCount > 0) {
    runDetached(markConversationRead(event.conversationId), QStringLiteral("chat read receipt"));
  }
}

bool LiveChatRepository::Private::canApplyAccountViewEvent(ChatAccountViewEventDecision decision) {
  if (decision == ChatAccountViewEventDecision::recover) syncRecovery->requestChatSyncRecoveryInternal();
  return decision == ChatAccountViewEventDecision::apply;
}

bool LiveChatRepository::Private::applyAuthoritativeUnreadCount(
    const ChatRealtimeConversationUnreadUpdatedEvent& event) {
  const std::optional<DmConversationSummary> summary = summaryFor(event.conversationId);
  if (!summary) return false;
  const qint64 count = effectiveUnreadCount(event.conversationId, summary->type(), event.unreadCount);
  const auto updated = tovan::applyAuthoritativeUnreadCount(*summary, count, event.unreadMentionCount);
  if (!updated) return false;
  replaceConversationSummary(*updated);
  return true;
}

bool LiveChatRepository::Private::applyAuthoritativeReadReceipt(const ChatReadReceiptData& receipt) {
  const std::optional<DmConversationSummary> summary = summaryFor(receipt.conversationId);
  if (!summary) return false;
  const auto updated = tovan::applyAuthoritativeReadReceipt(*summary, receipt);
  if (!updated) return false;
  accountView.locallyUnreadAgentConversations.remove(receipt.conversationId);
  replaceConversationSummary(*updated);
  return true;
}

void LiveChatRepository::Private::replaceConversationSummary(const DmConversationSummary& summary) {
  QList<DmConversationSummary> conversations = snapshot.conversations();
  for (DmConversationSummary& existing : conversations) {
    if (existing.conversationId() == summary.conversationId()) existing = summary;
  }
  setConversations(std::move(conversations));
  conversationList.conversationListReconciler.markLocalMutation(summary.conversationId());
}

QCoro::Task<void> LiveChatRepository::Private::handleConversationViewUpdated(
    ChatRealtimeConversationViewUpdatedEvent event) {
  if (event.userId != currentUserId) co_return;
  if (!canApplyAccountViewEvent(accountView.accountViewVersions.acceptView(event))) co_return;
  const AwaitGuard<LiveChatRepository> guard(q);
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
  if (event.userId != currentUserId) co_return;
  if (!canApplyAccountViewEvent(accountView.accountViewVersions.acceptHistory(event))) co_return;
  const AwaitGuard<LiveChatRepository> guard(q);
  const QString conversationId = event.conversationId;
  if (event.operation == ConversationHistoryOperation::selectedDeleted) {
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

QCoro::Task<void> LiveChatRepository::Private::markConversationRead(QString conversationId) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty() || accountView.readReceiptsInFlight.contains(id)) co_return;
  accountView.readReceiptsInFlight.insert(id);
  const AwaitGuard<LiveChatRepository> guard(q);
  const std::shared_ptr<ChatApi> client = api;
  try {
    const ChatReadReceiptEnvelope envelope = co_await client->markConversationRead(id);
    if (guard && envelope.code == 0 && envelope.data) {
      if (envelope.data->conversationId != id) {
        throw FormatException(QStringLiteral("Read receipt conversation does not match request"));
      }
      Private* self = guard->d.get();
      if (self->accountView.accountViewVersions.acceptReadReceipt(*envelope.data) &&
          self->applyAuthoritativeReadReceipt(*envelope.data)) {
        co_await self->persistAndEmit();
      }
    }
  } catch (...) {
    // The summary stays as it was; the next trigger tries again.
  }
  if (guard) guard->d->accountView.readReceiptsInFlight.remove(id);
}

QCoro::Task<void> LiveChatRepository::Private::acknowledgeMatchingOperation(QString conversationId,
                                                                            AccountOperationType type,
                                                                            std::optional<QSet<QString>> messageIds) {
  const AwaitGuard<LiveChatRepository> guard(q);
  const std::shared_ptr<AccountOperationStore> journal = pendingOperations->journal();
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
