/*
 * Links the chat repository's private state to the chat sync recovery code. The public request is
 * handed straight to the recovery object, while the facts object built here reaches the
 * repository's state through a table of callbacks. Each callback captures the private object and
 * looks up its members when it is called, so it works on the state of that moment and not of the
 * time the table was built. The callbacks are therefore valid only as long as that private object
 * lives.
 */
#include "features/chat/data/store/live_chat_repository_p.h"

namespace tovan {

QCoro::Task<ChatSyncRecoveryResult> LiveChatRepository::requestChatSyncRecovery() {
  // Not a coroutine itself: the recovery object's own task is returned, so its result or failure
  // reaches the caller unchanged. The pointer is used without a check and has to be set before the
  // first request.
  return d->syncRecovery->requestChatSyncRecovery();
}

std::unique_ptr<ChatStoreSyncRecoveryFacts> LiveChatRepository::Private::createSyncRecoveryFacts() {
  // The named initializers have to stay in the order in which Port declares its members, or this
  // no longer compiles. The snapshot callback hands out a copy, so a caller that keeps it across a
  // wait must ask again to see later changes. Replacing the snapshot only assigns it in memory;
  // persistAndEmit is a separate call.
  return std::make_unique<ChatStoreSyncRecoveryFacts>(
      api, clock, lifecycleGate,
      ChatStoreSyncRecoveryFacts::Port{
          .snapshot = [this] { return snapshot; },
          .replaceSnapshot = [this](FriendDmSnapshot next) { snapshot = std::move(next); },
          .openedConversationId = [this] { return openedConversationId; },
          .persistAndEmit = [this] { return persistAndEmit(); },
          .beginFirstPage = [this] { return conversationList->beginFirstPage(); },
          .loadFirstPage =
              [this](std::function<bool()> isActive) { return conversationList->loadFirstPage(std::move(isActive)); },
          .mergeFirstPage =
              [this](const QList<DmConversationSummary>& current, qint64 listMutationMark,
                     const QList<ChatConversationListItem>& items, const std::optional<QString>& nextCursor) {
                return conversationList->mergeFirstPage(current, listMutationMark, items, nextCursor);
              },
          .isCurrent = [this](const ChatReconciliationGenerationToken& token) { return history->isCurrent(token); },
          .beginLatest = [this](const QString& conversationId) { return history->beginLatest(conversationId); },
          .loadLatestWindow =
              [this](QString conversationId) { return history->loadLatestWindow(std::move(conversationId)); },
          .mergeLatestPage =
              [this](const QString& conversationId, const ChatHistoryMessagesPage& page) {
                return history->mergeLatestPage(conversationId, page);
              },
          .observeSequences =
              [this](const QString& conversationId, const QList<std::optional<qint64>>& sequences) {
                history->observeSequences(conversationId, sequences);
              },
          .restartPaging = [this](const QString& conversationId) { history->restartPaging(conversationId); },
          .pendingGapTokens = [this] { return history->pendingGapTokens(); },
          .clearGapIfCurrent = [this](const ChatMessageSequenceGapToken& token) { history->clearGapIfCurrent(token); },
          .captureTaskMutations =
              [this](const QString& conversationId) { return agentTasks->captureConversation(conversationId); },
          .restoreTaskDisplays =
              [this](const QString& conversationId, const QList<ChatAgentTaskDisplay>& displays, const Instant& at,
                     const ChatAgentTaskMutationGenerationToken& token) {
                agentTasks->restoreTaskDisplays(conversationId, displays, at, token);
              },
          .capturePendingOutgoing =
              [this](const QString& conversationId) { return outgoing->capturePending(conversationId); },
          .confirmDurableFromHistory =
              [this](const QString& conversationId, const QList<ChatHistoryMessageItem>& items,
                     const QList<DmMessage>& captured) {
                // The captured list is the caller's own and is not read again here, so a message
                // that became pending after the capture is not in it.
                outgoing->confirmDurableFromHistory(conversationId, items, captured);
              },
          .reconcilePendingFromHistory =
              [this](const QString& conversationId, const QList<ChatHistoryMessageItem>& items,
                     const QList<DmMessage>& captured) {
                outgoing->reconcilePendingFromHistory(conversationId, items, captured);
              },
          .reconcilePendingOutgoingAfterReconnect =
              [this](std::function<bool()> isActive, std::optional<QString> mergedConversationId) {
                return reconcilePendingOutgoingAfterReconnect(std::move(isActive), std::move(mergedConversationId));
              }});
}

}  // namespace tovan
