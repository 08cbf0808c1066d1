#include <QPointer>
#include <exception>

#include "core/errors/format_exception.h"
#include "core/errors/state_error.h"
#include "core/identity/client_message_id.h"
#include "features/chat/data/store/chat_send_log.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/domain/outgoing/chat_forward_request.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_status.h"
#include "features/chat/domain/outgoing/chat_outgoing_targeting_metadata.h"
#include "features/chat/domain/session/chat_session_cache_retention_policy.h"
#include "features/chat/model/chat_local_failure_codes.h"
#include "features/chat/model/chat_wire_words.h"

namespace tovan {

namespace {

const QString kSendCommand = QStringLiteral("message.send");
const QString kRetryCommand = QStringLiteral("message.retry");
const QString kSending = QString(chat_wire::kSending);
const QString kFailed = QStringLiteral("failed");

QString errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const StateError& failure) {
    return failure.message();
  } catch (const FormatException& failure) {
    return failure.message();
  } catch (const std::exception& failure) {
    return QString::fromUtf8(failure.what());
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

}  // namespace

QCoro::Task<void> LiveChatRepository::sendText(QString conversationId, QString text,
                                               QList<MessageMentionTarget> mentionTargets) {
  d->ensureSendingAllowed();
  const ChatOutgoingPreparation prepared = prepareOutgoingMessage(d->snapshot, conversationId, mentionTargets);
  const DmMessage message =
      buildLocalOutgoingMessage(conversationId, text, {}, prepared, d->currentUserId, newClientMessageId(), d->now());
  const QString preview = chatMessagePreview(message);
  co_await d->sendInitialLocalMessage(message, prepared.agentDirected, mentionTargets, preview);
}

QCoro::Task<void> LiveChatRepository::sendAttachments(QList<MessageAttachmentRef> attachments, QString text,
                                                      QString conversationId,
                                                      QList<MessageMentionTarget> mentionTargets) {
  const QString newClientId;
  QCoro::Task<void> sending = sendAttachmentsAs(newClientId, std::move(attachments), std::move(text),
                                                std::move(conversationId), std::move(mentionTargets));
  co_await std::move(sending);
}

QCoro::Task<void> LiveChatRepository::sendAttachmentsAs(QString clientMessageId,
                                                        QList<MessageAttachmentRef> attachments, QString text,
                                                        QString conversationId,
                                                        QList<MessageMentionTarget> mentionTargets) {
  d->ensureSendingAllowed();
  if (attachments.isEmpty()) co_return;
  const QString clientId = clientMessageId.trimmed().isEmpty() ? newClientMessageId() : clientMessageId.trimmed();
  const ChatOutgoingPreparation prepared = prepareOutgoingMessage(d->snapshot, conversationId, mentionTargets);
  const DmMessage message =
      buildLocalOutgoingMessage(conversationId, text, attachments, prepared, d->currentUserId, clientId, d->now());
  const QString preview = chatMessagePreview(message);
  co_await d->sendInitialLocalMessage(message, prepared.agentDirected, mentionTargets, preview);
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
  if (!isRetryableOutgoingMessage(failed)) co_return;
  const AwaitGuard<LiveChatRepository> guard(this);
  const DmMessage retried = prepareOutgoingRetryMessage(d->conversationMessages(conversationId), *failed, d->now());
  d->outgoing->registerRetryAttempt(clientMessageId, conversationId);
  d->upsertMessage(retried);
  d->conversationList->touchConversationForMessage(conversationId, chatMessagePreview(retried), retried.createdAt());
  co_await d->persistAndEmit();
  if (!guard) co_return;
  co_await d->sendPreparedRetryMessage(retried);
}

QCoro::Task<void> LiveChatRepository::forwardMessages(QString clientMessageId, QString mode,
                                                      QStringList sourceMessageIds, QStringList targetConversationIds) {
  const ChatForwardRequest request =
      ChatForwardRequest::validate(clientMessageId, mode, sourceMessageIds, targetConversationIds);
  if (!d->socketClient->isConnected()) throw StateError(QStringLiteral("WebSocket is not connected."));
  co_await d->socketClient->sendCommand(request.command());
}

void LiveChatRepository::Private::ensureSendingAllowed() const {
  if (retainedCacheReadOnly) throw StateError(chatRetainedCacheReadOnlyMessage());
}

QCoro::Task<void> LiveChatRepository::Private::sendInitialLocalMessage(DmMessage message, bool agentDirected,
                                                                       QList<MessageMentionTarget> mentionTargets,
                                                                       QString preview) {
  const AwaitGuard<LiveChatRepository> guard(q);
  const QString conversationId = message.conversationId();
  const QString clientId = message.clientMessageId();
  if (!socketClient->isConnected()) {
    upsertMessage(withLocalSendFailure(message, chat_failure_codes::kSocketUnavailable));
    conversationList->touchConversationForMessage(conversationId, preview, message.createdAt());
    co_await persistAndEmit();
    printChatSendLog(ChatSendLogEntry::of(kSendCommand, message, kFailed,
                                          QString(chat_failure_codes::kSocketUnavailable),
                                          chatSocketUnavailableLogText(kSendCommand)));
    co_return;
  }
  if (agentDirected) outgoing->registerInitialAgentSend(clientId, conversationId);
  upsertMessage(message);
  // The sending bubble shows before the command is written.
  emitSnapshot();

  std::exception_ptr failure;
  try {
    ChatWebSocketClient* client = socketClient.get();
    co_await client->sendCommand(messageSendCommand(message, std::nullopt, mentionTargets));
    if (!guard) co_return;
    outgoing->scheduleAckWatchdog(clientId, conversationId);
    conversationList->touchConversationForMessage(conversationId, preview, message.createdAt());
    co_await persistAndEmit();
    if (!guard) co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (!failure) {
    printChatSendLog(ChatSendLogEntry::of(kSendCommand, message, kSending));
    co_return;
  }
  outgoing->resolveLocalFailure(clientId, conversationId);
  outgoing->updateMessageStatus(clientId, conversationId, QString(chat_failure_codes::kSendFailed), message.messageId(),
                                kFailed);
  conversationList->touchConversationForMessage(conversationId, preview, message.createdAt());
  co_await persistAndEmit();
  printChatSendLog(ChatSendLogEntry::of(kSendCommand, message, kFailed, QString(chat_failure_codes::kSendFailed),
                                        errorText(failure)));
}

QCoro::Task<void> LiveChatRepository::Private::sendPreparedLocalMessage(DmMessage message,
                                                                        std::optional<MessageAgentContext> agentContext,
                                                                        QList<MessageMentionTarget> mentionTargets) {
  const AwaitGuard<LiveChatRepository> guard(q);
  const QString conversationId = message.conversationId();
  const QString clientId = message.clientMessageId();
  if (!socketClient->isConnected()) {
    co_await recordLocalSendFailure(message, QString(chat_failure_codes::kSocketUnavailable), kSendCommand,
                                    chatSocketUnavailableLogText(kSendCommand));
    co_return;
  }
  std::exception_ptr failure;
  try {
    ChatWebSocketClient* client = socketClient.get();
    co_await client->sendCommand(messageSendCommand(message, agentContext, mentionTargets));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    co_await recordLocalSendFailure(message, QString(chat_failure_codes::kSendFailed), kSendCommand,
                                    errorText(failure));
    co_return;
  }
  outgoing->scheduleAckWatchdog(clientId, conversationId);
  printChatSendLog(ChatSendLogEntry::of(kSendCommand, message, kSending));
}

QCoro::Task<void> LiveChatRepository::Private::sendPreparedRetryMessage(DmMessage message) {
  if (!hasOutgoingServerId(message)) {
    const ChatOutgoingTargeting targeting = readLocalOutgoingTargeting(message.metadata());
    co_await sendPreparedLocalMessage(message, targeting.agentContext, targeting.mentionTargets);
    co_return;
  }
  const AwaitGuard<LiveChatRepository> guard(q);
  if (!socketClient->isConnected()) {
    co_await recordLocalSendFailure(message, QString(chat_failure_codes::kSocketUnavailable), kRetryCommand,
                                    chatSocketUnavailableLogText(kRetryCommand));
    co_return;
  }
  std::exception_ptr failure;
  try {
    ChatWebSocketClient* client = socketClient.get();
    co_await client->sendCommand(messageRetryCommand(message));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    co_await recordLocalSendFailure(message, QString(chat_failure_codes::kSendFailed), kRetryCommand,
                                    errorText(failure));
    co_return;
  }
  outgoing->scheduleAckWatchdog(message.clientMessageId(), message.conversationId());
  printChatSendLog(ChatSendLogEntry::of(kRetryCommand, message, kSending));
}

QCoro::Task<void> LiveChatRepository::Private::recordLocalSendFailure(DmMessage message, QString failureCode,
                                                                      QString command, QString error) {
  outgoing->resolveLocalFailure(message.clientMessageId(), message.conversationId());
  outgoing->updateMessageStatus(message.clientMessageId(), message.conversationId(), failureCode, message.messageId(),
                                kFailed);
  co_await persistAndEmit();
  printChatSendLog(ChatSendLogEntry::of(command, message, kFailed, failureCode, error));
}

}  // namespace tovan
