/*
 * Builds outgoing messages from the current snapshot and hands them to the outgoing collaborator,
 * which does the sending. A first send goes through preparation, message building and sendInitial,
 * while a retry rewrites the failed message in the snapshot and saves it before sendRetry.
 * Forwarding takes another path: it validates a request and sends its command straight over the
 * socket, without touching the snapshot.
 */
#include "core/errors/state_error.h"
#include "core/identity/client_message_id.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/domain/outgoing/chat_forward_request.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"
#include "features/chat/domain/session/chat_session_cache_retention_policy.h"

namespace tovan {

// In a coroutine, the read-only error reaches the caller through the awaited task rather than from
// the call itself.
QCoro::Task<void> LiveChatRepository::sendText(QString conversationId, QString text,
                                               QList<MessageMentionTarget> mentionTargets) {
  d->ensureSendingAllowed();
  const ChatOutgoingPreparation prepared = prepareOutgoingMessage(d->snapshot, conversationId, mentionTargets);
  const DmMessage message =
      buildLocalOutgoingMessage(conversationId, text, {}, prepared, d->currentUserId, newClientMessageId(), d->now());
  const QString preview = chatMessagePreview(message);
  co_await d->outgoing->sendInitial(message, prepared.agentDirected, mentionTargets, preview);
}

QCoro::Task<void> LiveChatRepository::sendAttachments(QList<MessageAttachmentRef> attachments, QString text,
                                                      QString conversationId,
                                                      QList<MessageMentionTarget> mentionTargets) {
  // Left blank, which makes sendAttachmentsAs generate the client id.
  const QString newClientId;
  QCoro::Task<void> sending = sendAttachmentsAs(newClientId, std::move(attachments), std::move(text),
                                                std::move(conversationId), std::move(mentionTargets));
  co_await std::move(sending);
}

QCoro::Task<void> LiveChatRepository::sendAttachmentsAs(QString clientMessageId,
                                                        QList<MessageAttachmentRef> attachments, QString text,
                                                        QString conversationId,
                                                        QList<MessageMentionTarget> mentionTargets) {
  // This check comes before the one for attachments, so a read-only store throws even when there
  // is nothing to send.
  d->ensureSendingAllowed();
  // Without attachments nothing is sent, not even the text, which callers must send with sendText.
  if (attachments.isEmpty()) co_return;
  // The id is trimmed before use, so " c1 " becomes "c1", and one made only of spaces is replaced
  // by a new id.
  const QString clientId = clientMessageId.trimmed().isEmpty() ? newClientMessageId() : clientMessageId.trimmed();
  const ChatOutgoingPreparation prepared = prepareOutgoingMessage(d->snapshot, conversationId, mentionTargets);
  const DmMessage message =
      buildLocalOutgoingMessage(conversationId, text, attachments, prepared, d->currentUserId, clientId, d->now());
  const QString preview = chatMessagePreview(message);
  co_await d->outgoing->sendInitial(message, prepared.agentDirected, mentionTargets, preview);
}

QCoro::Task<void> LiveChatRepository::sendAttachment(MessageAttachmentRef attachment, QString text,
                                                     QString conversationId) {
  QList<MessageAttachmentRef> attachments;
  attachments.append(attachment);
  co_await sendAttachments(attachments, text, conversationId);
}

QCoro::Task<void> LiveChatRepository::retryMessage(QString clientMessageId, QString conversationId) {
  const std::optional<DmMessage> failed =
      findChatMessageByClientMessageId(d->snapshot, clientMessageId, conversationId);
  // The lookup may find nothing, and failed is dereferenced below, so this check must reject an
  // empty optional too.
  if (!isRetryableOutgoingMessage(failed)) co_return;
  const AwaitGuard<LiveChatRepository> guard(this);
  const DmMessage retried = prepareOutgoingRetryMessage(d->conversationMessages(conversationId), *failed, d->now());
  // The attempt is registered before the first suspension, so it is already known while the save
  // is running.
  d->outgoing->registerRetryAttempt(clientMessageId, conversationId);
  // The upsert and the list update only change memory. The persistAndEmit that follows saves and
  // publishes both together.
  d->upsertMessage(retried);
  d->conversationList->touchConversationForMessage(conversationId, chatMessagePreview(retried), retried.createdAt());
  co_await d->persistAndEmit();
  // The repository may be destroyed during the save, and d would then be gone.
  if (!guard) co_return;
  co_await d->outgoing->sendRetry(retried);
}

QCoro::Task<void> LiveChatRepository::forwardMessages(QString clientMessageId, QString mode,
                                                      QStringList sourceMessageIds, QStringList targetConversationIds) {
  // Validation runs first, so a request is checked even while the socket is disconnected.
  const ChatForwardRequest request =
      ChatForwardRequest::validate(clientMessageId, mode, sourceMessageIds, targetConversationIds);
  if (!d->socketClient->isConnected()) throw StateError(QStringLiteral("WebSocket is not connected."));
  co_await d->socketClient->sendCommand(request.command());
}

// Applies only where it is called, so a new send path has to call it before building its message.
void LiveChatRepository::Private::ensureSendingAllowed() const {
  if (retainedCacheReadOnly) throw StateError(chatRetainedCacheReadOnlyMessage());
}

}  // namespace tovan
