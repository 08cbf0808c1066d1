#include "shared/utils/models/conversation.h"

namespace tovan {

std::shared_ptr<ChatMessage> Conversation::lastMessage() const {
  return messages.isEmpty() ? nullptr : messages.last();
}

QDateTime Conversation::sortTime() const {
  if (updatedAt) return *updatedAt;
  if (const auto last = lastMessage()) return last->time;
  return QDateTime::fromMSecsSinceEpoch(0).toLocalTime();
}

QString Conversation::previewText() const {
  const QString stored = lastMessagePreview.value_or(QString()).trimmed();
  const auto last = lastMessage();
  const QString local = last ? last->text.trimmed() : QString();
  const bool useStored = local.isEmpty() ||
                         (!stored.isEmpty() && ((last && last->kind == MessageKind::system) ||
                                                !lastMessageSenderName.trimmed().isEmpty()));
  if (useStored) return stored.isEmpty() ? subtitle : formatConversationPreview(stored, lastMessageSenderName);
  return formatConversationPreview(local, last->senderName);
}

QString formatConversationPreview(const QString& text, const QString& sender) {
  const QString body = text.trimmed();
  if (body.isEmpty()) return QString();
  const QString who = sender.trimmed();
  return who.isEmpty() ? body : who + QStringLiteral("：") + body;
}

}  // namespace tovan
