/*
 * Carries the chat screen's actions to the ports it was built with and to the live chat store.
 * Sends and retries find their conversation by local id, then address the store by the trimmed
 * remote id; when the id or the store is missing, the user gets a text and nothing is sent.
 * Coroutines that touch the host after a suspension hold an AwaitGuard and go on through it,
 * because the host may be destroyed while they wait. Deleting and clearing throw instead of
 * showing a notice, so their caller has to handle the failure. Forwarding is left to a child
 * object whose signals are passed on as the host's own.
 */
#include "features/chat/presentation/page/chat_screen_host.h"

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/errors/error.h"
#include "core/time/clock.h"
#include "features/chat/data/store/chat_text_drafts_view_model.h"
#include "features/chat/data/store/composer_settings_store.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"
#include "features/chat/domain/session/chat_destructive_actions_view_model.h"
#include "features/chat/model/events/message_forward_result_event_data.h"
#include "features/chat/presentation/forward/chat_forward_commands.h"

namespace tovan {
namespace {

const QString kScreenChatUnavailable = QStringLiteral("聊天连接当前不可用");
const QString kScreenChatUnavailableRetry = QStringLiteral("聊天连接当前不可用，请稍后重试。");
const QString kScreenChatConnectionUnavailable = QStringLiteral("聊天连接不可用，请稍后重试。");

// A state error carrying the Chinese text the user sees.
class ChatScreenStateError final : public Error {
 public:
  using Error::Error;
};

// A missing text and a blank one both become an empty string, so callers need a single isEmpty()
// test.
QString screenTrimmedOrEmpty(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

bool isExitedGroupScreenConversation(const Conversation& row) {
  // Other kinds are never treated as exited, whatever their reason says. The reason is trimmed
  // first, so " GROUP_DISBANDED " still matches, but the comparison is case-sensitive.
  if (row.kind != ConversationKind::group) return false;
  const QString reason = screenTrimmedOrEmpty(row.unavailableReason);
  return reason == QLatin1String("GROUP_MEMBER_REQUIRED") || reason == QLatin1String("GROUP_DISBANDED");
}

}  // namespace

ChatScreenHost::ChatScreenHost(ChatScreenHostPorts ports, QObject* parent)
    : QObject(parent), m_ports(std::move(ports)) {
  Clock& clock = m_ports.clock ? *m_ports.clock : defaultClock();
  // The two ports are handed over uncalled, so the store and the mounted state can be asked for
  // when a forward runs instead of being fixed at construction. The host is the parent and deletes
  // the object.
  m_forwards = new ChatForwardCommands({m_ports.chatRepository, m_ports.isMounted}, clock, this);
  connect(m_forwards, &ChatForwardCommands::toastRequested, this, &ChatScreenHost::toastRequested);
  connect(m_forwards, &ChatForwardCommands::resultReady, this, &ChatScreenHost::forwardResultReady);
}

ChatScreenHost::~ChatScreenHost() = default;

QCoro::Task<std::shared_ptr<ComposerSettingsStore>> ChatScreenHost::openComposerSettingsStore() {
  return ComposerSettingsStore::create();
}

QCoro::Task<bool> ChatScreenHost::openRemoteConversation(std::shared_ptr<Conversation> conversation,
                                                         int initialUnreadCount) {
  // The port's task is returned as it is, without a coroutine frame here, so this function touches
  // nothing of the host once the call is made.
  return m_ports.openRemoteConversation(std::move(conversation), initialUnreadCount);
}

QCoro::Task<std::optional<QString>> ChatScreenHost::searchConversationMessages(QPointer<QWidget> context,
                                                                               QString remoteConversationId) {
  return m_ports.searchConversationMessages(std::move(context), std::move(remoteConversationId));
}

void ChatScreenHost::openChatSenderProfile(QWidget* context, std::shared_ptr<Conversation> conversation,
                                           std::shared_ptr<ChatMessage> message, QRectF anchor) {
  m_ports.openSenderProfile(context, std::move(conversation), std::move(message), anchor);
}

void ChatScreenHost::setVisibleFriendConversation(const QString& remoteConversationId) {
  // The visible id is held in two places, m_messages and the port; setting and clearing must
  // change both or they disagree.
  m_messages.setVisibleConversation(remoteConversationId);
  m_ports.setVisibleFriendConversationId(remoteConversationId);
}

void ChatScreenHost::clearVisibleFriendConversation(const QString& remoteConversationId) {
  // Clears only while the given id is still the visible one. If B is set before A's page closes,
  // the late clear for A finds B here and leaves it visible.
  if (m_ports.visibleFriendConversationId() != remoteConversationId) return;
  m_messages.setVisibleConversation({});
  m_ports.setVisibleFriendConversationId({});
}

// ---- sending ----

void ChatScreenHost::addFailureNotice(const Conversation& row, const QString& title, const QString& body) {
  Q_UNUSED(row);
  Q_UNUSED(title);
  // The notices list belongs to the notifications tab; until it is hosted here the toast carries the text.
  ++m_noticeCount;
  // Only the body reaches the user, so each caller's body has to make sense without its title.
  Q_EMIT toastRequested(body);
}

void ChatScreenHost::sendMessage(const QString& localId, const QString& text,
                                 const QList<MessageMentionTarget>& mentions) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  const auto row = m_ports.conversationById(localId);
  // An unknown local id or an exited group ends the send silently, with no notice.
  if (!row || isExitedGroupScreenConversation(*row)) return;
  // Returns at once while the send runs on; sendConversationText() makes the same checks but lets
  // its caller wait for the end.
  runDetached(sendRemoteConversationMessage(row, mentions, trimmed), QStringLiteral("Sending failed"));
}

QCoro::Task<void> ChatScreenHost::sendConversationText(QString localId, QString text,
                                                       QList<MessageMentionTarget> mentions) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) co_return;
  const auto row = m_ports.conversationById(localId);
  if (!row || isExitedGroupScreenConversation(*row)) co_return;
  // A failure of the store's sendText() ends in a notice inside this call, so the caller resumes
  // normally and does not learn of it.
  co_await sendRemoteConversationMessage(row, mentions, trimmed);
}

QCoro::Task<void> ChatScreenHost::sendRemoteConversationMessage(std::shared_ptr<Conversation> row,
                                                                QList<MessageMentionTarget> mentions, QString text) {
  // Made before the first suspension, while the host certainly exists; later it tells whether that
  // still holds.
  const AwaitGuard guard(this);
  co_await m_ports.untilStoreSnapshot();
  if (!guard) co_return;
  // Read after the wait, not before: the row is shared, so a remote id it received in the meantime
  // is used.
  const QString remoteId = screenTrimmedOrEmpty(row->remoteConversationId);
  if (remoteId.isEmpty()) {
    if (isMounted())
      addFailureNotice(*row, QStringLiteral("消息发送失败"), QStringLiteral("当前会话尚未同步完成，请稍后重试。"));
    co_return;
  }
  // Also fetched after the wait, so that the send goes to the store the port answers now.
  LiveChatRepository* store = m_ports.chatRepository();
  if (!store) {
    if (isMounted()) {
      // An error text already set is kept; this general one only fills an empty place.
      if (!m_ports.chatErrorText()) refresh([&] { m_ports.setChatErrorText(kScreenChatConnectionUnavailable); });
      addFailureNotice(*row, QStringLiteral("消息发送失败"), kScreenChatUnavailableRetry);
    }
    co_return;
  }
  try {
    co_await store->sendText(remoteId, text, mentions);
  } catch (...) {
    // The guard is tested before it is followed, since the host may have gone during the send. The
    // row and the text belong to the coroutine frame and stay valid: for "你好" the notice reads
    // 「你好」未能发送，请重试。
    if (guard && guard->isMounted()) {
      guard->addFailureNotice(*row, QStringLiteral("消息发送失败"),
                              QStringLiteral("「") + text + QStringLiteral("」未能发送，请重试。"));
    }
  }
}

void ChatScreenHost::retryMessage(const QString& localId, std::shared_ptr<ChatMessage> message) {
  const auto row = m_ports.conversationById(localId);
  if (!row || !message) return;
  // Shows the message as sending before a path is chosen, so a path that finds it cannot send has
  // to set the failure state again.
  refresh([&] {
    message->setState(ChatMessageDeliveryState::sending);
    row->lastMessagePreview = message->text.trimmed();
  });
  // The first match wins and the order matters: an attachment recognised by either of these checks
  // does not reach the store's retry below, even when both ids are set.
  if (isRetryableLocalAttachment(*message)) {
    // Nothing reached the server: upload again.
    runDetached(retryLocalAttachment(row, message), QStringLiteral("Retrying attachment"));
    return;
  }
  if (isResendableUploadedAttachment(*message)) {
    // Uploaded, but the store never took the message: send the stored files again.
    runDetached(resendUploadedAttachment(row, message), QStringLiteral("Resending attachment"));
    return;
  }
  // Both ids are needed, because retryRemoteMessage() finds the failed copy in the store by the
  // pair. A blank id counts as missing.
  if (!screenTrimmedOrEmpty(row->remoteConversationId).isEmpty() &&
      !screenTrimmedOrEmpty(message->clientMessageId).isEmpty()) {
    runDetached(retryRemoteMessage(row, message), QStringLiteral("Retrying failed"));
    return;
  }
  // No path fits, so the sending state set above is taken back; otherwise the row would go on
  // showing a send that never started.
  refresh([&] {
    message->setState(ChatMessageDeliveryState::retryableFailure);
    message->meta = QStringLiteral("消息缺少重试标识");
  });
  Q_EMIT toastRequested(QStringLiteral("消息缺少重试标识，无法重试"));
}

QCoro::Task<void> ChatScreenHost::retryRemoteMessage(std::shared_ptr<Conversation> row,
                                                     std::shared_ptr<ChatMessage> message) {
  LiveChatRepository* store = m_ports.chatRepository();
  if (!store) {
    refresh([&] {
      message->setState(ChatMessageDeliveryState::retryableFailure);
      message->meta = QStringLiteral("聊天连接不可用");
      if (!m_ports.chatErrorText()) m_ports.setChatErrorText(kScreenChatConnectionUnavailable);
    });
    // Read after the refresh, so an error text that was set earlier is the one shown; the constant
    // serves only if the port still answers none.
    Q_EMIT toastRequested(m_ports.chatErrorText().value_or(kScreenChatConnectionUnavailable));
    co_return;
  }
  const QString clientMessageId = screenTrimmedOrEmpty(message->clientMessageId);
  const QString remoteId = screenTrimmedOrEmpty(row->remoteConversationId);
  // The decision rests on the store's own copy of the message, not on the object passed in, whose
  // state was already changed to sending.
  if (!isRetryableOutgoingMessage(
          findChatMessageByClientMessageId(store->currentSnapshot(), clientMessageId, remoteId))) {
    // The store holds no failed copy to resend, so it sends nothing and publishes nothing: the row shows the
    // failure again.
    refresh([&] { message->setState(ChatMessageDeliveryState::retryableFailure); });
    co_return;
  }
  // Nothing has suspended up to here, so the host could be used directly; from the await on it is
  // reached through the guard.
  const AwaitGuard guard(this);
  try {
    co_await store->retryMessage(clientMessageId, remoteId);
  } catch (...) {
    // Only a failure writes to the message here. After a success this coroutine leaves it in the
    // sending state set by retryMessage().
    if (!guard || !guard->isMounted()) co_return;
    guard->refresh([&] {
      message->setState(ChatMessageDeliveryState::retryableFailure);
      message->meta = QStringLiteral("重试失败");
    });
    guard->addFailureNotice(*row, QStringLiteral("消息重试失败"),
                            QStringLiteral("「") + message->text + QStringLiteral("」重试未成功，请稍后再试。"));
  }
}

// ---- destructive actions ----

QCoro::Task<ChatDestructiveActionOutcome> ChatScreenHost::deleteConversation(
    std::shared_ptr<Conversation> conversation) {
  const QString remoteId = screenTrimmedOrEmpty(conversation->remoteConversationId);
  // Thrown inside a coroutine, so the error reaches the caller when it awaits the task, not at the
  // call.
  if (remoteId.isEmpty()) throw ChatScreenStateError(kScreenChatUnavailable);
  const QPointer<ChatDestructiveActionsViewModel> actions = m_ports.destructiveActions();
  if (!actions || !m_ports.chatRepository()) throw ChatScreenStateError(kScreenChatUnavailable);
  // Taken before the await: the steps after it then use only locals, which is why this coroutine
  // needs no guard.
  const std::shared_ptr<ChatTextDraftsViewModel> drafts = m_ports.drafts();
  const ChatDestructiveActionOutcome outcome = co_await actions->deleteConversation(remoteId);
  // Any outcome other than applied leaves the draft in place. The task completes only after the
  // draft is cleared, and a failure there reaches the caller although the conversation was already
  // deleted.
  if (outcome == ChatDestructiveActionOutcome::applied && drafts) co_await drafts->clearConversation(remoteId);
  co_return outcome;
}

QCoro::Task<ChatDestructiveActionOutcome> ChatScreenHost::clearConversationMessages(
    std::shared_ptr<Conversation> conversation) {
  const QString remoteId = screenTrimmedOrEmpty(conversation->remoteConversationId);
  if (remoteId.isEmpty()) throw ChatScreenStateError(kScreenChatUnavailable);
  const QPointer<ChatDestructiveActionsViewModel> actions = m_ports.destructiveActions();
  if (!actions || !m_ports.chatRepository()) throw ChatScreenStateError(kScreenChatUnavailable);
  const AwaitGuard guard(this);
  const ChatDestructiveActionOutcome outcome = co_await actions->clearConversation(remoteId);
  // Local messages are removed only once the clearing was applied and the host is still there and
  // mounted. The outcome is returned in every case, so the caller learns of an applied clearing
  // even when this step was skipped.
  if (outcome == ChatDestructiveActionOutcome::applied && guard && guard->isMounted()) {
    guard->m_ports.removeConversationMessagesLocally(*conversation);
  }
  co_return outcome;
}

// ---- forwarding ----

QCoro::Task<std::optional<QString>> ChatScreenHost::forwardSelectedMessages(
    QList<std::shared_ptr<ChatMessage>> messages, ForwardMode mode, QList<ForwardTarget> targets) {
  // The pending commands are kept by m_forwards alone; this and the functions below hold no
  // forwarding state of their own.
  return m_forwards->forwardSelectedMessages(std::move(messages), mode, std::move(targets));
}

QCoro::Task<std::optional<QString>> ChatScreenHost::retryFailedForwardTargets(QStringList failedIds,
                                                                              PendingForwardCommand command) {
  return m_forwards->retryFailedForwardTargets(std::move(failedIds), std::move(command));
}

void ChatScreenHost::handleMessageForwardResult(const MessageForwardResultEventData& result) {
  // What m_forwards announces in response comes back through toastRequested and
  // forwardResultReady, connected in the constructor.
  m_forwards->handleMessageForwardResult(result);
}

void ChatScreenHost::clearPendingForwardCommands() { m_forwards->clear(); }

void ChatScreenHost::removePendingForwardCommand(const QString& clientMessageId) {
  // Drops the command of one client message id, where clearPendingForwardCommands() acts on them
  // all.
  m_forwards->remove(clientMessageId);
}

bool ChatScreenHost::hasPendingForward(const QString& clientMessageId) const {
  return m_forwards->hasPending(clientMessageId);
}

}  // namespace tovan
