/*
 * Turns the server's JSON for a conversation into a flat item and writes such an item back out as
 * JSON. Reading gathers values from nested objects (the peer user, the last message and its
 * summary) and falls back from one source to the next for the avatar and the update time. Only the
 * id, the member list and the two unread counts can make a read fail. For the mention count and
 * the pinned state the item also records whether the key was there, so a default can be told from
 * a value the server sent.
 */
#include "features/chat/model/chat_conversation_list_item.h"

#include "core/errors/format_exception.h"
#include "core/json/json_key.h"
#include "core/json/json_value.h"
#include "core/time/clock.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {

// Strict about the list, lenient about its elements: a "members" that is neither a list nor null
// throws, while an element that is not an object is skipped. The result can therefore be shorter
// than the array.
QList<ChatConversationMember> membersFromJson(const JsonObject& json) {
  QList<ChatConversationMember> members;
  const JsonArray array = strictOptionalList(json, jsonKey("members"));
  members.reserve(array.size());
  for (const JsonValue& element : array) {
    if (const auto member = mapFromJson(element)) members.append(ChatConversationMember::fromJson(*member));
  }
  return members;
}

}  // namespace

ChatConversationListItem ChatConversationListItem::fromJson(const JsonObject& json) {
  ChatConversationListItem item;
  const auto id = stringFromJson(json.value(jsonKey("id")));
  if (!id) throw FormatException(QStringLiteral("Invalid conversation payload"));
  item.id = *id;
  item.title = requiredStringFromJson(json.value(jsonKey("title")));
  item.type = requiredStringFromJson(json.value(jsonKey("type")));
  item.isOwner = json.value(jsonKey("is_owner")).isTrue();
  item.isAvailable = boolFromJson(json.value(jsonKey("is_available")));
  item.unavailableReason = stringFromJson(json.value(jsonKey("unavailable_reason")));
  item.members = membersFromJson(json);
  item.groupAvatarUrls = stringListFromJson(json.value(jsonKey("group_avatar_urls")));
  // Kept as an optional because it serves twice: for the peer's id, and below for the avatar when
  // the conversation has none of its own.
  const auto peerUser = mapFromJson(json.value(jsonKey("peer_user")));
  item.peerUserId = peerUser ? stringFromJson(peerUser->value(jsonKey("id"))) : std::nullopt;
  item.source = requiredStringFromJson(json.value(jsonKey("source")));
  auto avatarUrl = stringFromJson(json.value(jsonKey("avatar_url")));
  if (!avatarUrl && peerUser) avatarUrl = stringFromJson(peerUser->value(jsonKey("avatar_url")));
  item.avatarUrl = avatarUrl.value_or(QString());
  const JsonObject summary = requiredMapFromJson(json.value(jsonKey("last_message_summary")));
  item.lastMessagePreview = requiredStringFromJson(summary.value(jsonKey("preview")));
  item.lastMessageSenderName = requiredStringFromJson(summary.value(jsonKey("sender_name")));
  // The sources are tried in order: "updated_at", then the last message's creation time, then the
  // clock. With the clock, reading the same payload twice can give items that compare unequal,
  // since the update time is part of the comparison.
  auto updatedAt = dateTimeFromJson(json.value(jsonKey("updated_at")));
  if (!updatedAt)
    updatedAt = dateTimeFromJson(requiredMapFromJson(json.value(jsonKey("last_message"))).value(jsonKey("created_at")));
  item.updatedAt = updatedAt ? *updatedAt : Instant::fromMicrosSinceEpoch(defaultClock().nowMicros());

  const JsonValue& unreadCount = json.value(jsonKey("unread_count"));
  if (unreadCount.isAbsent()) {
    item.unreadCount = 0;
  } else if (unreadCount.isInteger() || unreadCount.isReal()) {
    // Real numbers are accepted here and truncated, so 2.9 gives 2; the mention count below takes
    // integers only.
    item.unreadCount = truncatedInteger(unreadCount);
  } else {
    throwTypeError(jsonKey("unread_count"), jsonKey("a number or null"));
  }
  // The flag keeps "no mentions" apart from "not told": a payload without the key leaves the count
  // at 0 and the flag false. A key holding null counts as present and so throws.
  item.hasUnreadMentionCount = json.contains(jsonKey("unread_mention_count"));
  if (item.hasUnreadMentionCount) {
    const JsonValue& mentions = json.value(jsonKey("unread_mention_count"));
    if (!mentions.isInteger() || mentions.toInteger() < 0) {
      throw FormatException(QStringLiteral("Invalid unread_mention_count"));
    }
    item.unreadMentionCount = mentions.toInteger();
  }
  item.hasPinnedState = json.contains(jsonKey("is_pinned"));
  item.isPinned = boolFromJson(json.value(jsonKey("is_pinned")));
  item.pinnedAt = dateTimeFromJson(json.value(jsonKey("pinned_at")));
  return item;
}

// The output is flatter than what fromJson reads: the peer's id goes under "peer_user_id" and the
// preview under "last_message_preview", not inside "peer_user" and "last_message_summary". Feeding
// it back to fromJson would lose these values and the sender name.
JsonObject ChatConversationListItem::toJson() const {
  JsonArray memberArray;
  for (const ChatConversationMember& member : members) memberArray.append(member.toJson());
  return {
      {QStringLiteral("id"), id},
      {QStringLiteral("title"), title},
      {QStringLiteral("type"), type},
      {QStringLiteral("is_owner"), isOwner},
      {QStringLiteral("is_available"), isAvailable},
      {QStringLiteral("unavailable_reason"), toJsonValue(unavailableReason)},
      {QStringLiteral("members"), memberArray},
      {QStringLiteral("group_avatar_urls"), toJsonArray(groupAvatarUrls)},
      {QStringLiteral("peer_user_id"), toJsonValue(peerUserId)},
      {QStringLiteral("source"), source},
      {QStringLiteral("avatar_url"), avatarUrl},
      {QStringLiteral("last_message_preview"), lastMessagePreview},
      {QStringLiteral("last_message_sender_name"), lastMessageSenderName},
      {QStringLiteral("updated_at"), updatedAt.toIso8601()},
      {QStringLiteral("unread_count"), unreadCount},
      {QStringLiteral("unread_mention_count"), unreadMentionCount},
      {QStringLiteral("is_pinned"), isPinned},
      {QStringLiteral("pinned_at"), toJsonValue(pinnedAt)},
  };
}

}  // namespace tovan
