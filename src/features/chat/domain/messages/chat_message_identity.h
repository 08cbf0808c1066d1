#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/domain/messages/chat_message_id_index.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/friend_dm_snapshot.h"

// How the store uses this: every lookup of a message by its ids goes through findChatMessage (or
// findFocusedMessageIndex over a list), and every insert-or-replace through upsertChatMessage, which returns the
// new snapshot (updated_at = now) and the conversation's new list; the store publishes the snapshot and tells
// the history pagination coordinator the list's loaded message ids. Neither emits nor saves.
namespace tovan {

using ChatMessageMatcher = std::function<bool(const DmMessage&)>;

// Which message of a conversation is the counterpart of a pair of ids.
//
// A message passes the server-fact test when its trimmed server id equals the trimmed server id; the
// client-placeholder test when its trimmed client id equals the trimmed client id and it has no server id, or
// durable matches are allowed and the matcher (when given) accepts it. Client id first: the client-placeholder
// test (when allowed and the client id is not empty), then the server-fact test; otherwise the other way round.
// The first match in list order wins.
struct ChatMessageIdentityQuery {
  std::optional<QString> clientMessageId;
  std::optional<QString> serverMessageId;
  bool clientIdFirst = false;
  bool allowClientPlaceholderMatch = true;
  bool allowDurableClientIdMatch = false;
  ChatMessageMatcher durableClientIdMatcher;
};

// The index of the match, or -1.
qsizetype findFocusedMessageIndex(const QList<DmMessage>& messages, const ChatMessageIdentityQuery& query);

// How an upserted message finds the message it replaces, by its own client and server ids.
struct ChatMessageUpsertOptions {
  bool allowClientMessageIdMatch = true;
  bool allowDurableClientMessageIdMatch = false;
  ChatMessageMatcher durableClientMessageIdMatcher;
  bool matchByClientMessageIdFirst = false;
};

qsizetype findMessageIndex(const QList<DmMessage>& messages, const DmMessage& message,
                           const ChatMessageUpsertOptions& options);

// The match among the snapshot's messages of the conversation (none when it has none). With serverFirst the
// server id is tried first, otherwise the client id. "message.created" looks client id first; an outgoing status
// change looks server id first when the new status is "failed".
std::optional<DmMessage> findChatMessage(const FriendDmSnapshot& snapshot,
                                         const std::optional<QString>& clientMessageId, const QString& conversationId,
                                         const std::optional<QString>& serverMessageId, bool serverFirst,
                                         bool allowDurableClientIdMatch = false,
                                         const ChatMessageMatcher& durableClientIdMatcher = {});

// The first message of the conversation whose client id equals the given one exactly.
std::optional<DmMessage> findChatMessageByClientMessageId(const FriendDmSnapshot& snapshot,
                                                          const QString& clientMessageId,
                                                          const QString& conversationId);

// The conversation's list with the message replacing its counterpart in place, or appended; agent display
// anchors reconciled, then sorted for display.
QList<DmMessage> upsertConversationMessage(const QList<DmMessage>& messages, const DmMessage& message,
                                           const ChatMessageUpsertOptions& options = {});

// Copies a long list ahead of its next upsert (with room for one more message), so that the upsert edits that copy
// instead of copying the list while a message waits: work for an idle moment. Replaces the copy prepared before;
// a short list only drops it.
void prepareConversationMessageCopy(const QList<DmMessage>& messages);
// Drops the prepared copy and the list it was made from.
void releaseConversationMessageCopy();

// Lists at least this long are looked up through an id index; shorter ones are walked.
inline constexpr qsizetype kIndexedConversationMessages = 256;

// The id index of a long list that is anchored and in display order already, as an upsert leaves it; none for any
// other list. Safe on any thread and leaves no trace there: a list that became unknown (restored, read from disk,
// replaced by a page) is checked and indexed on a worker.
std::optional<ChatMessageIdIndex> indexOrderedConversationMessages(const QList<DmMessage>& messages);
// Tells this thread's upserts and lookups that the list (by its buffer, while it is unchanged) is anchored and in
// display order, with that index: the first upsert into it then places one message instead of re-anchoring,
// sorting and indexing the list.
void rememberOrderedConversationMessages(const QList<DmMessage>& messages, ChatMessageIdIndex ids);

// reconcileAgentDisplayAnchorSequence(messages, message), answered from the list's id index when the list is
// long enough to have one.
DmMessage anchorAgentMessageToSource(const QList<DmMessage>& messages, const DmMessage& message);

struct ChatMessageUpsertResult {
  FriendDmSnapshot snapshot;
  // The message's conversation after the upsert, in display order.
  QList<DmMessage> conversationMessages;
};

// The snapshot with the message upserted into its conversation and updated_at = now. Only that conversation's
// list is rebuilt; every other list stays shared with the input.
ChatMessageUpsertResult upsertChatMessage(const FriendDmSnapshot& snapshot, const DmMessage& message,
                                          const ChatMessageUpsertOptions& options, const Instant& now);

// The sender id of a message: its sender_user_id, else the one its metadata names.
std::optional<QString> chatMessageSenderUserId(const DmMessage& message);
// A server id, sender type "user" (trimmed, case-insensitive) and the sender id equal to the current user id.
bool isCurrentUserDurableOutgoingMessage(const DmMessage& message, const QString& currentUserId);
// isCurrentUserDurableOutgoingMessage as a matcher.
ChatMessageMatcher currentUserDurableOutgoingMatcher(const QString& currentUserId);
// The trimmed client id is not empty and a message without server id has it, is a "user" message and its
// sender id is the current user id.
bool hasCurrentUserOutgoingPlaceholder(const QList<DmMessage>& conversationMessages, const QString& clientMessageId,
                                       const QString& currentUserId);
// A "user" fact without sender id acknowledges the current user's placeholder only in a "dm" or "agent"
// conversation (its summary's type, trimmed and lower-cased) that holds such a placeholder; never in a group.
bool allowsSenderlessCurrentUserAck(const FriendDmSnapshot& snapshot, const QString& clientMessageId,
                                    const QString& conversationId, const QString& currentUserId);

// A completed agent placeholder ("agent" sender without server id, agent task status "completed", a non-blank
// result id) waits for its result message: that id, trimmed. Otherwise none.
std::optional<QString> completedAgentResultMessageId(const std::optional<DmMessage>& message);
// The placeholder's completed result id when it equals the trimmed server id; else, when the placeholder's own
// server id is that id and its agent metadata says "completed" with that result id, the id. Otherwise none.
std::optional<QString> matchingCompletedAgentResultMessageId(const QString& serverMessageId,
                                                             const std::optional<DmMessage>& placeholder);
// The placeholder waits for a result id other than the trimmed server id.
bool rejectsAgentTaskFallbackForCreatedMessage(const QString& serverMessageId,
                                               const std::optional<DmMessage>& placeholder);

// The value under the key when it is a text that is not blank, trimmed.
std::optional<QString> metadataStringValue(const std::optional<JsonObject>& map, QLatin1StringView key);

}  // namespace tovan
