/*
 * Turns recovery requests into a single running drain that brings the store level with the server.
 * Requests only raise a counter; the drain loops until the handled counter catches up, so a burst
 * of signals shares one pass. Each pass first awaits the pending-operation step, then reads the
 * sync version, loads page one of the conversation list and the opened conversation's latest
 * messages, and merges them into the snapshot. Facts are discarded when the lifecycle or authority
 * generation has moved on. The owner can be destroyed at any suspension, hence the checks after
 * each await.
 */
#include <QPointer>

#include "core/async/detached.h"
#include "features/chat/data/live_chat_repository_p.h"

namespace tovan {
namespace {

using Facts = LiveChatRepository::Private::SyncRecoveryFacts;
using IsActive = std::function<bool()>;

}  // namespace

QCoro::Task<ChatSyncRecoveryResult> LiveChatRepository::requestChatSyncRecovery() {
  // An explicit request does not wait out the retry delay of a failed pass.
  d->syncRecoveryBackoff.reset();
  d->stopChatSyncRecoveryRetry();
  // A closed gate ends here without counting the request, so no drain is left owing a pass.
  if (!d->lifecycleGate.isOpen()) co_return ChatSyncRecoveryResult::canceled;
  ++d->syncRecoveryRequests;
  const std::optional<OneShot<ChatSyncRecoveryResult>> drain = d->ensureChatSyncRecoveryDrain();
  if (!drain) co_return ChatSyncRecoveryResult::canceled;
  co_return co_await drain->wait();
}

// Unlike the explicit request, it leaves a waiting retry timer alone: the request is counted and
// served when the timer fires.
void LiveChatRepository::Private::requestChatSyncRecoveryInternal() {
  if (!lifecycleGate.isOpen()) return;
  ++syncRecoveryRequests;
  ensureChatSyncRecoveryDrain();
}

// Joins the running drain or starts one. Empty when the gate is closed with no drain running, or
// while the retry timer is pending.
std::optional<OneShot<ChatSyncRecoveryResult>> LiveChatRepository::Private::ensureChatSyncRecoveryDrain() {
  if (!lifecycleGate.isOpen() || syncRecoveryDrain) return syncRecoveryDrain;
  if (syncRecoveryRetryTimer && syncRecoveryRetryTimer->isActive()) return std::nullopt;
  // The drain may end before runDetached returns; the caller gets this copy.
  OneShot<ChatSyncRecoveryResult> drain;
  // Stored before the start, so a request made during the drain's first synchronous steps joins it
  // instead of starting a second.
  syncRecoveryDrain = drain;
  runDetached(runChatSyncRecoveryDrain(q, drain), QStringLiteral("chat sync recovery drain"));
  return drain;
}

void LiveChatRepository::Private::stopChatSyncRecoveryRetry() {
  if (syncRecoveryRetryTimer) syncRecoveryRetryTimer->stop();
}

// Settles the one-shot before looking at the store again, so waiters get an answer even if the
// repository was destroyed meanwhile.
QCoro::Task<void> LiveChatRepository::Private::runChatSyncRecoveryDrain(QPointer<LiveChatRepository> store,
                                                                        OneShot<ChatSyncRecoveryResult> drain) {
  std::exception_ptr failure;
  ChatSyncRecoveryResult result = ChatSyncRecoveryResult::canceled;
  try {
    result = co_await store->d->drainChatSyncRecoverySignals();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    drain.fail(failure);
  } else {
    drain.complete(result);
  }
  if (!store) co_return;
  Private* self = store->d.get();
  // Clears the slot only if it still holds this drain. A request counted after the loop ended may
  // have joined the finished drain, so the counters are compared again below.
  if (self->syncRecoveryDrain && self->syncRecoveryDrain->sameAs(drain)) self->syncRecoveryDrain.reset();
  if (!self->lifecycleGate.isOpen() || self->syncRecoveryHandled >= self->syncRecoveryRequests) co_return;
  if (!failure) {
    self->ensureChatSyncRecoveryDrain();
    co_return;
  }
  // The pending-operation step failed: try again after a growing delay instead of at once.
  if (!self->syncRecoveryRetryTimer) {
    self->syncRecoveryRetryTimer = self->clock.createTimer();
    self->syncRecoveryRetryTimer->setSingleShot(true);
    QObject::connect(self->syncRecoveryRetryTimer.get(), &ClockTimer::timeout, store,
                     [self] { self->ensureChatSyncRecoveryDrain(); });
  }
  self->syncRecoveryRetryTimer->start(self->syncRecoveryBackoff.nextDelayMs());
}

// Runs passes until no request is outstanding. A failing pending-operation step leaves the loop
// with the handled counter unchanged, which is what makes the caller schedule a retry.
QCoro::Task<ChatSyncRecoveryResult> LiveChatRepository::Private::drainChatSyncRecoverySignals() {
  const QPointer<LiveChatRepository> store = q;
  ChatSyncRecoveryResult last = ChatSyncRecoveryResult::canceled;
  while (store && lifecycleGate.isOpen() && syncRecoveryHandled < syncRecoveryRequests) {
    // Taken before the work: with 3 requests the pass marks 3 as handled, and a fourth arriving
    // midway forces another pass, since its facts may already have been read.
    const qint64 mark = syncRecoveryRequests;
    co_await recoverPendingChatOperations();
    if (!store) break;
    syncRecoveryBackoff.reset();
    last = co_await recoverChatFacts();
    if (!store) break;
    syncRecoveryHandled = mark;
  }
  co_return last;
}

// One pass over the server facts. Failures are swallowed here, so the pass still counts as handled
// and does not start the retry timer.
QCoro::Task<ChatSyncRecoveryResult> LiveChatRepository::Private::recoverChatFacts() {
  const auto token = lifecycleGate.capture();
  if (!token) co_return ChatSyncRecoveryResult::canceled;
  const QPointer<LiveChatRepository> store = q;
  const qint64 authority = authorityGeneration;
  // Gaps are captured before loading, so one that opens during the load is not cleared by data
  // that may predate it.
  QList<ChatMessageSequenceGapToken> gapTokens;
  const auto gaps = sequenceTracker.pendingGaps();
  for (auto it = gaps.cbegin(); it != gaps.cend(); ++it) {
    if (const auto gap = sequenceTracker.gapToken(it.key())) gapTokens.append(*gap);
  }
  const ChatRepositoryLifecycleToken captured = *token;
  const IsActive isActive = [store, captured, authority] {
    return store && store->d->lifecycleGate.isCurrent(captured) && store->d->authorityGeneration == authority;
  };
  const std::shared_ptr<ChatApi> client = api;
  const auto facts = std::make_shared<std::optional<Facts>>();
  ChatSyncRecoveryCoordinator::ReadSyncVersion read = [client]() { return readChatSyncVersion(client); };
  ChatSyncRecoveryCoordinator::LoadFacts load = [store, facts, isActive]() {
    return loadChatSyncRecoveryFactsInto(store, facts, isActive);
  };
  ChatSyncRecoveryResult result = ChatSyncRecoveryResult::canceled;
  try {
    result = co_await syncRecovery.recover(isActive, std::move(read), std::move(load));
    // Facts are merged only after a stable result; otherwise the snapshot stays as it was.
    if (result != ChatSyncRecoveryResult::stable || !facts->has_value() || !isActive()) co_return result;
    Facts loaded = **facts;
    const std::optional<QString> merged = co_await applyChatSyncRecoveryFacts(std::move(loaded), isActive);
    if (!isActive()) co_return result;
    if (merged) {
      for (const ChatMessageSequenceGapToken& gap : gapTokens) {
        // Only the merged conversation had its messages reloaded. With gaps in A and B and A open,
        // B's gap stays pending.
        if (gap.conversationId == *merged) sequenceTracker.clearPendingGapIfCurrent(gap);
      }
    }
    co_await reconcilePendingOutgoingAfterReconnect(isActive, merged);
  } catch (...) {
    // A failed read, load or merge ends the recovery silently; what was applied before stays.
  }
  co_return result;
}

// Holds the API by shared pointer across the await. An error code or absent data throws, so no
// made-up version enters the comparison.
QCoro::Task<qint64> LiveChatRepository::Private::readChatSyncVersion(std::shared_ptr<ChatApi> api) {
  const SyncStateEnvelope envelope = co_await api->getSyncState();
  if (envelope.code != 0 || !envelope.data) throw ChatApi::envelopeFailure(envelope.code, envelope.message);
  co_return envelope.data->syncVersion;
}

QCoro::Task<void> LiveChatRepository::Private::loadChatSyncRecoveryFactsInto(
    QPointer<LiveChatRepository> store, std::shared_ptr<std::optional<Facts>> facts, IsActive isActive) {
  if (!store) throw ChatConversationCursorLoadCanceled();
  Facts loaded = co_await store->d->loadChatSyncRecoveryFacts(isActive);
  *facts = std::move(loaded);
}

QCoro::Task<LiveChatRepository::Private::SyncRecoveryFacts> LiveChatRepository::Private::loadChatSyncRecoveryFacts(
    IsActive isActive) {
  const QPointer<LiveChatRepository> store = q;
  Facts facts;
  // Both marks precede the request, so list changes made while it runs can be recognised at the
  // merge.
  facts.collectionToken = reconciliationGeneration.beginCollection();
  facts.listMutationMark = conversationListReconciler.mutationCounter();
  conversationPagination.cancelLoad();
  const ChatConversationCursorPage page = co_await conversationCursorLoader.loadPage(std::nullopt, isActive);
  if (!store || !isActive()) throw ChatConversationCursorLoadCanceled();
  facts.pageOneItems = page.items;
  facts.nextCursor = page.nextCursor;
  const QString opened = openedConversationId.value_or(QString()).trimmed();
  // With no conversation open, the facts hold the list page alone and the merge leaves messages
  // untouched.
  if (opened.isEmpty()) co_return facts;
  facts.conversationId = opened;
  // Tokens and pending messages are also taken before the history request, to describe the state
  // the loaded window is compared with.
  facts.latestToken = reconciliationGeneration.beginLatest(opened);
  facts.taskMutationToken = agentTaskMutations.captureConversation(opened);
  facts.pendingOutgoing = capturePendingOutgoingMessages(opened);
  ChatHistoryMessagesPage window = co_await historyPagination.loadWindow(opened);
  if (!store || !isActive()) throw ChatConversationCursorLoadCanceled();
  facts.latestPage = std::move(window);
  facts.capturedAt = now();
  co_return facts;
}

// Merges the facts and returns the conversation whose messages were merged, or none. From reading
// the snapshot to replacing it nothing suspends; an await in between could overwrite changes made
// meanwhile.
QCoro::Task<std::optional<QString>> LiveChatRepository::Private::applyChatSyncRecoveryFacts(Facts facts,
                                                                                            IsActive isActive) {
  if (!isActive()) co_return std::nullopt;
  const QPointer<LiveChatRepository> store = q;
  QList<DmConversationSummary> conversations = snapshot.conversations();
  // A newer collection load makes this page stale, so the present list and its paging cursor are
  // both kept.
  if (reconciliationGeneration.isCurrent(facts.collectionToken)) {
    conversations =
        conversationListReconciler.merge(conversations, facts.listMutationMark, summariesFromPage(facts.pageOneItems));
    conversationPagination.completeFirstPage(facts.nextCursor);
  }
  FriendDmSnapshot::MessagesByConversation messages = snapshot.messagesByConversation();
  std::optional<QString> merged;
  QList<DmMessage> captured;
  // If the user moved from A to B during the load, A's window is dropped, the list is still merged
  // and none is returned.
  if (facts.conversationId && facts.conversationId == openedConversationId && facts.latestPage && facts.latestToken &&
      reconciliationGeneration.isCurrent(*facts.latestToken)) {
    const QString id = *facts.conversationId;
    captured = facts.pendingOutgoing;
    confirmDurableOutgoingFromHistory(id, facts.latestPage->items, captured);
    const ChatHistoryDataResult result =
        historyPagination.mergeLatestPage(id, conversationMessages(id), {}, *facts.latestPage);
    messages.insert(id, result.messages);
    merged = id;
  }
  if (!isActive()) co_return std::nullopt;
  FriendDmSnapshot::Changes changes;
  changes.conversations = std::move(conversations);
  changes.messagesByConversation = messages;
  changes.updatedAt = now();
  // Replaced before the steps below, which work on the repository's current snapshot.
  snapshot = snapshot.copyWith(changes);
  if (merged) {
    const QString& id = *merged;
    QList<std::optional<qint64>> sequences;
    for (const DmMessage& message : messages.value(id)) sequences.append(message.conversationSeq());
    observeConversationSequenceBatch(id, sequences);
    reconcilePendingOutgoingFromHistory(id, facts.latestPage->items, captured);
    if (facts.taskMutationToken && facts.capturedAt) {
      restoreAgentTaskDisplays(id, facts.latestPage->agentTaskDisplays, *facts.capturedAt, *facts.taskMutationToken);
    }
    // History loads begun before this merge started from the earlier message list, so their tokens
    // are invalidated in both directions.
    reconciliationGeneration.invalidateOlder(id);
    reconciliationGeneration.invalidateNewer(id);
    historyLoads->invalidateConversation(id);
  }
  if (isActive()) co_await persistAndEmit();
  // Saving suspends, so the owner may be gone; only locals are used from here.
  if (!store) co_return std::nullopt;
  co_return merged;
}

}  // namespace tovan
