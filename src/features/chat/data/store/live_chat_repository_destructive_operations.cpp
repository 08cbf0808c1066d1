/*
 * Passes the public delete and clear operations to ChatStoreDestructiveOperations and supplies the
 * local effects it calls back for. Each effect invalidates the conversation's history work, drops
 * matching runtime state and then replaces the snapshot with an edited copy. Clearing history and
 * removing an entry persist and emit by themselves, while applying deleted message ids leaves that
 * to the caller.
 */
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/domain/session/chat_cache_lifecycle_notification.h"

namespace tovan {

QCoro::Task<ChatDestructiveActionResult> LiveChatRepository::deleteConversationMessagesOperation(
    QString conversationId, QStringList messageIds) {
  return d->destructiveOperations->deleteConversationMessagesOperation(std::move(conversationId),
                                                                       std::move(messageIds));
}

QCoro::Task<ChatDestructiveActionResult> LiveChatRepository::clearConversationMessagesOperation(
    QString conversationId) {
  return d->destructiveOperations->clearConversationMessagesOperation(std::move(conversationId));
}

QCoro::Task<ChatDestructiveActionResult> LiveChatRepository::deleteConversationOperation(QString conversationId) {
  return d->destructiveOperations->deleteConversationOperation(std::move(conversationId));
}

// Binds the collaborator to this store. Execution and acknowledgement both go to the coordinator
// held by pendingOperations, so an operation is acknowledged where it was started. The local
// effects below are reached only through these callbacks, which capture this and must not run
// after it is destroyed.
std::unique_ptr<ChatStoreDestructiveOperations> LiveChatRepository::Private::createDestructiveOperations() {
  return std::make_unique<ChatStoreDestructiveOperations>(
      api,
      ChatStoreDestructiveOperations::Port{
          .execute =
              [this](AccountOperationIntent intent, AccountOperationCoordinator::Request request) {
                return pendingOperations->coordinator().execute(std::move(intent), std::move(request));
              },
          .acknowledge =
              [this](QString operationId) {
                return pendingOperations->coordinator().acknowledge(std::move(operationId));
              },
          .persistAndEmit = [this] { return persistAndEmit(); },
          .applyDeletedMessageIds =
              [this](const QString& conversationId, const QSet<QString>& deletedIds) {
                applyDeletedMessageIds(conversationId, deletedIds);
              },
          .clearHistoryLocally =
              [this](QString conversationId) { return applyHistoryClear(std::move(conversationId)); },
          .removeConversationLocally =
              [this](QString conversationId) { return removeConversationEntryLocally(std::move(conversationId)); },
          .refreshConversations = [this] { return refreshConversations(); },
          .refreshConversationsAfterCommand = [this] { return refreshConversationsAfterCommand(); },
          .refreshCurrentMessages =
              [this](QString conversationId) { return refreshConversationCurrentMessages(std::move(conversationId)); },
          .isListed = [this](const QString& conversationId) { return summaryFor(conversationId).has_value(); }});
}

// Empties the conversation but keeps its entry in the list. The id is taken by value because the
// coroutine still needs its own copy after the caller's argument may have gone.
QCoro::Task<void> LiveChatRepository::Private::applyHistoryClear(QString conversationId) {
  outgoing->clearConversation(conversationId);
  history->invalidateConversation(conversationId);
  clearConversationRuntimeState(conversationId);
  // One instant serves both the cleared preview and updatedAt, so the two cannot differ.
  const Instant at = now();
  // This changes the snapshot itself, so it has to come before the copyWith below, which builds on
  // the current snapshot and carries the change along.
  dropStoredMessages(conversationId);
  FriendDmSnapshot::MessagesByConversation messages = snapshot.messagesByConversation();
  // An empty list is stored under the id, so the key stays in the map, unlike in
  // removeConversationEntryLocally, which takes the key out.
  messages.insert(conversationId, QList<DmMessage>());
  FriendDmSnapshot::Changes changes;
  changes.conversations = conversationList->clearConversationPreviewLocally(at, conversationId);
  changes.messagesByConversation = std::move(messages);
  changes.updatedAt = at;
  snapshot = snapshot.copyWith(changes);
  conversationList->forgetLocalMutation(conversationId);
  co_await persistAndEmit();
}

void LiveChatRepository::Private::applyDeletedMessageIds(const QString& conversationId,
                                                         const QSet<QString>& deletedIds) {
  // The stored list may still be unread when this method ends, which is why the deleted ids are
  // also recorded in the snapshot further down.
  storedMessages->loadDetached(conversationId);
  history->invalidateConversation(conversationId);
  history->invalidateLoads(conversationId);
  QList<DmMessage> kept;
  for (const DmMessage& message : conversationMessages(conversationId)) {
    // A message without a server id can never match and is kept. With deletedIds {m1} and the
    // messages m1, m2 and an unsent one without an id, kept holds m2 and the unsent one.
    const bool deleted = message.messageId() && deletedIds.contains(*message.messageId());
    if (!deleted) {
      kept.append(message);
      continue;
    }
    // A deleted process event leaves the list as well, since it was not added to kept, but no
    // outgoing or task state is dropped on its account.
    if (isAgentProcessEventMessage(message)) continue;
    outgoing->forgetMessage(message.clientMessageId(), conversationId);
    if (const std::optional<QString> taskId = agentTaskIdFromMetadata(message.metadata())) {
      agentTasks->clearTask(ChatAgentTaskKey{conversationId, *taskId});
    }
  }
  FriendDmSnapshot::MessagesByConversation messages = snapshot.messagesByConversation();
  messages.insert(conversationId, kept);
  FriendDmSnapshot::Changes changes;
  changes.messagesByConversation = std::move(messages);
  changes.updatedAt = now();
  if (snapshot.hasUnloadedMessages(conversationId) && !deletedIds.isEmpty()) {
    // Those still on disk are left out when the stored list is read, and by every save until then.
    QHash<QString, QSet<QString>> unloadedDeleted = snapshot.unloadedDeletedMessageIds();
    // The new ids join those recorded by earlier deletions: {a} followed by {b} leaves {a, b}.
    // Overwriting the set would let a message deleted earlier come back when the stored list is
    // read.
    unloadedDeleted[conversationId].unite(deletedIds);
    changes.unloadedDeletedMessageIds = std::move(unloadedDeleted);
  }
  snapshot = snapshot.copyWith(changes);
  // History paging must see the shortened list, otherwise it would go on counting the removed
  // messages as loaded.
  history->updateLoadedMessageIds(conversationId, kept);
}

// Removes the conversation from both the list and the message map, saves that, and only then
// clears its text draft.
QCoro::Task<void> LiveChatRepository::Private::removeConversationEntryLocally(QString conversationId) {
  const AwaitGuard<LiveChatRepository> guard(q);
  outgoing->clearConversation(conversationId);
  // The list itself changes here, so the collection is invalidated along with the conversation. A
  // list load begun earlier could otherwise bring the entry back.
  history->invalidateCollection();
  history->invalidateConversation(conversationId);
  clearConversationRuntimeState(conversationId);
  dropStoredMessages(conversationId);
  FriendDmSnapshot::MessagesByConversation messages = snapshot.messagesByConversation();
  messages.remove(conversationId);
  QList<DmConversationSummary> conversations;
  for (const DmConversationSummary& summary : snapshot.conversations()) {
    if (summary.conversationId() != conversationId) conversations.append(summary);
  }
  FriendDmSnapshot::Changes changes;
  changes.conversations = std::move(conversations);
  changes.messagesByConversation = std::move(messages);
  changes.updatedAt = now();
  snapshot = snapshot.copyWith(changes);
  conversationList->forgetLocalMutation(conversationId);
  co_await persistAndEmit();
  // The store may have been destroyed during the save, so no member can be read before this check.
  if (!guard) co_return;
  // The local shared pointer, also captured by the callback, keeps the draft repository alive
  // while the clear runs, even if the store goes away meanwhile.
  const std::shared_ptr<ChatTextDraftRepository> drafts = chatTextDraftRepository;
  if (!drafts) co_return;
  std::function<QCoro::Task<void>()> call = [drafts, conversationId]() {
    return drafts->clearConversation(conversationId);
  };
  co_await runChatCacheLifecycleNotification(std::move(call));
}

// Shared by the history clear and the entry removal. It leaves the outgoing state and the snapshot
// alone, so callers handle those themselves.
void LiveChatRepository::Private::clearConversationRuntimeState(const QString& conversationId) {
  history->clearConversation(conversationId);
  agentTasks->clearConversation(conversationId);
  storedMessages->dropQueued(conversationId);
}

// Every exception is swallowed, so a caller cannot tell a failed refresh from a successful one.
QCoro::Task<void> LiveChatRepository::Private::refreshConversationCurrentMessages(QString conversationId) {
  try {
    co_await refreshConversationPageOne(conversationId, std::nullopt, 0);
  } catch (...) {
  }
}

}  // namespace tovan
