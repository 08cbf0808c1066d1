#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/json/json_value.h"
#include "core/network/operations/account_operation_coordinator.h"
#include "core/network/operations/account_operation_intent.h"
#include "core/network/operations/account_operation_resolution.h"
#include "core/network/operations/pending_account_operation.h"
#include "features/chat/domain/session/chat_destructive_action_result.h"

namespace tovan {

class ChatApi;

// The chat store's destructive operations: deleting selected messages, clearing a conversation's history and
// deleting a conversation, each journaled as an account operation. It resolves each run (or each resumed
// one) to its effect, checking a succeeded result against the intent and reading the server's current state
// when the outcome is unknown. The effects on the conversations are the store's part, reached through the port.
class ChatStoreDestructiveOperations final : public QObject {
  Q_OBJECT
 public:
  // What the destructive operations need from the store.
  struct Port {
    // Runs the operation under the account operation journal.
    std::function<QCoro::Task<AccountOperationResolution>(AccountOperationIntent intent,
                                                          AccountOperationCoordinator::Request request)>
        execute;
    // Removes the operation's journal entry once its effect is applied.
    std::function<QCoro::Task<void>(QString operationId)> acknowledge;
    std::function<QCoro::Task<void>()> persistAndEmit;
    // Removes the conversation's messages with those server ids and their runtime state; neither saves nor emits.
    std::function<void(const QString& conversationId, const QSet<QString>& deletedIds)> applyDeletedMessageIds;
    // Empties the conversation's messages and preview; saves and emits.
    std::function<QCoro::Task<void>(QString conversationId)> clearHistoryLocally;
    // Removes the conversation, its messages and its draft; saves and emits.
    std::function<QCoro::Task<void>(QString conversationId)> removeConversationLocally;
    // Reloads the first page and saves; raises when that failed.
    std::function<QCoro::Task<void>()> refreshConversations;
    // Reloads the first page and saves; never raises.
    std::function<QCoro::Task<void>()> refreshConversationsAfterCommand;
    // Reloads the conversation's latest page without opening it or marking it read; never raises.
    std::function<QCoro::Task<void>(QString conversationId)> refreshCurrentMessages;
    // Whether the list holds the conversation.
    std::function<bool(const QString& conversationId)> isListed;
  };

  ChatStoreDestructiveOperations(std::shared_ptr<ChatApi> api, Port port);
  ~ChatStoreDestructiveOperations() override;

  // Applied at once when there is nothing to delete; pending while the outcome is not known.
  QCoro::Task<ChatDestructiveActionResult> deleteConversationMessagesOperation(QString conversationId,
                                                                               QStringList messageIds);
  QCoro::Task<ChatDestructiveActionResult> clearConversationMessagesOperation(QString conversationId);
  QCoro::Task<ChatDestructiveActionResult> deleteConversationOperation(QString conversationId);
  // Applies the outcome of a journaled operation resumed after a restart.
  QCoro::Task<ChatDestructiveActionResult> resolveRecoveredChatOperation(PendingAccountOperation operation,
                                                                         AccountOperationResolution resolution);

 private:
  // Runs the operation's effect for a succeeded result; throws when the result breaks the contract.
  using ApplyStep = std::function<QCoro::Task<void>(JsonObject result)>;
  // Reads the server's current state when it no longer knows the outcome; true when the effect is confirmed.
  using CurrentResultStep = std::function<QCoro::Task<bool>()>;

  QCoro::Task<ChatDestructiveActionResult> resolveChatOperation(AccountOperationResolution resolution, ApplyStep apply,
                                                                CurrentResultStep currentResult);
  ApplyStep selectedDeleteApplyStep(QString conversationId, QStringList messageIds);
  CurrentResultStep selectedDeleteCurrentResultStep(QString conversationId, QStringList messageIds);
  ApplyStep historyClearApplyStep(QString conversationId);
  CurrentResultStep historyClearCurrentResultStep(QString conversationId);
  ApplyStep conversationDeleteApplyStep(QString conversationId);
  CurrentResultStep conversationDeleteCurrentResultStep(QString conversationId);
  // A message whose anchor read answers "missing anchor" was deleted; applies those and is true when all were.
  QCoro::Task<bool> recoverSelectedDeleteCurrentResult(QString conversationId, QStringList messageIds);
  // Confirmed when the reloaded list no longer holds the conversation, which is then removed locally.
  QCoro::Task<bool> recoverConversationDeleteCurrentResult(QString conversationId);

  std::shared_ptr<ChatApi> m_api;
  Port m_port;
};

}  // namespace tovan
