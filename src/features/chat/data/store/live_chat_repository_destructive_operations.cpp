#include <QPointer>

#include "core/async/detached.h"
#include "core/network/api_exception.h"
#include "core/network/operations/account_operation_contract_exception.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/domain/session/chat_cache_lifecycle_notification.h"
#include "features/chat/domain/session/chat_destructive_operation_rules.h"

namespace tovan {

using Status = AccountOperationResolutionStatus;

QCoro::Task<ChatDestructiveActionResult> LiveChatRepository::deleteConversationMessagesOperation(
    QString conversationId, QStringList messageIds) {
  const QString id = conversationId.trimmed();
  const QStringList ids = normalizeChatOperationMessageIds(messageIds);
  if (id.isEmpty() || ids.isEmpty()) co_return ChatDestructiveActionResult::applied();
  const std::shared_ptr<ChatApi> api = d->api;
  AccountOperationCoordinator::Request request = [api, id, ids](QString operationId) {
    return api->deleteConversationMessages(id, DeleteConversationMessagesRequest{ids}, operationId);
  };
  const AwaitGuard<LiveChatRepository> guard(this);
  const AccountOperationResolution resolution =
      co_await d->pendingOperations->coordinator().execute(selectedMessagesDeleteIntent(id, ids), std::move(request));
  if (!guard) co_return ChatDestructiveActionResult::pending();
  co_return co_await d->resolveChatOperation(resolution, d->selectedDeleteApplyStep(id, ids),
                                             d->selectedDeleteCurrentResultStep(id, ids));
}

QCoro::Task<ChatDestructiveActionResult> LiveChatRepository::clearConversationMessagesOperation(
    QString conversationId) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty()) co_return ChatDestructiveActionResult::applied();
  const std::shared_ptr<ChatApi> api = d->api;
  AccountOperationCoordinator::Request request = [api, id](QString operationId) {
    return api->clearConversationMessages(id, operationId);
  };
  const AwaitGuard<LiveChatRepository> guard(this);
  const AccountOperationResolution resolution =
      co_await d->pendingOperations->coordinator().execute(conversationHistoryClearIntent(id), std::move(request));
  if (!guard) co_return ChatDestructiveActionResult::pending();
  co_return co_await d->resolveChatOperation(resolution, d->historyClearApplyStep(id),
                                             d->historyClearCurrentResultStep(id));
}

QCoro::Task<ChatDestructiveActionResult> LiveChatRepository::deleteConversationOperation(QString conversationId) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty()) co_return ChatDestructiveActionResult::applied();
  const std::shared_ptr<ChatApi> api = d->api;
  AccountOperationCoordinator::Request request = [api, id](QString operationId) {
    return api->deleteConversation(id, operationId);
  };
  const AwaitGuard<LiveChatRepository> guard(this);
  const AccountOperationResolution resolution =
      co_await d->pendingOperations->coordinator().execute(conversationDeleteIntent(id), std::move(request));
  if (!guard) co_return ChatDestructiveActionResult::pending();
  co_return co_await d->resolveChatOperation(resolution, d->conversationDeleteApplyStep(id),
                                             d->conversationDeleteCurrentResultStep(id));
}

QCoro::Task<ChatDestructiveActionResult> LiveChatRepository::Private::resolveChatOperation(
    AccountOperationResolution resolution, ChatOperationApplyStep apply, ChatOperationCurrentResultStep currentResult) {
  const AwaitGuard<LiveChatRepository> guard(q);
  switch (resolution.status) {
    case Status::Succeeded: {
      if (!resolution.result) {
        throw AccountOperationContractException(QStringLiteral("Succeeded Chat operation is missing result"));
      }
      co_await apply(*resolution.result);
      if (!guard) co_return ChatDestructiveActionResult::pending();
      co_await pendingOperations->coordinator().acknowledge(resolution.operationId);
      co_return ChatDestructiveActionResult::applied();
    }
    case Status::Failed: {
      const QString message = resolution.error && !resolution.error->message.trimmed().isEmpty()
                                  ? resolution.error->message
                                  : QStringLiteral("请求失败，请稍后重试。");
      const QString code = resolution.error ? QString::number(resolution.error->code) : QString();
      throw ApiException(message, code);
    }
    case Status::Pending:
    case Status::Canceled: co_return ChatDestructiveActionResult::pending();
    case Status::NeedsCurrentResult: {
      const bool confirmed = co_await currentResult();
      if (!confirmed || !guard) co_return ChatDestructiveActionResult::pending();
      co_await pendingOperations->coordinator().acknowledge(resolution.operationId);
      co_return ChatDestructiveActionResult::applied();
    }
  }
  co_return ChatDestructiveActionResult::pending();
}

LiveChatRepository::Private::ChatOperationApplyStep LiveChatRepository::Private::selectedDeleteApplyStep(
    QString conversationId, QStringList messageIds) {
  const AwaitGuard<LiveChatRepository> guard(q);
  return [guard, conversationId, messageIds](JsonObject result) -> QCoro::Task<void> {
    // Checked before anything changes: a result that does not match the intent leaves the messages alone.
    const QSet<QString> deleted = readSelectedDeleteResult(result, conversationId, messageIds);
    if (!guard) return []() -> QCoro::Task<void> { co_return; }();
    guard->d->applyDeletedMessageIds(conversationId, deleted);
    return guard->d->persistAndEmit();
  };
}

LiveChatRepository::Private::ChatOperationCurrentResultStep
LiveChatRepository::Private::selectedDeleteCurrentResultStep(QString conversationId, QStringList messageIds) {
  const AwaitGuard<LiveChatRepository> guard(q);
  return [guard, conversationId, messageIds]() -> QCoro::Task<bool> {
    return guard->d->recoverSelectedDeleteCurrentResult(conversationId, messageIds);
  };
}

QCoro::Task<bool> LiveChatRepository::Private::recoverSelectedDeleteCurrentResult(QString conversationId,
                                                                                  QStringList messageIds) {
  const AwaitGuard<LiveChatRepository> guard(q);
  const std::shared_ptr<ChatApi> client = api;
  QSet<QString> confirmed;
  for (const QString& id : messageIds) {
    try {
      const ChatHistoryMessagesEnvelope envelope = co_await client->listMessages(conversationId, std::nullopt, id);
      // The anchor message no longer exists: it was deleted.
      if (envelope.code == ChatApi::kMissingAnchorMessageCode) confirmed.insert(id);
    } catch (...) {
      // Unconfirmed.
    }
    if (!guard) co_return false;
  }
  if (!confirmed.isEmpty()) {
    applyDeletedMessageIds(conversationId, confirmed);
    co_await persistAndEmit();
  }
  co_return confirmed.size() == messageIds.size();
}

LiveChatRepository::Private::ChatOperationApplyStep LiveChatRepository::Private::historyClearApplyStep(
    QString conversationId) {
  const AwaitGuard<LiveChatRepository> guard(q);
  return [guard, conversationId](JsonObject result) -> QCoro::Task<void> {
    checkHistoryClearResult(result, conversationId);
    if (!guard) return []() -> QCoro::Task<void> { co_return; }();
    return guard->d->applyHistoryClear(conversationId);
  };
}

QCoro::Task<void> LiveChatRepository::Private::applyHistoryClear(QString conversationId) {
  outgoing->clearConversation(conversationId);
  history->invalidateConversation(conversationId);
  clearConversationRuntimeState(conversationId);
  const Instant at = now();
  FriendDmSnapshot::MessagesByConversation messages = snapshot.messagesByConversation();
  messages.insert(conversationId, QList<DmMessage>());
  FriendDmSnapshot::Changes changes;
  changes.conversations = conversationList->clearConversationPreviewLocally(at, conversationId);
  changes.messagesByConversation = std::move(messages);
  changes.updatedAt = at;
  snapshot = snapshot.copyWith(changes);
  conversationList->forgetLocalMutation(conversationId);
  co_await persistAndEmit();
}

LiveChatRepository::Private::ChatOperationCurrentResultStep LiveChatRepository::Private::historyClearCurrentResultStep(
    QString conversationId) {
  const AwaitGuard<LiveChatRepository> guard(q);
  return [guard, conversationId]() -> QCoro::Task<bool> {
    return [](AwaitGuard<LiveChatRepository> guard, QString id) -> QCoro::Task<bool> {
      // The outcome stays unknown until a later resume learns it; the latest page shows what is there now.
      if (guard) co_await guard->d->refreshConversationCurrentMessages(id);
      co_return false;
    }(guard, conversationId);
  };
}

LiveChatRepository::Private::ChatOperationApplyStep LiveChatRepository::Private::conversationDeleteApplyStep(
    QString conversationId) {
  const AwaitGuard<LiveChatRepository> guard(q);
  return [guard, conversationId](JsonObject result) -> QCoro::Task<void> {
    checkConversationDeleteResult(result, conversationId);
    return [](AwaitGuard<LiveChatRepository> guard, QString id) -> QCoro::Task<void> {
      if (!guard) co_return;
      co_await guard->d->removeConversationEntryLocally(id);
      if (!guard) co_return;
      co_await guard->d->refreshConversationsAfterCommand();
    }(guard, conversationId);
  };
}

LiveChatRepository::Private::ChatOperationCurrentResultStep
LiveChatRepository::Private::conversationDeleteCurrentResultStep(QString conversationId) {
  const AwaitGuard<LiveChatRepository> guard(q);
  return [guard, conversationId]() -> QCoro::Task<bool> {
    return guard->d->recoverConversationDeleteCurrentResult(conversationId);
  };
}

QCoro::Task<bool> LiveChatRepository::Private::recoverConversationDeleteCurrentResult(QString conversationId) {
  const AwaitGuard<LiveChatRepository> guard(q);
  try {
    co_await refreshConversations();
  } catch (...) {
    co_return false;
  }
  if (!guard || summaryFor(conversationId)) co_return false;
  // Confirmed: forget the conversation's messages and draft as a confirmed result does.
  co_await removeConversationEntryLocally(conversationId);
  co_return true;
}

void LiveChatRepository::Private::applyDeletedMessageIds(const QString& conversationId,
                                                         const QSet<QString>& deletedIds) {
  history->invalidateConversation(conversationId);
  history->invalidateLoads(conversationId);
  QList<DmMessage> kept;
  for (const DmMessage& message : conversationMessages(conversationId)) {
    const bool deleted = message.messageId() && deletedIds.contains(*message.messageId());
    if (!deleted) {
      kept.append(message);
      continue;
    }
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
  snapshot = snapshot.copyWith(changes);
  history->updateLoadedMessageIds(conversationId, kept);
}

QCoro::Task<void> LiveChatRepository::Private::removeConversationEntryLocally(QString conversationId) {
  const AwaitGuard<LiveChatRepository> guard(q);
  outgoing->clearConversation(conversationId);
  history->invalidateCollection();
  history->invalidateConversation(conversationId);
  clearConversationRuntimeState(conversationId);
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
  if (!guard) co_return;
  const std::shared_ptr<ChatTextDraftRepository> drafts = chatTextDraftRepository;
  if (!drafts) co_return;
  std::function<QCoro::Task<void>()> call = [drafts, conversationId]() {
    return drafts->clearConversation(conversationId);
  };
  co_await runChatCacheLifecycleNotification(std::move(call));
}

void LiveChatRepository::Private::clearConversationRuntimeState(const QString& conversationId) {
  history->clearConversation(conversationId);
  agentTasks->clearConversation(conversationId);
}

QCoro::Task<void> LiveChatRepository::Private::refreshConversationCurrentMessages(QString conversationId) {
  try {
    co_await refreshConversationPageOne(conversationId, std::nullopt, 0);
  } catch (...) {
  }
}

QCoro::Task<ChatDestructiveActionResult> LiveChatRepository::Private::resolveRecoveredChatOperation(
    PendingAccountOperation operation, AccountOperationResolution resolution) {
  const RecoveredChatOperation recovered = readRecoveredChatOperation(operation);
  const QString& id = recovered.conversationId;
  switch (operation.type) {
    case AccountOperationType::SelectedMessagesDelete:
      co_return co_await resolveChatOperation(resolution, selectedDeleteApplyStep(id, recovered.messageIds),
                                              selectedDeleteCurrentResultStep(id, recovered.messageIds));
    case AccountOperationType::ConversationHistoryClear:
      co_return co_await resolveChatOperation(resolution, historyClearApplyStep(id), historyClearCurrentResultStep(id));
    default:
      co_return co_await resolveChatOperation(resolution, conversationDeleteApplyStep(id),
                                              conversationDeleteCurrentResultStep(id));
  }
}

}  // namespace tovan
