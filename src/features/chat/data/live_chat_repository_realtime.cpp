/*
 * Dispatches socket events by type: an event whose typed payload is absent, or whose type matches
 * no branch, changes nothing. Message, status, conversation summary and agent events are handled
 * to the end before the dispatcher returns. Unread, view and history changes are coroutines, so
 * they are started detached and may finish after later events have been handled.
 */
#include "features/chat/data/chat_repository_persistence_lifecycle.h"
#include "features/chat/data/live_chat_repository_p.h"

namespace tovan {

// Routes one realtime event to its handler; event types the store does not handle are left to the home.
void LiveChatRepository::Private::handleRealtimeEvent(const ChatRealtimeEventEnvelope& event) {
  namespace types = chat_event_types;
  const QString& type = event.eventType();
  if (type == types::kMessageCreated) {
    if (const auto payload = event.messageCreated()) handleMessageCreated(*payload);
  } else if (type == types::kMessageStatusUpdated) {
    if (const auto payload = event.messageStatusUpdated()) handleMessageStatusUpdated(*payload, event.occurredAt());
  } else if (type == types::kConversationUpdated) {
    if (const auto payload = event.conversationUpdated()) handleConversationUpdated(*payload);
  } else if (type == types::kConversationUnreadUpdated) {
    if (const auto payload = event.conversationUnread()) {
      // The coroutine takes the event by value, so it keeps its own copy once this payload and the
      // envelope are gone.
      runDetachedHandler(handleConversationUnreadUpdated(*payload));
    }
  } else if (type == types::kConversationViewUpdated) {
    if (const auto payload = event.conversationView()) runDetachedHandler(handleConversationViewUpdated(*payload));
  } else if (type == types::kConversationHistoryUpdated) {
    if (const auto payload = event.conversationHistory()) {
      runDetachedHandler(handleConversationHistoryUpdated(*payload));
    }
  } else if (type == types::kAgentTaskUpdated) {
    if (const auto payload = event.agentTaskUpdated()) handleAgentTaskUpdated(*payload, event.occurredAt());
  } else if (type == types::kAgentReplyDelta) {
    if (const auto payload = event.agentReplyDelta()) handleAgentReplyDelta(*payload, event.occurredAt());
  }
}

// Takes ownership of the task, so callers neither await it nor learn its outcome.
void LiveChatRepository::Private::runDetachedHandler(QCoro::Task<void> handler) {
  ChatRepositoryPersistenceLifecycle::runDetached(std::move(handler));
}

// Reacts to the socket's connection state: recovery after reconnects, first-connection bookkeeping.
void LiveChatRepository::Private::handleConnectionStateChanged(ChatWebSocketConnectionState state) {
  // Set on the first connection and not cleared by a later disconnect, so it differs from the
  // current state.
  if (state == ChatWebSocketConnectionState::Connected) hasConnectedOnce = true;
}

}  // namespace tovan
