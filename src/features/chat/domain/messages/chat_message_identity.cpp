#include "features/chat/domain/messages/chat_message_identity.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "features/chat/domain/history/chat_history_message_mapping.h"
#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_id_index.h"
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
qsizetype firstIndex(const QList<DmMessage>& messages, qsizetype from, Test test) {
  for (qsizetype i = from; i < messages.size(); ++i) {
    if (test(messages.at(i))) return i;
  }
  return -1;
}

// Lists this thread has met, by buffer: those an upsert produced (anchored and in display order) and the id
// indexes of long lists looked up by id. Keeping a copy keeps each buffer shared, so nothing can change it in
// place: meeting the same buffer of the same size again means meeting the same list. An upsert into a known
// ordered list only has to place the one message, and its index follows the edit instead of being rebuilt.
class KnownMessageLists {
 public:
  struct Entry {
    QList<DmMessage> list;
    bool ordered = false;
    std::optional<ChatMessageIdIndex> ids;
  };

  bool isOrdered(const QList<DmMessage>& list) const {
    const qsizetype at = indexOf(list);
    return at >= 0 && m_entries[at].ordered;
  }

  // The list's id index; none for a short list, which is walked instead.
  const ChatMessageIdIndex* ids(const QList<DmMessage>& list) {
    if (list.size() < kIndexedSize) return nullptr;
    qsizetype at = indexOf(list);
    if (at < 0) {
      add({list, false, std::nullopt});
      at = 0;
    }
    Entry& entry = m_entries[at];
    if (!entry.ids) entry.ids.emplace(list);
    return &*entry.ids;
  }

  // The list's index, for an upsert to carry over to the list it makes.
  std::optional<ChatMessageIdIndex> takeIds(const QList<DmMessage>& list) {
    const qsizetype at = indexOf(list);
    if (at < 0) return std::nullopt;
    return std::exchange(m_entries[at].ids, std::nullopt);
  }

  // A list anchored and in display order met elsewhere, with its index.
  void rememberOrdered(const QList<DmMessage>& list, ChatMessageIdIndex ids) {
    if (list.size() < kIndexedSize) return;
    if (const qsizetype known = indexOf(list); known >= 0) m_entries.erase(m_entries.begin() + known);
    add({list, true, std::move(ids)});
  }

  static constexpr qsizetype kIndexedSize = kIndexedConversationMessages;

  // An upsert's result takes the place of the list it was made from, which is usually stale by now.
  void rememberUpserted(const QList<DmMessage>& list, const QList<DmMessage>& madeFrom,
                        std::optional<ChatMessageIdIndex> ids) {
    if (list.isEmpty()) return;
    if (const qsizetype replaced = indexOf(madeFrom); replaced >= 0) m_entries.erase(m_entries.begin() + replaced);
    if (const qsizetype known = indexOf(list); known >= 0) {
      m_entries[known].ordered = true;
      if (ids && !m_entries[known].ids) m_entries[known].ids = std::move(ids);
      return;
    }
    add({list, true, std::move(ids)});
  }

 private:
  // One list per conversation in play.
  static constexpr qsizetype kCapacity = 64;

  qsizetype indexOf(const QList<DmMessage>& list) const {
    if (list.isEmpty()) return -1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].list.constData() == list.constData() && m_entries[i].list.size() == list.size()) {
        return qsizetype(i);
      }
    }
    return -1;
  }

  void add(Entry entry) {
    if (qsizetype(m_entries.size()) == kCapacity) m_entries.pop_back();
    m_entries.insert(m_entries.begin(), std::move(entry));
  }

  std::vector<Entry> m_entries;
};

thread_local KnownMessageLists knownLists;

// A copy of a long list made ahead of its next upsert. The list it was made from is held, so meeting the same
// buffer of the same size again means meeting that list.
struct PreparedCopy {
  QList<DmMessage> source;
  QList<DmMessage> copy;
};

thread_local PreparedCopy preparedCopy;

// Shorter lists copy quickly enough while a message waits.
constexpr qsizetype kPreparedCopySize = 1024;

bool isPreparedCopyOf(const QList<DmMessage>& messages, qsizetype room) {
  const PreparedCopy& prepared = preparedCopy;
  return !messages.isEmpty() && prepared.source.constData() == messages.constData() &&
         prepared.source.size() == messages.size() && prepared.copy.size() == messages.size() &&
         prepared.copy.capacity() >= messages.size() + room;
}

// A copy of the list to edit, with room for `room` more: the prepared one when it was made from this list.
QList<DmMessage> copiedForEdit(const QList<DmMessage>& messages, qsizetype room) {
  if (isPreparedCopyOf(messages, room)) {
    QList<DmMessage> next = std::exchange(preparedCopy.copy, {});
    preparedCopy.source = {};
    return next;
  }
  QList<DmMessage> next;
  next.reserve(messages.size() + room);
  next.append(messages.constBegin(), messages.constEnd());
  return next;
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
  if (!tryClient && !tryServer) return -1;
  const ChatMessageIdIndex* ids = knownLists.ids(messages);
  const auto clientTest = [&](const DmMessage& m) { return passesClientPlaceholderTest(m, clientIdText, query); };
  const auto byClient = [&]() -> qsizetype {
    if (!ids) return firstIndex(messages, 0, clientTest);
    const qsizetype first = ids->firstClientId(clientIdText);
    if (first < 0 || clientTest(messages.at(first))) return first;
    return ids->mayRepeatClientId(clientIdText) ? firstIndex(messages, first + 1, clientTest) : -1;
  };
  const auto byServer = [&]() -> qsizetype {
    if (ids) return ids->firstServerId(serverIdText);
    return firstIndex(messages, 0, [&](const DmMessage& m) { return passesServerFactTest(m, serverIdText); });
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

// Whether an agent message of the list takes its display anchor from the user message the source names.
bool takesAnchorFrom(const QList<DmMessage>& messages, const ChatMessageIdIndex* ids,
                     const std::optional<ChatAgentDisplayAnchorSource>& source) {
  if (!source) return false;
  if (ids) return ids->anchorsTo(source->conversationId, source->serverMessageId);
  for (const DmMessage& message : messages) {
    if (!canTakeAgentDisplayAnchor(message) || message.conversationId() != source->conversationId) continue;
    const std::optional<JsonObject> agent = mapValue(message.metadata(), kAgent);
    if (agent && nonBlankTrimmedString(agent->value(kSourceMessageId)) == source->serverMessageId) return true;
  }
  return false;
}

// reconcileAgentDisplayAnchorSequence, with the source found through the list's id index when there is one: a
// server id the list holds once names at most one message, so no walk over the list is needed.
DmMessage anchorToSource(const QList<DmMessage>& messages, const ChatMessageIdIndex* ids, const DmMessage& message) {
  if (!canTakeAgentDisplayAnchor(message)) return message;
  if (!ids) return reconcileAgentDisplayAnchorSequence(messages, message);
  const std::optional<JsonObject> agent = mapValue(message.metadata(), kAgent);
  const std::optional<QString> sourceId = agent ? nonBlankTrimmedString(agent->value(kSourceMessageId)) : std::nullopt;
  if (!sourceId) return message;
  if (ids->mayRepeatServerId(*sourceId)) return reconcileAgentDisplayAnchorSequence(messages, message);
  const qsizetype at = ids->firstServerId(*sourceId);
  const std::optional<ChatAgentDisplayAnchorSource> source =
      at >= 0 ? chatAgentDisplayAnchorSource(messages.at(at)) : std::nullopt;
  if (!source || source->conversationId != message.conversationId()) return message;
  return withAgentDisplayAnchorSequence(message, source->sequence);
}

// The upsert into an ordered, anchored list when no other message's anchor depends on what changes: the other
// messages keep their anchors and order, so only the upserted message is anchored and placed. None when an
// anchor source that another message takes its anchor from changes (a user message with a sequence). The list's
// id index (when given) follows the edit, or is dropped when it cannot.
std::optional<QList<DmMessage>> upsertIntoOrderedList(const QList<DmMessage>& messages, qsizetype index,
                                                      const DmMessage& message,
                                                      std::optional<ChatMessageIdIndex>& ids) {
  const std::optional<ChatAgentDisplayAnchorSource> lent = chatAgentDisplayAnchorSource(message);
  const std::optional<ChatAgentDisplayAnchorSource> replaced =
      index >= 0 ? chatAgentDisplayAnchorSource(messages.at(index)) : std::nullopt;
  const ChatMessageIdIndex* lookup = ids ? &*ids : nullptr;
  if (lent != replaced && (takesAnchorFrom(messages, lookup, lent) || takesAnchorFrom(messages, lookup, replaced))) {
    return std::nullopt;
  }
  const DmMessage placed = anchorToSource(messages, lookup, message);
  const auto follow = [&ids](bool followed) {
    if (!followed) ids.reset();
  };
  if (index >= 0) {
    const bool afterPrevious = index == 0 || compareConversationMessagesForDisplay(messages.at(index - 1), placed) <= 0;
    const bool beforeNext =
        index + 1 == messages.size() || compareConversationMessagesForDisplay(messages.at(index + 1), placed) >= 0;
    if (afterPrevious && beforeNext) {
      QList<DmMessage> next = copiedForEdit(messages, 0);
      next[index] = placed;
      if (ids) follow(ids->replace(index, messages.at(index), placed));
      return next;
    }
  }
  // One copy of the list, with room for the message.
  QList<DmMessage> next = copiedForEdit(messages, 1);
  if (index >= 0) {
    next.removeAt(index);
    if (ids) follow(ids->remove(messages, index));
  }
  const qsizetype at = chatMessageDisplayInsertionIndex(next, placed, index);
  next.insert(at, placed);
  if (ids) follow(ids->insert(next, at));
  return next;
}

}  // namespace

QList<DmMessage> upsertConversationMessage(const QList<DmMessage>& messages, const DmMessage& message,
                                           const ChatMessageUpsertOptions& options) {
  const qsizetype index = findMessageIndex(messages, message, options);
  std::optional<QList<DmMessage>> result;
  std::optional<ChatMessageIdIndex> ids;
  if (knownLists.isOrdered(messages)) {
    ids = knownLists.takeIds(messages);
    result = upsertIntoOrderedList(messages, index, message, ids);
  }
  if (!result) {
    // The index follows the edit as long as re-anchoring and sorting keep every message in its place.
    if (!ids) ids = knownLists.takeIds(messages);
    QList<DmMessage> next = messages;
    if (index >= 0) {
      next[index] = message;
      if (ids && !ids->replace(index, messages.at(index), message)) ids.reset();
    } else {
      next.append(message);
      if (ids && !ids->insert(next, next.size() - 1)) ids.reset();
    }
    const QList<DmMessage> anchored = reconcileAgentDisplayAnchorSequences(next);
    result = sortConversationMessagesForDisplay(anchored);
    if (result->constData() != anchored.constData()) ids.reset();
  }
  knownLists.rememberUpserted(*result, messages, std::move(ids));
  rememberDisplayOrderedList(*result, messages);
  return std::move(*result);
}

std::optional<ChatMessageIdIndex> indexOrderedConversationMessages(const QList<DmMessage>& messages) {
  if (messages.size() < kIndexedConversationMessages) return std::nullopt;
  // What the fallback of upsertConversationMessage would make of the list: the list itself. Checked without the
  // sort's memo, which would keep the list alive on the worker.
  if (reconcileAgentDisplayAnchorSequences(messages) != messages) return std::nullopt;
  const auto before = [](const DmMessage& a, const DmMessage& b) {
    return compareConversationMessagesForDisplay(a, b) < 0;
  };
  if (!std::is_sorted(messages.cbegin(), messages.cend(), before)) return std::nullopt;
  return ChatMessageIdIndex(messages);
}

void rememberOrderedConversationMessages(const QList<DmMessage>& messages, ChatMessageIdIndex ids) {
  knownLists.rememberOrdered(messages, std::move(ids));
  rememberDisplayOrderedList(messages);
}

void prepareConversationMessageCopy(const QList<DmMessage>& messages) {
  if (messages.size() < kPreparedCopySize) {
    releaseConversationMessageCopy();
    return;
  }
  if (isPreparedCopyOf(messages, 1)) return;
  PreparedCopy prepared{messages, {}};
  prepared.copy.reserve(messages.size() + 1);
  prepared.copy.append(messages.constBegin(), messages.constEnd());
  preparedCopy = std::move(prepared);
}

void releaseConversationMessageCopy() { preparedCopy = {}; }

DmMessage anchorAgentMessageToSource(const QList<DmMessage>& messages, const DmMessage& message) {
  if (!canTakeAgentDisplayAnchor(message)) return message;
  return anchorToSource(messages, knownLists.ids(messages), message);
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
