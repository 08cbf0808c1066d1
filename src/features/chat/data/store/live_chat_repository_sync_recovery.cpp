#include <QPointer>

#include "core/async/detached.h"
#include "features/chat/data/store/live_chat_repository_p.h"

namespace tovan {
namespace {

using Facts = LiveChatRepository::Private::SyncRecoveryFacts;
using IsActive = std::function<bool()>;

}  // namespace

QCoro::Task<ChatSyncRecoveryResult> LiveChatRepository::requestChatSyncRecovery() {
  return d->syncRecovery->requestChatSyncRecovery();
}

QCoro::Task<ChatSyncRecoveryResult> LiveChatRepository::Private::recoverChatFacts() {
  const auto token = lifecycleGate.capture();
  if (!token) co_return ChatSyncRecoveryResult::canceled;
  const AwaitGuard<LiveChatRepository> guard(q);
  const qint64 authority = authorityGeneration;
  const QList<ChatMessageSequenceGapToken> gapTokens = history->pendingGapTokens();
  const ChatRepositoryLifecycleToken captured = *token;
  // Current while the store lives, its lifecycle token holds and no new authority (token, session) took over.
  const IsActive isActive = AwaitGuard(q)
                                .watch(lifecycleGate, captured)
                                .watchWith([this, authority] { return authorityGeneration == authority; })
                                .asCheck();
  const std::shared_ptr<ChatApi> client = api;
  const auto facts = std::make_shared<std::optional<Facts>>();
  ChatSyncRecoveryCoordinator::ReadSyncVersion read = [client]() { return readChatSyncVersion(client); };
  ChatSyncRecoveryCoordinator::LoadFacts load = [guard, facts, isActive]() {
    return loadChatSyncRecoveryFactsInto(guard, facts, isActive);
  };
  ChatSyncRecoveryResult result = ChatSyncRecoveryResult::canceled;
  try {
    result = co_await syncRecovery->coordinator().recover(isActive, std::move(read), std::move(load));
    if (result != ChatSyncRecoveryResult::stable || !facts->has_value() || !isActive()) co_return result;
    Facts loaded = **facts;
    const std::optional<QString> merged = co_await applyChatSyncRecoveryFacts(std::move(loaded), isActive);
    if (!isActive()) co_return result;
    if (merged) {
      for (const ChatMessageSequenceGapToken& gap : gapTokens) {
        if (gap.conversationId == *merged) history->clearGapIfCurrent(gap);
      }
    }
    co_await reconcilePendingOutgoingAfterReconnect(isActive, merged);
  } catch (...) {
    // A failed read, load or merge ends the recovery silently; what was applied before stays.
  }
  co_return result;
}

QCoro::Task<qint64> LiveChatRepository::Private::readChatSyncVersion(std::shared_ptr<ChatApi> api) {
  const SyncStateEnvelope envelope = co_await api->getSyncState();
  if (envelope.code != 0 || !envelope.data) throw ChatApi::envelopeFailure(envelope.code, envelope.message);
  co_return envelope.data->syncVersion;
}

QCoro::Task<void> LiveChatRepository::Private::loadChatSyncRecoveryFactsInto(
    AwaitGuard<LiveChatRepository> guard, std::shared_ptr<std::optional<Facts>> facts, IsActive isActive) {
  if (!guard) throw ChatConversationCursorLoadCanceled();
  Facts loaded = co_await guard->d->loadChatSyncRecoveryFacts(isActive);
  *facts = std::move(loaded);
}

QCoro::Task<LiveChatRepository::Private::SyncRecoveryFacts> LiveChatRepository::Private::loadChatSyncRecoveryFacts(
    IsActive isActive) {
  const AwaitGuard<LiveChatRepository> guard(q);
  Facts facts;
  const ChatStoreConversationList::FirstPageRequest request = conversationList->beginFirstPage();
  facts.collectionToken = request.token;
  facts.listMutationMark = request.listMutationMark;
  const ChatConversationCursorPage page = co_await conversationList->loadFirstPage(isActive);
  if (!guard || !isActive()) throw ChatConversationCursorLoadCanceled();
  facts.pageOneItems = page.items;
  facts.nextCursor = page.nextCursor;
  const QString opened = openedConversationId.value_or(QString()).trimmed();
  if (opened.isEmpty()) co_return facts;
  facts.conversationId = opened;
  facts.latestToken = history->beginLatest(opened);
  facts.taskMutationToken = agentTasks->captureConversation(opened);
  facts.pendingOutgoing = outgoing->capturePending(opened);
  ChatHistoryMessagesPage window = co_await history->loadLatestWindow(opened);
  if (!guard || !isActive()) throw ChatConversationCursorLoadCanceled();
  facts.latestPage = std::move(window);
  facts.capturedAt = now();
  co_return facts;
}

QCoro::Task<std::optional<QString>> LiveChatRepository::Private::applyChatSyncRecoveryFacts(Facts facts,
                                                                                            IsActive isActive) {
  if (!isActive()) co_return std::nullopt;
  const AwaitGuard<LiveChatRepository> guard(q);
  QList<DmConversationSummary> conversations = snapshot.conversations();
  if (history->isCurrent(facts.collectionToken)) {
    conversations =
        conversationList->mergeFirstPage(conversations, facts.listMutationMark, facts.pageOneItems, facts.nextCursor);
  }
  FriendDmSnapshot::MessagesByConversation messages = snapshot.messagesByConversation();
  std::optional<QString> merged;
  QList<DmMessage> captured;
  if (facts.conversationId && facts.conversationId == openedConversationId && facts.latestPage && facts.latestToken &&
      history->isCurrent(*facts.latestToken)) {
    const QString id = *facts.conversationId;
    captured = facts.pendingOutgoing;
    outgoing->confirmDurableFromHistory(id, facts.latestPage->items, captured);
    const ChatHistoryDataResult result = history->mergeLatestPage(id, *facts.latestPage);
    messages.insert(id, result.messages);
    merged = id;
  }
  if (!isActive()) co_return std::nullopt;
  FriendDmSnapshot::Changes changes;
  changes.conversations = std::move(conversations);
  changes.messagesByConversation = messages;
  changes.updatedAt = now();
  snapshot = snapshot.copyWith(changes);
  if (merged) {
    const QString& id = *merged;
    QList<std::optional<qint64>> sequences;
    for (const DmMessage& message : messages.value(id)) sequences.append(message.conversationSeq());
    history->observeSequences(id, sequences);
    outgoing->reconcilePendingFromHistory(id, facts.latestPage->items, captured);
    if (facts.taskMutationToken && facts.capturedAt) {
      agentTasks->restoreTaskDisplays(id, facts.latestPage->agentTaskDisplays, *facts.capturedAt,
                                      *facts.taskMutationToken);
    }
    history->restartPaging(id);
  }
  if (isActive()) co_await persistAndEmit();
  if (!guard) co_return std::nullopt;
  co_return merged;
}

}  // namespace tovan
