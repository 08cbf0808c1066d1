/*
 * Carries the user's messages from the local snapshot to the socket and keeps their status true
 * afterwards. A send writes the command and then starts an acknowledgement watchdog; the message
 * leaves the sending state through a server status, through history that contains it, or through
 * the watchdog's timeout. The reconciler remembers attempts whose result is open, and the watchdog
 * and the reconciler are keyed by client message id and conversation id, so both have to be
 * updated together. Rules compute a new snapshot from the current one, and the port puts it in
 * place. After a wait the guard is checked before members are used again.
 */
#include "features/chat/data/store/chat_store_outgoing_delivery.h"

#include <exception>

#include "core/async/await_guard.h"
#include "core/errors/format_exception.h"
#include "core/errors/state_error.h"
#include "features/chat/data/store/chat_repository_lifecycle_gate.h"
#include "features/chat/data/store/chat_repository_persistence_lifecycle.h"
#include "features/chat/data/store/chat_send_log.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_status.h"
#include "features/chat/domain/outgoing/chat_outgoing_status_rules.h"
#include "features/chat/domain/outgoing/chat_outgoing_targeting_metadata.h"
#include "features/chat/model/chat_local_failure_codes.h"
#include "features/chat/model/chat_wire_words.h"
#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan {

namespace {

const QString kMessageSendCommand = QStringLiteral("message.send");
const QString kMessageRetryCommand = QStringLiteral("message.retry");
const QString kSendFailedStatus = QStringLiteral("failed");

// Rethrows the stored exception to find its type. The specific types are caught before
// std::exception, since a general handler placed first would take any type derived from it.
// Something that is no std::exception at all gives the fallback text.
QString sendErrorText(const std::exception_ptr& error) {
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

// The sender type is compared without case or outer blanks, the user id exactly.
bool isCurrentUsersOutgoingMessage(const DmMessage& message, const QString& currentUserId) {
  return message.senderType().trimmed().compare(chat_wire::kSenderUser, Qt::CaseInsensitive) == 0 &&
         message.senderUserId() == currentUserId;
}

}  // namespace

// Members are initialised in the order the class declares them. That order must let
// m_currentUserId copy the user id before m_reconciliation takes it by move, and must have
// m_reconciler ready before it is shared with m_reconciliation.
ChatStoreOutgoingDelivery::ChatStoreOutgoingDelivery(std::shared_ptr<ChatApi> api, QString currentUserId, Clock* clock,
                                                     const ChatRepositoryLifecycleGate& gate, Port port)
    : m_currentUserId(currentUserId),
      m_gate(gate),
      m_port(std::move(port)),
      m_ackWatchdog(clock),
      m_reconciler(std::make_shared<ChatOutgoingDeliveryReconciler>()),
      m_reconciliation(std::move(api), std::move(currentUserId), m_reconciler) {}

ChatStoreOutgoingDelivery::~ChatStoreOutgoingDelivery() = default;

// ---- Sending ----

QCoro::Task<void> ChatStoreOutgoingDelivery::sendInitial(DmMessage message, bool agentDirected,
                                                         QList<MessageMentionTarget> mentionTargets, QString preview) {
  const AwaitGuard guard(this);
  const QString conversationId = message.conversationId();
  const QString clientId = message.clientMessageId();
  // Offline, the message enters the snapshot already failed. Nothing was written, so there is no
  // attempt to register and no acknowledgement to wait for.
  if (!m_port.isConnected()) {
    m_port.upsertMessage(withLocalSendFailure(message, chat_failure_codes::kSocketUnavailable));
    m_port.touchConversation(conversationId, preview, message.createdAt());
    co_await m_port.persistAndEmit();
    printChatSendLog(ChatSendLogEntry::of(kMessageSendCommand, message, kSendFailedStatus,
                                          QString(chat_failure_codes::kSocketUnavailable),
                                          chatSocketUnavailableLogText(kMessageSendCommand)));
    co_return;
  }
  // Registered before the command is written, so that a status event arriving during the write
  // already finds the attempt.
  if (agentDirected) registerInitialAgentSend(clientId, conversationId);
  m_port.upsertMessage(message);
  // The sending bubble shows before the command is written.
  m_port.emitSnapshot();

  // The exception is stored and handled after the try block because a coroutine may not use
  // co_await inside a catch handler.
  std::exception_ptr failure;
  try {
    ChatCommandEnvelope command = messageSendCommand(message, std::nullopt, mentionTargets);
    co_await m_port.sendCommand(std::move(command));
    if (!guard) co_return;
    // The wait for an acknowledgement starts only once the command was written, so a slow write
    // does not use up its time.
    guard->scheduleAckWatchdog(clientId, conversationId);
    guard->m_port.touchConversation(conversationId, preview, message.createdAt());
    co_await guard->m_port.persistAndEmit();
    if (!guard) co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // Both paths arrive here after a suspension, so the guard is needed for the failure path as
  // well.
  if (!guard) co_return;
  if (!failure) {
    printChatSendLog(ChatSendLogEntry::of(kMessageSendCommand, message, QString(chat_wire::kSending)));
    co_return;
  }
  // The attempt is closed before the status changes, so the reconciler no longer counts a message
  // as open that is shown as failed.
  guard->resolveLocalFailure(clientId, conversationId);
  // The stored message is found by its ids and updated there; the local message is the copy from
  // the start of the send and serves only the ids, the time and the log.
  guard->updateMessageStatus(clientId, conversationId, QString(chat_failure_codes::kSendFailed), message.messageId(),
                             kSendFailedStatus);
  guard->m_port.touchConversation(conversationId, preview, message.createdAt());
  co_await guard->m_port.persistAndEmit();
  printChatSendLog(ChatSendLogEntry::of(kMessageSendCommand, message, kSendFailedStatus,
                                        QString(chat_failure_codes::kSendFailed), sendErrorText(failure)));
}

QCoro::Task<void> ChatStoreOutgoingDelivery::sendRetry(DmMessage message) {
  // A message without a server id has nothing on the server to retry, so it is sent again as a new
  // "message.send". With a server id, "message.retry" is used instead.
  if (!hasOutgoingServerId(message)) {
    // The agent context and mentions of the first attempt are read back from the message's local
    // metadata, so the repeated send addresses the same targets.
    const ChatOutgoingTargeting targeting = readLocalOutgoingTargeting(message.metadata());
    co_await sendPrepared(message, targeting.agentContext, targeting.mentionTargets);
    co_return;
  }
  const AwaitGuard guard(this);
  if (!m_port.isConnected()) {
    co_await recordLocalSendFailure(message, QString(chat_failure_codes::kSocketUnavailable), kMessageRetryCommand,
                                    chatSocketUnavailableLogText(kMessageRetryCommand));
    co_return;
  }
  std::exception_ptr failure;
  try {
    ChatCommandEnvelope command = messageRetryCommand(message);
    co_await m_port.sendCommand(std::move(command));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    co_await guard->recordLocalSendFailure(message, QString(chat_failure_codes::kSendFailed), kMessageRetryCommand,
                                           sendErrorText(failure));
    co_return;
  }
  // Success leaves the snapshot as it is and saves nothing: only the watchdog starts, and the
  // result arrives later as a status event or a timeout.
  guard->scheduleAckWatchdog(message.clientMessageId(), message.conversationId());
  printChatSendLog(ChatSendLogEntry::of(kMessageRetryCommand, message, QString(chat_wire::kSending)));
}

// Unlike sendInitial, this neither adds the message to the snapshot nor touches the conversation;
// both are left to the caller. It is also the path for a retry without a server id.
QCoro::Task<void> ChatStoreOutgoingDelivery::sendPrepared(DmMessage message,
                                                          std::optional<MessageAgentContext> agentContext,
                                                          QList<MessageMentionTarget> mentionTargets) {
  const AwaitGuard guard(this);
  const QString conversationId = message.conversationId();
  const QString clientId = message.clientMessageId();
  if (!m_port.isConnected()) {
    co_await recordLocalSendFailure(message, QString(chat_failure_codes::kSocketUnavailable), kMessageSendCommand,
                                    chatSocketUnavailableLogText(kMessageSendCommand));
    co_return;
  }
  std::exception_ptr failure;
  try {
    ChatCommandEnvelope command = messageSendCommand(message, agentContext, mentionTargets);
    co_await m_port.sendCommand(std::move(command));
  } catch (...) {
    failure = std::current_exception();
  }
  // The guard comes before the failure branch, since recording the failure changes the reconciler
  // and the snapshot.
  if (!guard) co_return;
  if (failure) {
    co_await guard->recordLocalSendFailure(message, QString(chat_failure_codes::kSendFailed), kMessageSendCommand,
                                           sendErrorText(failure));
    co_return;
  }
  guard->scheduleAckWatchdog(clientId, conversationId);
  printChatSendLog(ChatSendLogEntry::of(kMessageSendCommand, message, QString(chat_wire::kSending)));
}

QCoro::Task<void> ChatStoreOutgoingDelivery::recordLocalSendFailure(DmMessage message, QString failureCode,
                                                                    QString command, QString error) {
  // Shared by the retry and prepared sends: the open attempt is closed, the message marked failed,
  // then the change is saved and emitted.
  resolveLocalFailure(message.clientMessageId(), message.conversationId());
  updateMessageStatus(message.clientMessageId(), message.conversationId(), failureCode, message.messageId(),
                      kSendFailedStatus);
  co_await m_port.persistAndEmit();
  // Only the coroutine's own parameters are read after the save, so no guard is needed; this is
  // why they are taken by value.
  printChatSendLog(ChatSendLogEntry::of(command, message, kSendFailedStatus, failureCode, error));
}

void ChatStoreOutgoingDelivery::registerInitialAgentSend(const QString& clientMessageId,
                                                         const QString& conversationId) {
  m_reconciler->registerInitialAgentSend(clientMessageId, conversationId);
}

// Neither sendRetry nor sendPrepared calls this, so registering a retry is left to the caller.
void ChatStoreOutgoingDelivery::registerRetryAttempt(const QString& clientMessageId, const QString& conversationId) {
  m_reconciler->registerRetryAttempt(clientMessageId, conversationId);
}

void ChatStoreOutgoingDelivery::resolveLocalFailure(const QString& clientMessageId, const QString& conversationId) {
  m_reconciler->resolveLocalFailure(clientMessageId, conversationId);
}

void ChatStoreOutgoingDelivery::scheduleAckWatchdog(const QString& clientMessageId, const QString& conversationId,
                                                    std::optional<qint64> delayMs) {
  // The ids are captured by copy because the callback runs long after the caller's references have
  // ended. A missing delay is passed on as it is, leaving the length of the wait to the watchdog.
  m_ackWatchdog.schedule(clientMessageId, conversationId, delayMs, [this, clientMessageId, conversationId] {
    ChatRepositoryPersistenceLifecycle::runDetached(failAfterAckTimeout(clientMessageId, conversationId));
  });
}

void ChatStoreOutgoingDelivery::updateMessageStatus(const QString& clientMessageId, const QString& conversationId,
                                                    const std::optional<QString>& failureCode,
                                                    const std::optional<QString>& serverMessageId,
                                                    const QString& status) {
  // The rule works on a copy of the snapshot and returns nothing when there is no update to make;
  // the store is then not touched. This method neither saves nor emits by itself, which its
  // callers add where they need it.
  std::optional<ChatMessageUpsertResult> updated = updateOutgoingMessageStatus(
      m_port.snapshot(), clientMessageId, conversationId, failureCode, serverMessageId, status, m_port.now());
  if (!updated) return;
  m_port.replaceSnapshot(std::move(updated->snapshot), conversationId, updated->conversationMessages);
}

bool ChatStoreOutgoingDelivery::discardNotSentMessages(const QString& conversationId) {
  // The namespace qualifier is required: without it the name would find this member function
  // instead of the free rule.
  std::optional<FriendDmSnapshot> discarded =
      tovan::discardNotSentMessages(m_port.snapshot(), conversationId, m_port.now());
  if (!discarded) return false;
  // The remaining messages are copied out before the snapshot is moved into the port on the next
  // line.
  const QList<DmMessage> loaded = discarded->messagesByConversation().value(conversationId);
  m_port.replaceSnapshot(std::move(*discarded), conversationId, loaded);
  return true;
}

void ChatStoreOutgoingDelivery::handleStatusUpdated(const MessageStatusUpdatedEventData& payload,
                                                    const Instant& occurredAt) {
  // The decision is made from the snapshot and the reconciler without changing the store; the
  // branches below carry it out.
  const ChatOutgoingStatusDecision decision =
      decideOutgoingStatusUpdate(m_port.snapshot(), payload, occurredAt, m_currentUserId, *m_reconciler);
  switch (decision.kind) {
    case ChatOutgoingStatusDecision::Kind::ignore: return;
    case ChatOutgoingStatusDecision::Kind::serverFailure:
      // A reported failure has to be checked against the server first, which takes a request. This
      // handler cannot wait, so the task runs detached with its own copy of the payload.
      ChatRepositoryPersistenceLifecycle::runDetached(applyServerFailure(decision.clientMessageId, payload));
      return;
    case ChatOutgoingStatusDecision::Kind::applyStatus:
      // The watchdog is not cancelled here. If it fires later, failAfterAckTimeout sees that the
      // message is no longer sending and leaves it alone.
      updateMessageStatus(decision.clientMessageId, payload.conversationId, payload.failedReasonCode, payload.messageId,
                          decision.status);
      return;
    case ChatOutgoingStatusDecision::Kind::confirmRetrySent:
      // The wait ends before the sent message is shown, so a late timeout cannot turn it into a
      // failure.
      cancelAckWatchdog(decision.clientMessageId, payload.conversationId);
      m_port.showSentRetry(*decision.message);
      return;
  }
}

void ChatStoreOutgoingDelivery::confirmDurableSent(const QString& clientMessageId, const QString& conversationId) {
  // Both records are closed together: a running watchdog could still fire for a message known to
  // be stored, and an open attempt would keep it among the pending ones.
  cancelAckWatchdog(clientMessageId, conversationId);
  m_reconciler->confirmDurableSent(clientMessageId, conversationId);
}

void ChatStoreOutgoingDelivery::restoreAckWatchdogs(const Instant& at) {
  // A restored watchdog gets only the time that is left, so a message with 4000 ms remaining is
  // watched for 4000 ms and not for a full period.
  for (const ChatOutgoingAckRestore& restore : outgoingAckWatchdogsToRestore(m_port.snapshot(), m_currentUserId, at))
    scheduleAckWatchdog(restore.clientMessageId, restore.conversationId, restore.remainingMs);
}

QList<DmMessage> ChatStoreOutgoingDelivery::capturePending(const QString& conversationId) const {
  // Returns a list of its own that later snapshot changes do not alter. It is what the two history
  // methods below take as captured.
  return capturePendingOutgoingMessages(m_port.snapshot(), conversationId, *m_reconciler, m_currentUserId);
}

void ChatStoreOutgoingDelivery::confirmDurableFromHistory(const QString& conversationId,
                                                          const QList<ChatHistoryMessageItem>& items,
                                                          const QList<DmMessage>& captured) {
  // Only captured messages that the history page confirms are closed. The snapshot is not changed
  // here; reconcilePendingFromHistory does that.
  for (const DmMessage& message : confirmedOutgoingFromHistory(captured, items, m_currentUserId)) {
    confirmDurableSent(message.clientMessageId(), conversationId);
  }
}

void ChatStoreOutgoingDelivery::reconcilePendingFromHistory(const QString& conversationId,
                                                            const QList<ChatHistoryMessageItem>& items,
                                                            const QList<DmMessage>& captured) {
  ChatPendingOutgoingReconciliation reconciled = tovan::reconcilePendingOutgoingFromHistory(
      m_port.snapshot(), captured, items, m_reconciliation, *m_reconciler, m_port.now());
  // Watchdogs are cancelled before the check for changes, because an attempt can be settled
  // without the snapshot differing.
  for (const auto& [clientMessageId, watchedConversationId] : reconciled.cancelledWatchdogs)
    cancelAckWatchdog(clientMessageId, watchedConversationId);
  if (!reconciled.changed) return;
  // The conversation's messages are read out first, since the snapshot is moved away on the next
  // line.
  const QList<DmMessage> loaded = reconciled.snapshot.messagesByConversation().value(conversationId);
  m_port.replaceSnapshot(std::move(reconciled.snapshot), conversationId, loaded);
}

QStringList ChatStoreOutgoingDelivery::conversationsWithPending(const QString& excludedConversationId) const {
  return conversationsWithPendingOutgoing(m_port.snapshot(), *m_reconciler, excludedConversationId);
}

void ChatStoreOutgoingDelivery::forgetMessage(const QString& clientMessageId, const QString& conversationId) {
  // Drops the attempt and its watchdog but leaves the message in the snapshot; removing it there
  // is a separate step.
  m_reconciler->resolveLocalFailure(clientMessageId, conversationId);
  m_ackWatchdog.cancel(clientMessageId, conversationId);
}

void ChatStoreOutgoingDelivery::clearConversation(const QString& conversationId) {
  // The watchdogs go together with the attempts, so no timer is left for a conversation that is no
  // longer tracked.
  m_ackWatchdog.clearConversation(conversationId);
  m_reconciler->clearConversation(conversationId);
}

void ChatStoreOutgoingDelivery::clear() {
  m_ackWatchdog.clear();
  m_reconciler->clear();
}

void ChatStoreOutgoingDelivery::cancelAckWatchdog(const QString& clientMessageId, const QString& conversationId) {
  m_ackWatchdog.cancel(clientMessageId, conversationId);
}

QCoro::Task<void> ChatStoreOutgoingDelivery::failAfterAckTimeout(QString clientMessageId, QString conversationId) {
  // The timer may fire long after it was set, so every condition is checked anew. With the gate
  // closed, the snapshot is left as it was.
  if (!m_gate.isOpen()) co_return;
  const std::optional<DmMessage> message =
      findChatMessageByClientMessageId(m_port.snapshot(), clientMessageId, conversationId);
  // Only a message of the current user that is still sending may time out. One that was removed,
  // sent or already failed in the meantime is left untouched.
  if (!message || !isCurrentUsersOutgoingMessage(*message, m_currentUserId) ||
      chatMessageDeliveryStateFromWireValue(message->status()) != ChatMessageDeliveryState::sending)
    co_return;
  m_reconciler->resolveLocalFailure(clientMessageId, conversationId);
  updateMessageStatus(clientMessageId, conversationId, QString(chat_failure_codes::kAckTimeout), message->messageId(),
                      QStringLiteral("failed"));
  co_await m_port.persistAndEmit();
}

QCoro::Task<void> ChatStoreOutgoingDelivery::applyServerFailure(QString clientMessageId,
                                                                MessageStatusUpdatedEventData payload) {
  const QString conversationId = payload.conversationId;
  // A failure for a message that is not in the snapshot ends here and costs no request.
  if (!findChatMessage(m_port.snapshot(), clientMessageId, conversationId, payload.messageId, /*serverFirst=*/true))
    co_return;
  // The token is taken before the request and compared after it, so an answer from an earlier
  // lifecycle of the store is not applied to the present one.
  const std::optional<ChatRepositoryLifecycleToken> token = m_gate.capture();
  if (!token) co_return;
  const AwaitGuard guard(this);
  const ChatOutgoingDeliveryReconciliationResult result =
      co_await m_reconciliation.reconcileServerFailure(clientMessageId, conversationId);
  if (!guard || !guard->m_gate.isCurrent(*token)) co_return;
  // The message is looked up again because the snapshot may have changed during the request; the
  // result must be applied to the present message, and not at all if it has gone.
  const std::optional<DmMessage> message =
      findChatMessage(guard->m_port.snapshot(), clientMessageId, conversationId, payload.messageId, true);
  if (!message) co_return;
  // Saves and emits only when the result changed something.
  if (guard->applyDeliveryResult(*message, result, payload.messageId, payload.failedReasonCode))
    co_await guard->m_port.persistAndEmit();
}

bool ChatStoreOutgoingDelivery::applyDeliveryResult(const DmMessage& message,
                                                    const ChatOutgoingDeliveryReconciliationResult& result,
                                                    const std::optional<QString>& failedServerId,
                                                    const std::optional<QString>& failureCode) {
  // The rule returns both the new snapshot and what is to be done with the watchdog and the
  // attempt. Those are separate answers, so a watchdog can be cancelled even when no message was
  // upserted.
  const ChatOutgoingDeliveryApplication application = applyOutgoingDeliveryResult(
      m_port.snapshot(), message, result, failedServerId, failureCode, m_currentUserId, m_port.now());
  if (application.cancelWatchdog) cancelAckWatchdog(message.clientMessageId(), message.conversationId());
  if (application.confirmDurableSent)
    m_reconciler->confirmDurableSent(message.clientMessageId(), message.conversationId());
  if (application.upserted) {
    m_port.replaceSnapshot(application.upserted->snapshot, message.conversationId(),
                           application.upserted->conversationMessages);
  }
  // Tells the caller whether to save; nothing is saved or emitted in here.
  return application.changed;
}

}  // namespace tovan
