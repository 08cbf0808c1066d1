/*
 * Reads a read receipt from JSON and accepts it only as a whole. ChatReadReceiptData::fromJson
 * first confirms that the keys exist, then checks the values one by one, partly through the
 * helpers, which report a bad key by FormatException. The record is returned only after its last
 * field has passed.
 */
#include "features/chat/model/chat_read_receipt_data.h"

#include <QLatin1StringView>

#include "core/errors/format_exception.h"

namespace tovan {
namespace {

constexpr QLatin1StringView kConversationId("conversation_id");
constexpr QLatin1StringView kReadThrough("read_through_message_id");
constexpr QLatin1StringView kFirstUnread("first_unread_message_id");
constexpr QLatin1StringView kUnreadCount("unread_count");
constexpr QLatin1StringView kMentionCount("unread_mention_count");
constexpr QLatin1StringView kStateVersion("state_version");

[[noreturn]] void invalid(QLatin1StringView key) {
  throw FormatException(QStringLiteral("Invalid read receipt field: ") + key);
}

std::optional<QString> optionalId(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  // fromJson has already made sure that the key exists, so null is how a receipt says that there
  // is no such message. An empty text is kept as an id, unlike an empty conversation id.
  if (value.isNull()) return std::nullopt;
  if (!value.isString()) invalid(key);
  return value.toString();
}

qint64 count(const JsonObject& json, QLatin1StringView key) {
  const JsonValue& value = json.value(key);
  // The type test comes first, so toInteger is called only on integers. 0 passes; -1 and the text
  // "3" do not.
  if (!value.isInteger() || value.toInteger() < 0) invalid(key);
  return value.toInteger();
}

}  // namespace

ChatReadReceiptData ChatReadReceiptData::fromJson(const JsonObject& json) {
  // Presence is settled before values: with a bad "unread_count" and no "state_version", the error
  // names the missing "state_version".
  for (const QLatin1StringView key :
       {kConversationId, kReadThrough, kFirstUnread, kUnreadCount, kMentionCount, kStateVersion}) {
    if (!json.contains(key)) throw FormatException(QStringLiteral("Missing read receipt field: ") + key);
  }
  const JsonValue& conversationId = json.value(kConversationId);
  if (!conversationId.isString() || conversationId.toString().isEmpty()) invalid(kConversationId);
  ChatReadReceiptData data;
  data.conversationId = conversationId.toString();
  data.readThroughMessageId = optionalId(json, kReadThrough);
  data.firstUnreadMessageId = optionalId(json, kFirstUnread);
  data.unreadCount = count(json, kUnreadCount);
  data.unreadMentionCount = count(json, kMentionCount);
  data.stateVersion = count(json, kStateVersion);
  return data;
}

}  // namespace tovan
