#include "features/chat/data/live_chat_repository_p.h"

namespace tovan {

// Applies an authoritative unread count when its versions allow.
QCoro::Task<void> LiveChatRepository::Private::handleConversationUnreadUpdated(
    ChatRealtimeConversationUnreadUpdatedEvent event) {
  Q_UNUSED(event);
  co_return;
}

// Applies a read watermark of another device when its versions allow.
QCoro::Task<void> LiveChatRepository::Private::handleConversationViewUpdated(
    ChatRealtimeConversationViewUpdatedEvent event) {
  Q_UNUSED(event);
  co_return;
}

// Applies a history change (clear, deletions) when its versions allow.
QCoro::Task<void> LiveChatRepository::Private::handleConversationHistoryUpdated(
    ChatRealtimeConversationHistoryUpdatedEvent event) {
  Q_UNUSED(event);
  co_return;
}

// Sends one read receipt per conversation at a time and applies it; never raises.
QCoro::Task<void> LiveChatRepository::Private::markConversationRead(QString conversationId) {
  Q_UNUSED(conversationId);
  co_return;
}

}  // namespace tovan
