/*
 * Turns a history page item into a store message, filling in a missing sender id on the way. The
 * sender is sought in three steps, each tried only when the one before gave nothing: the item's
 * own field, its metadata, then a copy of the message already in the conversation. The other
 * fields pass through as they are, except the metadata, which goes through
 * removeLocalOutgoingTargeting().
 */
#include "features/chat/domain/history/chat_history_message_mapping.h"

#include <array>

#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/outgoing/chat_outgoing_targeting_metadata.h"

namespace tovan {

using chat_message_fields::isBlank;
using chat_message_fields::nonBlankTrimmedString;

namespace {

template <std::size_t N>
std::optional<QString> firstNonBlankText(const JsonObject& map, const std::array<const char*, N>& keys) {
  for (const char* key : keys) {
    if (std::optional<QString> text = nonBlankTrimmedString(map.value(QLatin1StringView(key)))) return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> senderUserIdFromMetadata(const std::optional<JsonObject>& metadata) {
  if (!metadata) return std::nullopt;
  const JsonValue& user = metadata->value(QLatin1StringView("user"));
  // A "user" object without a usable id does not end the search. For {"user": {"id": " "},
  // "sender_id": "u7"} the result is u7.
  if (user.isObject()) {
    if (std::optional<QString> id = firstNonBlankText(user.toObject(), std::array{"id", "user_id", "userId"})) {
      return id;
    }
  }
  return firstNonBlankText(*metadata,
                           std::array{"sender_user_id", "senderUserId", "sender_id", "senderId", "user_id", "userId"});
}

std::optional<QString> findExistingSenderUserId(const QList<DmMessage>& conversationMessages,
                                                const QString& clientMessageId, const QString& serverMessageId) {
  for (const DmMessage& message : conversationMessages) {
    if (message.messageId() == serverMessageId) {
      // A match with a blank sender ends this loop without trying later duplicates; the search
      // then goes on by client id.
      if (!isBlank(message.senderUserId())) return message.senderUserId();
      break;
    }
  }
  for (const DmMessage& message : conversationMessages) {
    if (message.clientMessageId() == clientMessageId) {
      if (!isBlank(message.senderUserId())) return message.senderUserId();
      break;
    }
  }
  return std::nullopt;
}

DmMessage mapChatHistoryMessageItem(const ChatHistoryMessageItem& item, const QList<DmMessage>& conversationMessages) {
  std::optional<QString> senderUserId = item.senderUserId;
  // Only an absent sender id opens the fallbacks; one that is present but blank is kept.
  if (!senderUserId) senderUserId = senderUserIdFromMetadata(item.metadata);
  if (!senderUserId) senderUserId = findExistingSenderUserId(conversationMessages, item.clientMessageId, item.id);
  return DmMessage({
      .conversationId = item.conversationId,
      .messageId = item.id,
      .clientMessageId = item.clientMessageId,
      .conversationSeq = item.conversationSeq,
      .senderType = item.senderType,
      .senderUserId = senderUserId,
      .displayName = item.displayName,
      .remark = item.remark,
      .avatarUrl = item.avatarUrl,
      .content = item.content,
      .contentType = item.contentType,
      .status = item.status,
      .createdAt = item.createdAt,
      .metadata = removeLocalOutgoingTargeting(item.metadata),
      .attachments = item.attachments,
  });
}

}  // namespace tovan
