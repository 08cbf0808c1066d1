/*
 * Reloads the newest page of one conversation's messages into the shared snapshot, after opening
 * the private conversation on the server when a target is given. A generation token and a liveness
 * check are tested again after the waits, so a refresh that was superseded or is no longer wanted
 * stops before it replaces messages. The silent variant follows the same path but requires an
 * activity check and keeps failures to itself.
 */
#include "core/async/detached.h"
#include "features/chat/data/store/live_chat_repository_p.h"

namespace tovan {

QCoro::Task<void> LiveChatRepository::Private::refreshConversationPageOne(
    QString conversationId, std::optional<ChatConversationOpenTarget> openTarget, qint64 initialUnreadCount,
    std::function<bool()> isActive) {
  const AwaitGuard<LiveChatRepository> guard(q);
  const auto active = [&]() { return guard && (!isActive || isActive()); };
  if (!active()) co_return;
  const ChatReconciliationGenerationToken token = history->beginLatest(conversationId);
  const auto current = [&]() { return guard && history->isCurrent(token); };

  if (openTarget && !openTarget->targetId.trimmed().isEmpty()) {
    OpenPrivateConversationRequest request;
    request.targetType = openTarget->targetType;
    request.targetId = openTarget->targetId.trimmed();
    // A failed open is swallowed, and the history load below still runs with the conversation id
    // that was passed in.
    try {
      std::shared_ptr<ChatApi> client = api;
      const ChatConversationEnvelope envelope = co_await client->openPrivateConversation(request);
      if (!active()) co_return;
      if (envelope.data) {
        if (!current()) co_return;
        conversationList->upsertConversationSummary(*envelope.data);
        if (!active()) co_return;
        co_await persistAndEmit();
        if (!active()) co_return;
      }
    } catch (...) {
    }
  }
  if (!active() || !current()) co_return;

  // Group members are awaited only for a caller without an activity check; the silent variant
  // passes one and so skips this.
  if (!isActive) {
    co_await groups->ensureGroupMembersLoaded(conversationId, token);
    if (!active() || !current()) co_return;
  }

  // Captured before the load, so the page is later compared with what was pending when the request
  // left.
  const QList<DmMessage> captured = outgoing->capturePending(conversationId);
  const ChatAgentTaskMutationGenerationToken taskToken = agentTasks->captureConversation(conversationId);
  const ChatHistoryMessagesPage page = co_await history->loadLatestWindow(conversationId);
  if (!active() || !current()) co_return;
  const Instant loadedAt = now();

  // There is no wait from here to the save, so the whole merge works on one state.
  outgoing->confirmDurableFromHistory(conversationId, page.items, captured);
  history->restartPaging(conversationId);
  const ChatHistoryDataResult merged = history->mergeLatestPage(conversationId, page);
  replaceConversationMessages(conversationId, merged.messages);
  outgoing->reconcilePendingFromHistory(conversationId, page.items, captured);
  agentTasks->restoreTaskDisplays(conversationId, page.agentTaskDisplays, loadedAt, taskToken);

  if (!active()) co_return;
  co_await persistAndEmit();
  if (active() && initialUnreadCount > 0) {
    runDetached(accountView->markConversationRead(conversationId), QStringLiteral("chat read receipt"));
  }
}

QCoro::Task<void> LiveChatRepository::Private::refreshConversationPageOneSilently(QString conversationId,
                                                                                  std::function<bool()> isActive) {
  if (!isActive || !isActive()) co_return;
  try {
    co_await refreshConversationPageOne(conversationId, std::nullopt, 0, isActive);
  } catch (...) {
  }
}

}  // namespace tovan
