/*
 * Sends three kinds of chat deletion through the account operation port and settles each outcome.
 * An entry point cleans its ids, builds the request and the intent, and awaits execute; a resumed
 * operation arrives with its resolution already known. Both then hand resolveChatOperation a pair
 * of steps, one for a succeeded result and one for an unknown outcome. Journal entries are
 * acknowledged only there, after a step has finished. Because the object can be destroyed during
 * an await, resumed code tests an AwaitGuard before it touches the port again.
 */
#include "features/chat/data/store/chat_store_destructive_operations.h"

#include "core/async/await_guard.h"
#include "core/network/api_exception.h"
#include "core/network/operations/account_operation_contract_exception.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/domain/session/chat_destructive_operation_rules.h"

namespace tovan {

using Status = AccountOperationResolutionStatus;

ChatStoreDestructiveOperations::ChatStoreDestructiveOperations(std::shared_ptr<ChatApi> api, Port port)
    : m_api(std::move(api)), m_port(std::move(port)) {}

ChatStoreDestructiveOperations::~ChatStoreDestructiveOperations() = default;

QCoro::Task<ChatDestructiveActionResult> ChatStoreDestructiveOperations::deleteConversationMessagesOperation(
    QString conversationId, QStringList messageIds) {
  const QString id = conversationId.trimmed();
  const QStringList ids = normalizeChatOperationMessageIds(messageIds);
  if (id.isEmpty() || ids.isEmpty()) co_return ChatDestructiveActionResult::applied();
  const std::shared_ptr<ChatApi> api = m_api;
  // The closure holds its own api pointer and copies of the ids, not this, so it can still run
  // when this object is gone.
  AccountOperationCoordinator::Request request = [api, id, ids](QString operationId) {
    return api->deleteConversationMessages(id, DeleteConversationMessagesRequest{ids}, operationId);
  };
  const AwaitGuard guard(this);
  AccountOperationIntent intent = selectedMessagesDeleteIntent(id, ids);
  const AccountOperationResolution resolution = co_await m_port.execute(std::move(intent), std::move(request));
  // The deletion may already have happened on the server, but with the object gone nothing is
  // applied or acknowledged here. Pending reports it as unsettled.
  if (!guard) co_return ChatDestructiveActionResult::pending();
  co_return co_await guard->resolveChatOperation(resolution, guard->selectedDeleteApplyStep(id, ids),
                                                 guard->selectedDeleteCurrentResultStep(id, ids));
}

QCoro::Task<ChatDestructiveActionResult> ChatStoreDestructiveOperations::clearConversationMessagesOperation(
    QString conversationId) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty()) co_return ChatDestructiveActionResult::applied();
  const std::shared_ptr<ChatApi> api = m_api;
  AccountOperationCoordinator::Request request = [api, id](QString operationId) {
    return api->clearConversationMessages(id, operationId);
  };
  const AwaitGuard guard(this);
  AccountOperationIntent intent = conversationHistoryClearIntent(id);
  const AccountOperationResolution resolution = co_await m_port.execute(std::move(intent), std::move(request));
  if (!guard) co_return ChatDestructiveActionResult::pending();
  co_return co_await guard->resolveChatOperation(resolution, guard->historyClearApplyStep(id),
                                                 guard->historyClearCurrentResultStep(id));
}

QCoro::Task<ChatDestructiveActionResult> ChatStoreDestructiveOperations::deleteConversationOperation(
    QString conversationId) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty()) co_return ChatDestructiveActionResult::applied();
  const std::shared_ptr<ChatApi> api = m_api;
  AccountOperationCoordinator::Request request = [api, id](QString operationId) {
    return api->deleteConversation(id, operationId);
  };
  const AwaitGuard guard(this);
  AccountOperationIntent intent = conversationDeleteIntent(id);
  const AccountOperationResolution resolution = co_await m_port.execute(std::move(intent), std::move(request));
  if (!guard) co_return ChatDestructiveActionResult::pending();
  co_return co_await guard->resolveChatOperation(resolution, guard->conversationDeleteApplyStep(id),
                                                 guard->conversationDeleteCurrentResultStep(id));
}

QCoro::Task<ChatDestructiveActionResult> ChatStoreDestructiveOperations::resolveRecoveredChatOperation(
    PendingAccountOperation operation, AccountOperationResolution resolution) {
  const RecoveredChatOperation recovered = readRecoveredChatOperation(operation);
  const QString& id = recovered.conversationId;
  switch (operation.type) {
    case AccountOperationType::SelectedMessagesDelete:
      co_return co_await resolveChatOperation(resolution, selectedDeleteApplyStep(id, recovered.messageIds),
                                              selectedDeleteCurrentResultStep(id, recovered.messageIds));
    case AccountOperationType::ConversationHistoryClear:
      co_return co_await resolveChatOperation(resolution, historyClearApplyStep(id), historyClearCurrentResultStep(id));
    // Any type not named above takes the conversation delete steps, so another kind of operation
    // needs its own case.
    default:
      co_return co_await resolveChatOperation(resolution, conversationDeleteApplyStep(id),
                                              conversationDeleteCurrentResultStep(id));
  }
}

// Turns a resolution into a result. Applied means the effect ran or was confirmed and the entry
// was acknowledged; pending means it was not acknowledged here; a failed operation throws.
QCoro::Task<ChatDestructiveActionResult> ChatStoreDestructiveOperations::resolveChatOperation(
    AccountOperationResolution resolution, ApplyStep apply, CurrentResultStep currentResult) {
  const AwaitGuard guard(this);
  switch (resolution.status) {
    case Status::Succeeded: {
      if (!resolution.result) {
        throw AccountOperationContractException(QStringLiteral("Succeeded Chat operation is missing result"));
      }
      // The effect comes before the acknowledgement: if apply throws, for example on a mismatched
      // result, the entry is not acknowledged. The other order could leave the effect unapplied
      // with its journal entry gone.
      co_await apply(*resolution.result);
      if (!guard) co_return ChatDestructiveActionResult::pending();
      co_await guard->m_port.acknowledge(resolution.operationId);
      co_return ChatDestructiveActionResult::applied();
    }
    case Status::Failed: {
      // A blank message is replaced by the general text, while a usable one is passed on
      // untrimmed. A message of two spaces with code 409 throws the general text with code "409";
      // without an error object the code is empty.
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
      // Pending covers two cases: the effect was not confirmed, or the object went away during the
      // check. Both skip the acknowledgement.
      if (!confirmed || !guard) co_return ChatDestructiveActionResult::pending();
      co_await guard->m_port.acknowledge(resolution.operationId);
      co_return ChatDestructiveActionResult::applied();
    }
  }
  co_return ChatDestructiveActionResult::pending();
}

ChatStoreDestructiveOperations::ApplyStep ChatStoreDestructiveOperations::selectedDeleteApplyStep(
    QString conversationId, QStringList messageIds) {
  const AwaitGuard guard(this);
  // A plain lambda that returns a task, not a coroutine itself: the check runs, and can throw, as
  // soon as the step is called.
  return [guard, conversationId, messageIds](JsonObject result) -> QCoro::Task<void> {
    // Checked before anything changes: a result that does not match the intent leaves the messages alone.
    const QSet<QString> deleted = readSelectedDeleteResult(result, conversationId, messageIds);
    // The caller awaits whatever is returned, so with the object gone it still needs a task, here
    // one that ends at once.
    if (!guard) return []() -> QCoro::Task<void> { co_return; }();
    guard->m_port.applyDeletedMessageIds(conversationId, deleted);
    return guard->m_port.persistAndEmit();
  };
}

ChatStoreDestructiveOperations::CurrentResultStep ChatStoreDestructiveOperations::selectedDeleteCurrentResultStep(
    QString conversationId, QStringList messageIds) {
  const AwaitGuard guard(this);
  return [guard, conversationId, messageIds]() -> QCoro::Task<bool> {
    // The guard is used without a test because resolveChatOperation calls this step before its own
    // first await.
    return guard->recoverSelectedDeleteCurrentResult(conversationId, messageIds);
  };
}

// Asks the server about one id after another. With ids a, b and c, where a is missing, b is found
// and c's request fails, only a is removed locally and the result is false, so the operation stays
// pending.
QCoro::Task<bool> ChatStoreDestructiveOperations::recoverSelectedDeleteCurrentResult(QString conversationId,
                                                                                     QStringList messageIds) {
  const AwaitGuard guard(this);
  const std::shared_ptr<ChatApi> client = m_api;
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
    guard->m_port.applyDeletedMessageIds(conversationId, confirmed);
    co_await guard->m_port.persistAndEmit();
  }
  // Compares a set with a list, so it relies on messageIds having no repeats: [a, a] gives 1
  // against 2 and is never confirmed.
  co_return confirmed.size() == messageIds.size();
}

ChatStoreDestructiveOperations::ApplyStep ChatStoreDestructiveOperations::historyClearApplyStep(
    QString conversationId) {
  const AwaitGuard guard(this);
  return [guard, conversationId](JsonObject result) -> QCoro::Task<void> {
    checkHistoryClearResult(result, conversationId);
    if (!guard) return []() -> QCoro::Task<void> { co_return; }();
    return guard->m_port.clearHistoryLocally(conversationId);
  };
}

ChatStoreDestructiveOperations::CurrentResultStep ChatStoreDestructiveOperations::historyClearCurrentResultStep(
    QString conversationId) {
  const AwaitGuard guard(this);
  return [guard, conversationId]() -> QCoro::Task<bool> {
    // A coroutine lambda's captures stay in the closure, which may be gone when it resumes, while
    // parameters are copied into the coroutine frame. Hence the guard and the id are passed as
    // arguments to a lambda without captures.
    return [](AwaitGuard<ChatStoreDestructiveOperations> guard, QString id) -> QCoro::Task<bool> {
      // The outcome stays unknown until a later resume learns it; the latest page shows what is there now.
      if (guard) co_await guard->m_port.refreshCurrentMessages(id);
      // False makes resolveChatOperation return pending, so this path never acknowledges the
      // entry.
      co_return false;
    }(guard, conversationId);
  };
}

ChatStoreDestructiveOperations::ApplyStep ChatStoreDestructiveOperations::conversationDeleteApplyStep(
    QString conversationId) {
  const AwaitGuard guard(this);
  return [guard, conversationId](JsonObject result) -> QCoro::Task<void> {
    checkConversationDeleteResult(result, conversationId);
    return [](AwaitGuard<ChatStoreDestructiveOperations> guard, QString id) -> QCoro::Task<void> {
      if (!guard) co_return;
      // The local removal comes first, so it does not depend on the reload. That reload does not
      // raise, so its failure cannot keep the entry from being acknowledged.
      co_await guard->m_port.removeConversationLocally(id);
      if (!guard) co_return;
      co_await guard->m_port.refreshConversationsAfterCommand();
    }(guard, conversationId);
  };
}

ChatStoreDestructiveOperations::CurrentResultStep ChatStoreDestructiveOperations::conversationDeleteCurrentResultStep(
    QString conversationId) {
  const AwaitGuard guard(this);
  return [guard, conversationId]() -> QCoro::Task<bool> {
    return guard->recoverConversationDeleteCurrentResult(conversationId);
  };
}

QCoro::Task<bool> ChatStoreDestructiveOperations::recoverConversationDeleteCurrentResult(QString conversationId) {
  const AwaitGuard guard(this);
  try {
    co_await m_port.refreshConversations();
  } catch (...) {
    co_return false;
  }
  if (!guard || guard->m_port.isListed(conversationId)) co_return false;
  // Confirmed: forget the conversation's messages and draft as a confirmed result does.
  co_await guard->m_port.removeConversationLocally(conversationId);
  // True lets resolveChatOperation acknowledge the entry. The guard is not tested again because
  // nothing of this object is used here, and the caller tests its own before going on.
  co_return true;
}

}  // namespace tovan
