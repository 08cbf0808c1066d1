/*
 * Holds a conversation's messages, either as a ready list or as sources that run on first need,
 * and derives the list row's sort time and preview from them. Reading messages() builds the whole
 * list, while lastMessage() can build just the final entry. The caches are mutable, so even const
 * reads may write, and concurrent reads of one row need outside locking.
 */
#include "shared/utils/models/conversation.h"

#include <utility>

namespace tovan {

const Conversation::Messages& Conversation::messages() const {
  if (m_deferredMessages) buildDeferredMessages();
  return m_messages;
}

Conversation::Messages& Conversation::messages() {
  if (m_deferredMessages) buildDeferredMessages();
  return m_messages;
}

void Conversation::setMessages(Messages messages) {
  // Drops pending sources first, or a later read would replace this list with theirs.
  m_deferredMessages = nullptr;
  m_deferredLast = nullptr;
  m_deferredLastMessage.reset();
  m_messages = std::move(messages);
}

void Conversation::setDeferredMessages(MessageSource source, LastMessageSource last) {
  m_messages.clear();
  m_deferredMessages = std::move(source);
  m_deferredLast = std::move(last);
  m_deferredLastMessage.reset();
}

void Conversation::buildDeferredMessages() const {
  // Taken out first: the source runs once even if it reads this row.
  const MessageSource source = std::exchange(m_deferredMessages, nullptr);
  m_deferredLast = nullptr;
  m_deferredLastMessage.reset();
  m_messages = source();
}

std::shared_ptr<ChatMessage> Conversation::lastMessage() const {
  // The outer optional tells "not built yet" from "built, but there is none", so a null result is
  // not asked for again.
  if (m_deferredMessages && m_deferredLast) {
    // Built once and kept until the messages change; the list itself stays unbuilt.
    if (!m_deferredLastMessage) m_deferredLastMessage = m_deferredLast();
    return *m_deferredLastMessage;
  }
  const Messages& list = messages();
  return list.isEmpty() ? nullptr : list.last();
}

QDateTime Conversation::sortTime() const {
  if (updatedAt) return *updatedAt;
  if (const auto last = lastMessage()) return last->time;
  return QDateTime::fromMSecsSinceEpoch(0).toLocalTime();
}

QString Conversation::previewText() const {
  const QString stored = lastMessagePreview.value_or(QString()).trimmed();
  // A stored preview with its sender wins whatever the last message is: the messages stay unbuilt.
  if (!stored.isEmpty() && !lastMessageSenderName.trimmed().isEmpty()) {
    return formatConversationPreview(stored, lastMessageSenderName);
  }
  // From here on the stored preview or its sender is blank.
  const auto last = lastMessage();
  const QString local = last ? last->text.trimmed() : QString();
  // Without a stored preview, a last message "hi" from Ann gives "Ann：hi". With stored text but no
  // sender, a system last message gives way to the stored text. A non-empty local text implies
  // that last is set, which the final return relies on.
  const bool useStored = local.isEmpty() || (!stored.isEmpty() && ((last && last->kind == MessageKind::system) ||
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
