/*
 * Publishes the in-memory snapshot to listeners and moves it to and from local storage. Callers
 * change the snapshot first and then emit it, either waiting for the write, scheduling it or only
 * staging it; the lifecycle gate stops all three once it is closed. On top of this sit the reload
 * of the first conversation page, the replacement of message lists with an index built in the
 * background, and the callbacks through which stored lists are merged on demand.
 */
#include <qcoro/qcorofuture.h>

#include <QtConcurrent/QtConcurrentRun>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/chat/data/store/chat_repository_persistence_lifecycle.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/domain/session/chat_cache_lifecycle_notification.h"
#include "features/chat/domain/session/chat_restored_snapshot_reconciliation.h"
#include "features/chat/domain/session/chat_session_cache_retention_policy.h"

namespace tovan {

void LiveChatRepository::Private::emitSnapshot() {
  if (snapshotStreamClosed) return;
  // A listener may change the snapshot while the signal is being delivered; the copy gives every
  // listener the same state.
  const FriendDmSnapshot published = snapshot;
  Q_EMIT q->snapshots(published);
}

// Emits before it writes, so listeners do not wait for the disk, and completes only after the
// writer has answered.
QCoro::Task<void> LiveChatRepository::Private::persistAndEmit() {
  if (!lifecycleGate.isOpen()) co_return;
  emitSnapshot();
  std::shared_ptr<ChatRepositoryPersistenceLifecycle> writer = persistence;
  // Handed over, not kept here: a newer snapshot replaces it while this waits, and a burst of facts would
  // otherwise keep every one of them alive until the write.
  FriendDmSnapshot current = snapshot;
  co_await writer->persistNow(std::move(current));
}

void LiveChatRepository::Private::emitAndSchedulePersistence() {
  if (!lifecycleGate.isOpen()) return;
  emitSnapshot();
  persistence->schedule(snapshot);
}

// `none` does not even emit. The other three publish the snapshot and differ in how it reaches the
// writer, `immediate` being detached so that this method can stay synchronous.
void LiveChatRepository::Private::applyAgentTaskPersistence(ChatAgentTaskPersistence decision) {
  if (!lifecycleGate.isOpen()) return;
  switch (decision) {
    case ChatAgentTaskPersistence::none: return;
    case ChatAgentTaskPersistence::scheduled: emitAndSchedulePersistence(); return;
    case ChatAgentTaskPersistence::staged:
      emitSnapshot();
      persistence->stage(snapshot);
      return;
    case ChatAgentTaskPersistence::immediate: ChatRepositoryPersistenceLifecycle::runDetached(persistAndEmit()); return;
  }
}

QCoro::Task<void> LiveChatRepository::Private::refreshConversations(bool persist) {
  if (!lifecycleGate.isOpen()) co_return;
  const AwaitGuard<LiveChatRepository> guard(q);
  // The token and the mutation mark are taken before the request leaves, so the merge can tell
  // list changes made during the load from earlier ones.
  const ChatStoreConversationList::FirstPageRequest request = conversationList->beginFirstPage();
  const ChatConversationCursorPage page = co_await conversationList->loadFirstPage();
  // An outdated answer is dropped whole: nothing is merged, unlocked or emitted.
  if (!guard || !history->isCurrent(request.token)) co_return;

  setConversations(conversationList->mergeFirstPage(snapshot.conversations(), request.listMutationMark, page.items,
                                                    page.nextCursor));

  if (retainedCacheReadOnly) {
    snapshot = ChatSessionCacheRetentionPolicy::unlock(snapshot);
    // Cleared before the wait below, so another refresh that finishes during the notification does
    // not unlock and notify a second time.
    retainedCacheReadOnly = false;
    std::shared_ptr<ChatTextDraftRepository> observer = chatTextDraftRepository;
    if (observer) {
      std::function<QCoro::Task<void>()> call = [observer]() { return observer->onRetentionUnlocked(); };
      co_await runChatCacheLifecycleNotification(std::move(call));
      if (!guard) co_return;
    }
  }
  if (persist) {
    co_await persistAndEmit();
  } else {
    emitSnapshot();
  }
}

void LiveChatRepository::Private::replaceConversationMessages(const QString& conversationId,
                                                              QList<DmMessage> messages) {
  replaceConversationMessages(FriendDmSnapshot::MessagesByConversation{{conversationId, std::move(messages)}});
}

// Replaces the given lists in a single snapshot change and keeps the lists of other conversations.
// Nothing is emitted here; the caller publishes when its whole change is complete.
void LiveChatRepository::Private::replaceConversationMessages(const FriendDmSnapshot::MessagesByConversation& lists) {
  for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
    QList<std::optional<qint64>> sequences;
    sequences.reserve(it.value().size());
    for (const DmMessage& message : it.value()) sequences.append(message.conversationSeq());
    history->observeSequences(it.key(), sequences);
  }

  FriendDmSnapshot::MessagesByConversation messagesByConversation = snapshot.messagesByConversation();
  for (auto it = lists.cbegin(); it != lists.cend(); ++it) messagesByConversation.insert(it.key(), it.value());
  FriendDmSnapshot::Changes changes;
  changes.messagesByConversation = std::move(messagesByConversation);
  changes.updatedAt = now();
  snapshot = snapshot.copyWith(changes);
  // Started last, because indexing takes its list from the snapshot and must see the new one.
  for (auto it = lists.cbegin(); it != lists.cend(); ++it) indexConversationMessagesDetached(it.key());
}

void LiveChatRepository::Private::indexConversationMessagesDetached(const QString& conversationId) {
  if (snapshot.messagesByConversation().value(conversationId).size() < kIndexedConversationMessages) return;
  runDetached(indexConversationMessages(conversationId), QStringLiteral("chat message list index"));
}

// Builds the message id index on a worker thread and keeps it only if the conversation still holds
// the very list that was indexed.
QCoro::Task<void> LiveChatRepository::Private::indexConversationMessages(QString conversationId) {
  const AwaitGuard<LiveChatRepository> guard(q);
  // This copy shares its storage with the snapshot's list and keeps that storage alive, which
  // makes the sharing test after the wait reliable.
  const QList<DmMessage> messages = snapshot.messagesByConversation().value(conversationId);
  QFuture<std::optional<ChatMessageIdIndex>> indexing =
      QtConcurrent::run([messages] { return indexOrderedConversationMessages(messages); });
  std::optional<ChatMessageIdIndex> ids = co_await std::move(indexing);
  if (!guard || !ids) co_return;
  // Compares storage, not contents: a list replaced during the wait discards the index even if the
  // messages are equal.
  if (!snapshot.messagesByConversation().value(conversationId).isSharedWith(messages)) co_return;
  rememberOrderedConversationMessages(messages, *std::move(ids));
}

// Gives no summary when the repository is gone, the caller's token is outdated or the answer has
// no data. A failed request is thrown on to the caller.
QCoro::Task<std::optional<DmConversationSummary>> LiveChatRepository::Private::fetchConversationDetailForGeneration(
    QString conversationId, ChatReconciliationGenerationToken token) {
  const AwaitGuard<LiveChatRepository> guard(q);
  std::shared_ptr<ChatApi> client = api;
  const ChatConversationEnvelope envelope = co_await client->getConversationDetail(conversationId);
  if (!guard || !history->isCurrent(token) || !envelope.data) co_return std::nullopt;
  const DmConversationSummary summary = conversationList->upsertConversationSummary(*envelope.data);
  co_await persistAndEmit();
  co_return summary;
}

// Saves first and reloads the first page afterwards, even if the save failed. The token dates from
// before the save, so the reload is skipped when something newer has taken over in the meantime.
QCoro::Task<void> LiveChatRepository::Private::persistEmitAndRefreshConversations() {
  const AwaitGuard<LiveChatRepository> guard(q);
  const ChatReconciliationGenerationToken token = history->captureGlobal();
  const bool saved = co_await ChatRepositoryPersistenceLifecycle::continueAfterDetachedFailure(persistAndEmit());
  if (!guard) co_return;
  if (history->isCurrent(token)) {
    try {
      co_await refreshConversations(false);
    } catch (...) {
    }
    if (!guard) co_return;
  }
  // A failed save is retried with the snapshot as it is now, including what the reload merged.
  if (!saved && lifecycleGate.isOpen()) persistence->schedule(snapshot);
}

QCoro::Task<void> LiveChatRepository::Private::refreshConversationsAfterCommand() {
  try {
    co_await refreshConversations();
  } catch (...) {
  }
}

FriendDmSnapshot LiveChatRepository::Private::reconcileRestoredMessageDisplaySequences(
    const FriendDmSnapshot& restored) const {
  // The namespace is needed: without it the name would find this member and call it with the wrong
  // arguments.
  return tovan::reconcileRestoredMessageDisplaySequences(restored, currentUserId, now());
}

// The callbacks hold a plain `this`, so the loader must not outlive this object.
std::unique_ptr<ChatStoredMessagesLoader> LiveChatRepository::Private::createStoredMessagesLoader(
    std::shared_ptr<ChatLocalStore> localStore) {
  return std::make_unique<ChatStoredMessagesLoader>(
      currentUserId, std::move(localStore),
      ChatStoredMessagesLoader::Port{
          .snapshot = [this] { return snapshot; },
          .merge =
              [this](FriendDmSnapshot::MessagesByConversation merged) {
                // The unloaded marks go first, so the merged lists no longer count as waiting in
                // storage. Emitting is left to `publish`.
                dropStoredMessages(merged.keys());
                replaceConversationMessages(merged);
                for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
                  history->updateLoadedMessageIds(it.key(), it.value());
                }
              },
          .publish =
              [this] {
                emitSnapshot();
                outgoing->restoreAckWatchdogs(now());
              },
          .prepareRestored =
              [this](FriendDmSnapshot::MessagesByConversation stored) {
                // The cleaning steps take a whole snapshot, so the stored lists are wrapped in a
                // temporary one with the current conversations, and only the lists are taken back
                // out.
                const FriendDmSnapshot restored(
                    {.conversations = snapshot.conversations(), .messagesByConversation = std::move(stored)});
                return reconcileRestoredMessageDisplaySequences(agentTasks->sanitizeRestored(restored, now()))
                    .messagesByConversation();
              },
          .forgetStoredLists =
              [this] {
                snapshot = snapshot.copyWith({.unloadedMessageConversationIds = QSet<QString>(),
                                              .unloadedDeletedMessageIds = QHash<QString, QSet<QString>>()});
                emitSnapshot();
              }});
}

// Returns true when the event was queued and the caller must stop. Once a conversation has a
// queue, later events passed here join it even if they need no list, which keeps their order: a
// user's message that follows a queued agent message waits behind it. A blank id is not deferred.
bool LiveChatRepository::Private::deferUntilStoredMessagesRead(const QString& conversationId,
                                                               const ChatRealtimeEventEnvelope& event, bool needsList) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty() || !(storedMessages->hasQueued(id) || (needsList && snapshot.hasUnloadedMessages(id)))) {
    return false;
  }
  // The event is captured by value, since the caller's reference may be gone by the time the list
  // is loaded.
  storedMessages->whenLoaded(id, [this, event] { handleRealtimeEvent(event); });
  return true;
}

void LiveChatRepository::Private::dropStoredMessages(const QString& conversationId) {
  dropStoredMessages(QStringList{conversationId});
}

void LiveChatRepository::Private::dropStoredMessages(const QStringList& conversationIds) {
  QSet<QString> unloaded = snapshot.unloadedMessageConversationIds();
  QHash<QString, QSet<QString>> deleted = snapshot.unloadedDeletedMessageIds();
  bool dropped = false;
  bool droppedDeleted = false;
  for (const QString& id : conversationIds) {
    // `remove` stands first so that a true `dropped` cannot short-circuit it and leave later ids
    // marked.
    dropped = unloaded.remove(id) || dropped;
    droppedDeleted = deleted.remove(id) || droppedDeleted;
  }
  // Without a removed mark the snapshot stays as it was, still sharing its data with earlier
  // copies.
  if (!dropped) return;
  FriendDmSnapshot::Changes changes;
  changes.unloadedMessageConversationIds = std::move(unloaded);
  if (droppedDeleted) changes.unloadedDeletedMessageIds = std::move(deleted);
  snapshot = snapshot.copyWith(changes);
}

QCoro::Task<void> LiveChatRepository::flushPendingChatPersistence() {
  // Holds the writer for the duration of the flush, independently of the repository.
  std::shared_ptr<ChatRepositoryPersistenceLifecycle> persistence = d->persistence;
  co_await persistence->flush();
}

}  // namespace tovan
