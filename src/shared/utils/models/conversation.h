#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "shared/utils/models/chat_message.h"

namespace tovan {

// The kind of a conversation, in index order (code compares kinds by this order).
enum class ConversationKind { friend_, group, agentPrivate };

// One conversation as the conversation list and the chat screen see it. The home builds it from the chat
// snapshot and updates it in place; every other screen only reads it, afresh at each redraw.
class Conversation {
 public:
  using Messages = QList<std::shared_ptr<ChatMessage>>;
  // Builds a row's messages when they are first read.
  using MessageSource = std::function<Messages()>;
  // Builds only the last of those messages (null when there is none), for reading it without the others.
  using LastMessageSource = std::function<std::shared_ptr<ChatMessage>()>;

  Conversation(QString id, ConversationKind kind) : id(std::move(id)), kind(kind) {}

  // Local id, unique in the home's list ("friend-…", "dm-…", "group-…", "agent-…", "permission-scope:…").
  QString id;
  ConversationKind kind;
  QString title;
  QString subtitle;
  int avatarIndex = 0;
  std::optional<QString> avatarUrl;
  std::optional<QString> peerId;
  std::optional<QString> remoteConversationId;
  bool isAvailable = true;
  std::optional<QString> unavailableReason;
  int unreadCount = 0;
  std::optional<QString> lastMessagePreview;
  QString lastMessageSenderName;
  std::optional<QDateTime> updatedAt;
  bool isPinned = false;
  std::optional<QDateTime> pinnedAt;
  bool isMentionedMe = false;

  // The messages in display order, oldest first. Shared so that per-message display state written by the chat
  // page stays with the message until the home replaces it. Deferred messages are built on the first read.
  const Messages& messages() const;
  Messages& messages();
  void setMessages(Messages messages);
  // The messages are built by source on the first read (the list defers mapping a row until it is needed);
  // with a last source, lastMessage() builds only the last one while the others are not needed.
  void setDeferredMessages(MessageSource source, LastMessageSource last = {});
  // The messages are still to be built.
  bool hasDeferredMessages() const { return bool(m_deferredMessages); }

  // The last message, or null.
  std::shared_ptr<ChatMessage> lastMessage() const;
  // updatedAt, else the last message's time, else the epoch in local time.
  QDateTime sortTime() const;
  // The list row's preview line: the stored server preview with its sender, or the local last message.
  QString previewText() const;

 private:
  void buildDeferredMessages() const;

  mutable Messages m_messages;
  mutable MessageSource m_deferredMessages;
  mutable LastMessageSource m_deferredLast;
  mutable std::optional<std::shared_ptr<ChatMessage>> m_deferredLastMessage;
};

// "sender：text" with both trimmed; the text alone when the sender is blank; "" when the text is blank.
QString formatConversationPreview(const QString& text, const QString& sender);

}  // namespace tovan
