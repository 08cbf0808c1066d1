/*
 * Turns events from the chat socket into changes of the shared snapshot, choosing the handler by
 * event type and detaching the asynchronous ones so that the stream is not held up. An event that
 * needs a message list not yet read from local storage is queued, and comes back through the same
 * entry point once the list is loaded. A reconnect, or an unreadable account-view payload, asks
 * for a sync recovery instead.
 */
#include <QDebug>
#include <exception>

#include "core/logging/log_categories.h"
#include "features/chat/data/store/chat_repository_persistence_lifecycle.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/history/chat_history_message_mapping.h"
#include "features/chat/domain/messages/chat_message_created_rules.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/model/chat_wire_words.h"

namespace tovan {

// Applies one realtime event in arrival order; nothing escapes to the socket's stream.
void LiveChatRepository::Private::handleRealtimeEvent(const ChatRealtimeEventEnvelope& event) {
  // A deferred event passes here again when it is replayed, so one that was queued before the gate
  // closed is dropped.
  if (!lifecycleGate.isOpen()) return;
  try {
    routeRealtimeEvent(event);
  } catch (const std::exception& error) {
    qCWarning(lcChatStore).noquote() << "Chat realtime event" << event.eventType() << "failed:" << error.what();
  } catch (...) {
    qCWarning(lcChatStore).noquote() << "Chat realtime event" << event.eventType() << "failed";
  }
}

// Types not listed here are ignored. So are unreadable payloads of the message, status,
// conversation-updated and agent events, which have no recovery branch.
void LiveChatRepository::Private::routeRealtimeEvent(const ChatRealtimeEventEnvelope& event) {
  namespace types = chat_event_types;
  const QString& type = event.eventType();
  if (type == types::kMessageCreated) {
    const std::optional<MessageCreatedEventData> created = event.messageCreated();
    if (!created || isDroppedAgentOrganizingMessage(*created)) return;
    // An agent's fact finds its task's placeholder (and a cancelled task) in the list.
    const bool agentFact = chat_message_fields::equalsNormalized(created->senderType, chat_wire::kSenderAgent);
    // Deferral comes before the store is touched, so the replay can start over with the whole
    // event and nothing is applied twice.
    if (deferUntilStoredMessagesRead(created->conversationId, event, agentFact)) return;
    // An unchanged store (an identical repeat) is neither published nor saved.
    if (!handleMessageCreated(*created)) return;
    scheduleMessageListCopy(created->conversationId);
    storedMessages->loadDetached(created->conversationId);
    // A true result ends the branch, so neither of the saves below is started from here.
    if (groups->handleGroupMemberAddedMessage(*created)) return;
    if (shouldRefreshConversationsAfterMessageCreated(*created)) {
      runDetachedHandler(persistEmitAndRefreshConversations());
    } else {
      runDetachedHandler(persistAndEmit());
    }
  } else if (type == types::kMessageStatusUpdated) {
    const std::optional<MessageStatusUpdatedEventData> status = event.messageStatusUpdated();
    if (!status) return;
    outgoing->handleStatusUpdated(*status, event.occurredAt());
    runDetachedHandler(persistAndEmit());
  } else if (type == types::kConversationUpdated) {
    const std::optional<ChatRealtimeConversationUpdatedEvent> updated = event.conversationUpdated();
    if (!updated) return;
    conversationList->handleConversationUpdated(*updated);
    runDetachedHandler(persistAndEmit());
  } else if (type == types::kConversationUnreadUpdated) {
    // An unreadable account-view event leaves its version sequence untrusted: recover instead.
    if (const auto payload = event.conversationUnread()) {
      runDetachedHandler(accountView->handleUnreadUpdated(*payload));
    } else {
      syncRecovery->requestChatSyncRecoveryInternal();
    }
  } else if (type == types::kConversationViewUpdated) {
    if (const auto payload = event.conversationView()) {
      runDetachedHandler(handleConversationViewUpdated(*payload));
    } else {
      syncRecovery->requestChatSyncRecoveryInternal();
    }
  } else if (type == types::kConversationHistoryUpdated) {
    if (const auto payload = event.conversationHistory()) {
      runDetachedHandler(handleConversationHistoryUpdated(*payload));
    } else {
      syncRecovery->requestChatSyncRecoveryInternal();
    }
  } else if (type == types::kAgentTaskUpdated) {
    const auto payload = event.agentTaskUpdated();
    // Passing true defers the event when the list is merely unloaded, not only when earlier events
    // already wait for it.
    if (payload && !deferUntilStoredMessagesRead(payload->conversationId, event, true)) {
      agentTasks->handleTaskUpdated(*payload, event.occurredAt());
    }
  } else if (type == types::kAgentReplyDelta) {
    const auto payload = event.agentReplyDelta();
    if (payload && !deferUntilStoredMessagesRead(payload->conversationId, event, true)) {
      agentTasks->handleReplyDelta(*payload, event.occurredAt());
    }
  }
}

void LiveChatRepository::Private::runDetachedHandler(QCoro::Task<void> handler) {
  ChatRepositoryPersistenceLifecycle::runDetached(std::move(handler));
}

// Prepares a copy of the message list shortly after a burst of messages. One timer serves all
// conversations and only the last id is kept: a message for A and then one for B within 50 ms
// prepare the list of B alone.
void LiveChatRepository::Private::scheduleMessageListCopy(const QString& conversationId) {
  // Long enough for the frame that shows the fact and for a burst to settle; a burst restarts it.
  constexpr qint64 kDelayMs = 50;
  if (!messageListCopyTimer) {
    messageListCopyTimer = clock.createTimer();
    messageListCopyTimer->setSingleShot(true);
    QObject::connect(messageListCopyTimer.get(), &ClockTimer::timeout, q, [this] {
      // The id and the gate are read when the timer fires, because both may have changed since it
      // was started.
      if (lifecycleGate.isOpen()) prepareConversationMessageCopy(conversationMessages(messageListCopyConversationId));
    });
  }
  messageListCopyConversationId = conversationId;
  messageListCopyTimer->start(kDelayMs);
}

// Decides whether a new message calls for a reload of the first conversation page. The foreground
// conversation never does, and a sender type other than user always does elsewhere. A user's
// message does only if its sender is known and is someone else, so the current user's own message,
// echoed back, returns false.
bool LiveChatRepository::Private::shouldRefreshConversationsAfterMessageCreated(
    const MessageCreatedEventData& event) const {
  if (foregroundConversationId && event.conversationId == *foregroundConversationId) return false;
  std::optional<QString> senderId = chat_message_fields::nonBlankTrimmed(event.senderUserId);
  if (!senderId) senderId = senderUserIdFromMetadata(event.metadata);
  // The sender type is compared exactly here.
  if (event.senderType != chat_wire::kSenderUser) return true;
  return senderId && *senderId != currentUserId;
}

// The first connection is bootstrap's (it loads the first conversation page itself); every later one is a
// reconnect after which events may have been missed.
void LiveChatRepository::Private::handleConnectionStateChanged(ChatWebSocketConnectionState state) {
  if (!lifecycleGate.isOpen() || state != ChatWebSocketConnectionState::Connected) return;
  if (!hasConnectedOnce) {
    // Other states return before this flag is touched, so a failed first attempt does not use up
    // the bootstrap connection.
    hasConnectedOnce = true;
    return;
  }
  syncRecovery->requestChatSyncRecoveryInternal();
}

}  // namespace tovan
