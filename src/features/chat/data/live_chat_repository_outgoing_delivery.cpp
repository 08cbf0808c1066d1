#include "features/chat/data/live_chat_repository_p.h"

namespace tovan {

// Builds the local message, emits it, sends "message.send" and arms the acknowledgement watchdog.
QCoro::Task<void> LiveChatRepository::sendText(QString conversationId, QString text,
                                               QList<MessageMentionTarget> mentionTargets) {
  Q_UNUSED(conversationId);
  Q_UNUSED(text);
  Q_UNUSED(mentionTargets);
  co_return;
}

// One message carrying the attachments and an optional caption.
QCoro::Task<void> LiveChatRepository::sendAttachments(QList<MessageAttachmentRef> attachments, QString text,
                                                      QString conversationId,
                                                      QList<MessageMentionTarget> mentionTargets) {
  Q_UNUSED(attachments);
  Q_UNUSED(text);
  Q_UNUSED(conversationId);
  Q_UNUSED(mentionTargets);
  co_return;
}

QCoro::Task<void> LiveChatRepository::sendAttachment(MessageAttachmentRef attachment, QString text,
                                                     QString conversationId) {
  QList<MessageAttachmentRef> attachments;
  attachments.append(std::move(attachment));
  co_await sendAttachments(std::move(attachments), std::move(text), std::move(conversationId));
}

// Sends a failed message of this account again.
QCoro::Task<void> LiveChatRepository::retryMessage(QString clientMessageId, QString conversationId) {
  Q_UNUSED(clientMessageId);
  Q_UNUSED(conversationId);
  co_return;
}

// Sends "message.forward"; the caller waits for the result event.
QCoro::Task<void> LiveChatRepository::forwardMessages(QString clientMessageId, QString mode,
                                                      QStringList sourceMessageIds, QStringList targetConversationIds) {
  Q_UNUSED(clientMessageId);
  Q_UNUSED(mode);
  Q_UNUSED(sourceMessageIds);
  Q_UNUSED(targetConversationIds);
  co_return;
}

// Drops the conversation's local messages that were never sent; whether any was dropped.
bool LiveChatRepository::Private::discardNotSentMessages(const QString& conversationId) {
  Q_UNUSED(conversationId);
  return false;
}

}  // namespace tovan
