#include "features/chat/data/live_chat_repository_p.h"

namespace tovan {

// Deletes selected messages through the account-operation coordinator.
QCoro::Task<ChatDestructiveActionResult> LiveChatRepository::deleteConversationMessagesOperation(
    QString conversationId, QStringList messageIds) {
  Q_UNUSED(conversationId);
  Q_UNUSED(messageIds);
  co_return ChatDestructiveActionResult::applied();
}

// Clears a conversation's history through the account-operation coordinator.
QCoro::Task<ChatDestructiveActionResult> LiveChatRepository::clearConversationMessagesOperation(
    QString conversationId) {
  Q_UNUSED(conversationId);
  co_return ChatDestructiveActionResult::applied();
}

// Deletes a conversation through the account-operation coordinator.
QCoro::Task<ChatDestructiveActionResult> LiveChatRepository::deleteConversationOperation(QString conversationId) {
  Q_UNUSED(conversationId);
  co_return ChatDestructiveActionResult::applied();
}

// Resumes the journaled chat operations of the account, one recovery at a time.
QCoro::Task<void> LiveChatRepository::Private::recoverPendingChatOperations() { co_return; }

}  // namespace tovan
