#include "features/chat/domain/messages/chat_message_identity.h"

#include "features/chat/domain/history/chat_history_message_mapping.h"
#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"
#include "features/chat/domain/sequence/chat_message_sequence_reconciliation.h"

namespace tovan {

using namespace chat_metadata_keys;
using chat_message_fields::equalsNormalized;
using chat_message_fields::hasSenderType;
using chat_message_fields::mapValue;
using chat_message_fields::nonBlankTrimmed;
using chat_message_fields::nonBlankTrimmedString;
using chat_message_fields::serverId;

namespace {

const QLatin1StringView kUser("user");

// Views, not trimmed copies: these run over every message of a conversation.
bool passesServerFactTest(const DmMessage& message, QStringView trimmedServerId) {
  return message.messageId() && QStringView(*message.messageId()).trimmed() == trimmedServerId;
}

bool passesClientPlaceholderTest(const DmMessage& message, QStringView trimmedClientId,
                                 const ChatMessageIdentityQuery& query) {
  if (QStringView(message.clientMessageId()).trimmed() != trimmedClientId) return false;
  if (!serverId(message)) return true;
  return query.allowDurableClientIdMatch && (!query.durableClientIdMatcher || query.durableClientIdMatcher(message));
}

template <typename Test>
qsizetype firstIndex(const QList<DmMessage>& messages, Test test) {
  for (qsizetype i = 0; i < messages.size(); ++i) {
    if (test(messages.at(i))) return i;
  }
  return -1;
}

const QList<DmMessage>& conversationMessages(const FriendDmSnapshot& snapshot, const QString& conversationId) {
  static const QList<DmMessage> none;
  const auto& map = snapshot.messagesByConversation();
  const auto it = map.constFind(conversationId);
  return it == map.cend() ? none : *it;
}

}  // namespace

qsizetype findFocusedMessageIndex(const QList<DmMessage>& messages, const ChatMessageIdentityQuery& query) {
  const QString serverIdText = query.serverMessageId ? query.serverMessageId->trimmed() : QString();
  const QString clientIdText = query.clientMessageId ? query.clientMessageId->trimmed() : QString();
  const bool tryClient = query.allowClientPlaceholderMatch && !clientIdText.isEmpty();
  const bool tryServer = !serverIdText.isEmpty();
  const auto byClient = [&] {
    return firstIndex(messages,
                      [&](const DmMessage& m) { return passesClientPlaceholderTest(m, clientIdText, query); });
  };
  const auto byServer = [&] {
    return firstIndex(messages, [&](const DmMessage& m) { return passesServerFactTest(m, serverIdText); });
  };
  if (query.clientIdFirst) {
    if (tryClient) {
      if (const qsizetype index = byClient(); index >= 0) return index;
    }
    return tryServer ? byServer() : -1;
  }
  if (tryServer) {
    if (const qsizetype index = byServer(); index >= 0) return index;
  }
  return tryClient ? byClient() : -1;
}

qsizetype findMessageIndex(const QList<DmMessage>& messages, const DmMessage& message,
                           const ChatMessageUpsertOptions& options) {
  return findFocusedMessageIndex(messages, {
                                               .clientMessageId = message.clientMessageId(),
                                               .serverMessageId = message.messageId(),
                                               .clientIdFirst = options.matchByClientMessageIdFirst,
                                               .allowClientPlaceholderMatch = options.allowClientMessageIdMatch,
                                               .allowDurableClientIdMatch = options.allowDurableClientMessageIdMatch,
                                               .durableClientIdMatcher = options.durableClientMessageIdMatcher,
                                           });
}

std::optional<DmMessage> findChatMessage(const FriendDmSnapshot& snapshot,
                                         const std::optional<QString>& clientMessageId, const QString& conversationId,
                                         const std::optional<QString>& serverMessageId, bool serverFirst,
                                         bool allowDurableClientIdMatch,
                                         const ChatMessageMatcher& durableClientIdMatcher) {
  const QList<DmMessage>& messages = conversationMessages(snapshot, conversationId);
  if (messages.isEmpty()) return std::nullopt;
  const qsizetype index = findFocusedMessageIndex(messages, {
                                                                .clientMessageId = clientMessageId,
                                                                .serverMessageId = serverMessageId,
                                                                .clientIdFirst = !serverFirst,
                                                                .allowDurableClientIdMatch = allowDurableClientIdMatch,
                                                                .durableClientIdMatcher = durableClientIdMatcher,
                                                            });
  if (index < 0) return std::nullopt;
  return messages.at(index);
}

std::optional<DmMessage> findChatMessageByClientMessageId(const FriendDmSnapshot& snapshot,
                                                          const QString& clientMessageId,
                                                          const QString& conversationId) {
  for (const DmMessage& message : conversationMessages(snapshot, conversationId)) {
    if (message.clientMessageId() == clientMessageId) return message;
  }
  return std::nullopt;
}

namespace {

// Lists this thread produced by an upsert, anchored and in display order. Keeping a copy keeps each buffer
// shared, so nothing can change it in place: meeting the same buffer again means meeting the same list, and an
// upsert into it only has to place the one message.
class OrderedListMemo {
 public:
  bool contains(const QList<DmMessage>& list) const { return indexOf(list) >= 0; }

  // The list takes the place of the one it was made from, which is usually stale by now.
  void remember(const QList<DmMessage>& list, const QList<DmMessage>& madeFrom) {
    if (list.isEmpty() || contains(list)) return;
    if (const qsizetype replaced = indexOf(madeFrom); replaced >= 0) m_lists.removeAt(replaced);
    if (m_lists.size() == kCapacity) m_lists.removeLast();
    m_lists.prepend(list);
  }

 private:
  // One list per conversation in play.
  static constexpr qsizetype kCapacity = 64;

  qsizetype indexOf(const QList<DmMessage>& list) const {
    if (list.isEmpty()) return -1;
    for (qsizetype i = 0; i < m_lists.size(); ++i) {
      if (m_lists[i].constData() == list.constData() && m_lists[i].size() == list.size()) return i;
    }
    return -1;
  }

  QList<QList<DmMessage>> m_lists;
};

thread_local OrderedListMemo orderedLists;

// Whether an agent message of the list takes its display anchor from the user message the source names.
bool takesAnchorFrom(const QList<DmMessage>& messages, const std::optional<ChatAgentDisplayAnchorSource>& source) {
  if (!source) return false;
  for (const DmMessage& message : messages) {
    if (!canTakeAgentDisplayAnchor(message) || message.conversationId() != source->conversationId) continue;
    const std::optional<JsonObject> agent = mapValue(message.metadata(), kAgent);
    if (agent && nonBlankTrimmedString(agent->value(kSourceMessageId)) == source->serverMessageId) return true;
  }
  return false;
}

// The upsert into an ordered, anchored list when no other message's anchor depends on what changes: the other
// messages keep their anchors and order, so only the upserted message is anchored and placed. None when an
// anchor source that another message takes its anchor from changes (a user message with a sequence).
std::optional<QList<DmMessage>> upsertIntoOrderedList(const QList<DmMessage>& messages, qsizetype index,
                                                      const DmMessage& message) {
  const std::optional<ChatAgentDisplayAnchorSource> lent = chatAgentDisplayAnchorSource(message);
  const std::optional<ChatAgentDisplayAnchorSource> replaced =
      index >= 0 ? chatAgentDisplayAnchorSource(messages.at(index)) : std::nullopt;
  if (lent != replaced && (takesAnchorFrom(messages, lent) || takesAnchorFrom(messages, replaced))) {
    return std::nullopt;
  }
  const DmMessage placed = reconcileAgentDisplayAnchorSequence(messages, message);
  QList<DmMessage> next = messages;
  if (index >= 0) {
    const bool afterPrevious = index == 0 || compareConversationMessagesForDisplay(next.at(index - 1), placed) <= 0;
    const bool beforeNext =
        index + 1 == next.size() || compareConversationMessagesForDisplay(next.at(index + 1), placed) >= 0;
    if (afterPrevious && beforeNext) {
      next[index] = placed;
      return next;
    }
    next.removeAt(index);
  }
  next.insert(chatMessageDisplayInsertionIndex(next, placed, index), placed);
  return next;
}

}  // namespace

QList<DmMessage> upsertConversationMessage(const QList<DmMessage>& messages, const DmMessage& message,
                                           const ChatMessageUpsertOptions& options) {
  const qsizetype index = findMessageIndex(messages, message, options);
  std::optional<QList<DmMessage>> result;
  if (orderedLists.contains(messages)) result = upsertIntoOrderedList(messages, index, message);
  if (!result) {
    QList<DmMessage> next = messages;
    if (index >= 0) {
      next[index] = message;
    } else {
      next.append(message);
    }
    result = sortConversationMessagesForDisplay(reconcileAgentDisplayAnchorSequences(next));
  }
  orderedLists.remember(*result, messages);
  rememberDisplayOrderedList(*result);
  return std::move(*result);
}

ChatMessageUpsertResult upsertChatMessage(const FriendDmSnapshot& snapshot, const DmMessage& message,
                                          const ChatMessageUpsertOptions& options, const Instant& now) {
  FriendDmSnapshot::MessagesByConversation map = snapshot.messagesByConversation();
  QList<DmMessage> list = upsertConversationMessage(map.value(message.conversationId()), message, options);
  map.insert(message.conversationId(), list);
  return {snapshot.copyWith({.messagesByConversation = std::move(map), .updatedAt = now.toUtc()}), std::move(list)};
}

std::optional<QString> chatMessageSenderUserId(const DmMessage& message) {
  if (message.senderUserId()) return message.senderUserId();
  return senderUserIdFromMetadata(message.metadata());
}

bool isCurrentUserDurableOutgoingMessage(const DmMessage& message, const QString& currentUserId) {
  return serverId(message) && hasSenderType(message, kUser) && chatMessageSenderUserId(message) == currentUserId;
}

ChatMessageMatcher currentUserDurableOutgoingMatcher(const QString& currentUserId) {
  return
      [currentUserId](const DmMessage& message) { return isCurrentUserDurableOutgoingMessage(message, currentUserId); };
}

bool hasCurrentUserOutgoingPlaceholder(const QList<DmMessage>& conversationMessages, const QString& clientMessageId,
                                       const QString& currentUserId) {
  const QString trimmed = clientMessageId.trimmed();
  if (trimmed.isEmpty()) return false;
  for (const DmMessage& message : conversationMessages) {
    if (!serverId(message) && message.clientMessageId().trimmed() == trimmed && hasSenderType(message, kUser) &&
        chatMessageSenderUserId(message) == currentUserId) {
      return true;
    }
  }
  return false;
}

bool allowsSenderlessCurrentUserAck(const FriendDmSnapshot& snapshot, const QString& clientMessageId,
                                    const QString& conversationId, const QString& currentUserId) {
  for (const DmConversationSummary& summary : snapshot.conversations()) {
    if (summary.conversationId() != conversationId) continue;
    if (!equalsNormalized(summary.type(), QLatin1StringView("dm")) &&
        !equalsNormalized(summary.type(), QLatin1StringView("agent"))) {
      return false;
    }
    return hasCurrentUserOutgoingPlaceholder(conversationMessages(snapshot, conversationId), clientMessageId,
                                             currentUserId);
  }
  return false;
}

std::optional<QString> completedAgentResultMessageId(const std::optional<DmMessage>& message) {
  if (!message || !hasSenderType(*message, QLatin1StringView("agent")) || serverId(*message)) return std::nullopt;
  const std::optional<JsonObject> agent = mapValue(message->metadata(), kAgent);
  if (!agent || !equalsNormalized(agent->value(kTaskStatus).toString(), QLatin1StringView("completed"))) {
    return std::nullopt;
  }
  return nonBlankTrimmedString(agent->value(kResultMessageId));
}

std::optional<QString> matchingCompletedAgentResultMessageId(const QString& serverMessageId,
                                                             const std::optional<DmMessage>& placeholder) {
  const QString trimmed = serverMessageId.trimmed();
  if (const std::optional<QString> resultId = completedAgentResultMessageId(placeholder); resultId == trimmed) {
    return resultId;
  }
  if (!placeholder || !placeholder->messageId() || placeholder->messageId()->trimmed() != trimmed) {
    return std::nullopt;
  }
  const std::optional<JsonObject> agent = mapValue(placeholder->metadata(), kAgent);
  if (!agent || !equalsNormalized(agent->value(kTaskStatus).toString(), QLatin1StringView("completed"))) {
    return std::nullopt;
  }
  const std::optional<QString> resultId = nonBlankTrimmedString(agent->value(kResultMessageId));
  return resultId == trimmed ? resultId : std::nullopt;
}

bool rejectsAgentTaskFallbackForCreatedMessage(const QString& serverMessageId,
                                               const std::optional<DmMessage>& placeholder) {
  const std::optional<QString> resultId = completedAgentResultMessageId(placeholder);
  return resultId && *resultId != serverMessageId.trimmed();
}

std::optional<QString> metadataStringValue(const std::optional<JsonObject>& map, QLatin1StringView key) {
  return nonBlankTrimmedString(chat_message_fields::valueOf(map, key));
}

}  // namespace tovan
