/*
 * Converts one message of a chat history between JSON and a struct. Reading first collects the
 * fields as optionals, then checks the indispensable ones together and only then builds the item,
 * so no half-filled item is returned. Sender details, metadata and the sequence number may be
 * absent and stay none. Writing uses one fixed set of keys, whichever id key the message came
 * with.
 */
#include "features/chat/model/chat_history_message_item.h"

#include "core/errors/format_exception.h"
#include "core/json/json_key.h"
#include "core/json/json_value.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

ChatHistoryMessageItem ChatHistoryMessageItem::fromJson(const JsonObject& json) {
  JsonValue rawId = json.value(jsonKey("id"));
  // The second key is tried only when "id" is missing or null. An "id" that is present but
  // unusable, such as a blank text, does not fall back and fails the check below.
  if (rawId.isAbsent()) rawId = json.value(jsonKey("message_id"));
  const auto id = stringFromJson(rawId);
  const auto conversationId = stringFromJson(json.value(jsonKey("conversation_id")));
  const auto clientMessageId = stringFromJson(json.value(jsonKey("client_message_id")));
  // This strict read runs before the check for missing fields, so a payload with a text here and
  // no id fails with TypeError, not FormatException.
  const auto conversationSeq = strictOptionalInt(json, jsonKey("conversation_seq"));
  const auto senderType = stringFromJson(json.value(jsonKey("sender_type")));
  const auto senderUserId = stringFromJson(json.value(jsonKey("sender_user_id")));
  const auto displayName = stringFromJson(json.value(jsonKey("display_name")));
  const auto remark = stringFromJson(json.value(jsonKey("remark")));
  const QString avatarUrl = requiredStringFromJson(json.value(jsonKey("avatar_url")));
  const auto contentType = stringFromJson(json.value(jsonKey("content_type")));
  const auto content = messageContentFromJson(json.value(jsonKey("content")));
  const auto status = stringFromJson(json.value(jsonKey("status")));
  const auto createdAt = dateTimeFromJson(json.value(jsonKey("created_at")));
  auto metadata = mapFromJson(json.value(jsonKey("metadata")));
  auto attachments = MessageAttachmentRef::listFromJson(json.value(jsonKey("attachments")));
  // Tests whether the content was read, not whether it is empty, so a message with the text ""
  // passes. The dereferences below rely on this check; a field that becomes mandatory must be
  // added here too.
  if (!id || !conversationId || !senderType || !contentType || !content || !status || !createdAt) {
    throw FormatException(QStringLiteral("Invalid history message payload"));
  }
  return {
      .id = *id,
      .conversationId = *conversationId,
      .clientMessageId = clientMessageId.value_or(*id),
      .conversationSeq = conversationSeq,
      .senderType = *senderType,
      .senderUserId = senderUserId,
      .displayName = displayName,
      .remark = remark,
      .avatarUrl = avatarUrl,
      .contentType = *contentType,
      .content = *content,
      .status = *status,
      .createdAt = *createdAt,
      .metadata = std::move(metadata),
      .attachments = std::move(attachments),
  };
}

// Optional fields that are none are still written under their keys, and an empty attachment list
// is written as an empty array. A message read from "message_id" comes out with "id".
JsonObject ChatHistoryMessageItem::toJson() const {
  JsonArray attachmentArray;
  for (const MessageAttachmentRef& attachment : attachments) attachmentArray.append(attachment.toJson());
  return {
      {QStringLiteral("id"), id},
      {QStringLiteral("conversation_id"), conversationId},
      {QStringLiteral("client_message_id"), clientMessageId},
      {QStringLiteral("conversation_seq"), toJsonValue(conversationSeq)},
      {QStringLiteral("sender_type"), senderType},
      {QStringLiteral("sender_user_id"), toJsonValue(senderUserId)},
      {QStringLiteral("display_name"), toJsonValue(displayName)},
      {QStringLiteral("remark"), toJsonValue(remark)},
      {QStringLiteral("avatar_url"), avatarUrl},
      {QStringLiteral("content_type"), contentType},
      {QStringLiteral("content"), content},
      {QStringLiteral("status"), status},
      {QStringLiteral("created_at"), createdAt.toIso8601()},
      {QStringLiteral("metadata"), toJsonValue(metadata)},
      {QStringLiteral("attachments"), attachmentArray},
  };
}

}  // namespace tovan
