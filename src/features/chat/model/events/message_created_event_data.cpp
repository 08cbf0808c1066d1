/*
 * Turns a stored-message payload into a struct in three steps: settle the message's identity, read
 * the fields into optionals, then reject the payload if a mandatory one is empty. Only after that
 * check are the optionals dereferenced, so a field made mandatory must be added to it as well as
 * to the result.
 */
#include "features/chat/model/events/message_created_event_data.h"

#include "core/errors/format_exception.h"
#include "core/json/json_key.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

MessageCreatedEventData MessageCreatedEventData::fromJson(const JsonObject& json) {
  const auto id = stringFromJson(json.value(jsonKey("id")));
  const auto alternativeId = stringFromJson(json.value(jsonKey("message_id")));
  // The ids clash only if both are usable: "m1" with "m2" throws, while a lone "message_id" of
  // "m2" becomes the message id.
  if (id && alternativeId && *id != *alternativeId) {
    throw FormatException(QStringLiteral("Conflicting message.created identity"));
  }
  const std::optional<QString> messageId = id ? id : alternativeId;
  // Starts as the message id and is replaced only if the client key exists. A key that holds null
  // is not a string, so it throws and does not fall back.
  std::optional<QString> clientMessageId = messageId;
  if (json.contains(jsonKey("client_message_id"))) {
    const JsonValue& value = json.value(jsonKey("client_message_id"));
    if (!value.isString()) throw FormatException(QStringLiteral("Invalid message.created client identity"));
    clientMessageId = value.toString().trimmed();
  }
  // Both integers are read before the mandatory check, so a malformed one is reported ahead of a
  // missing field. When absent they stay empty and do not fail the payload.
  const auto syncVersion = optionalStrictIntFromJson(json);
  const auto conversationSeq = strictOptionalInt(json, jsonKey("conversation_seq"));
  const auto conversationId = stringFromJson(json.value(jsonKey("conversation_id")));
  const auto senderType = stringFromJson(json.value(jsonKey("sender_type")));
  const auto contentType = stringFromJson(json.value(jsonKey("content_type")));
  const auto content = messageContentFromJson(json.value(jsonKey("content")));
  const auto status = stringFromJson(json.value(jsonKey("status")));
  const auto createdAt = dateTimeFromJson(json.value(jsonKey("created_at")));
  if (!messageId || !conversationId || !clientMessageId || !senderType || !contentType || !content || !status ||
      !createdAt) {
    throw FormatException(QStringLiteral("Invalid message.created payload"));
  }
  // The optional fields are read only now, straight from the JSON. The avatar URL is a plain
  // string yet is not part of the check above, so its absence does not reach that throw.
  return {
      .messageId = *messageId,
      .conversationId = *conversationId,
      .clientMessageId = *clientMessageId,
      .conversationSeq = conversationSeq,
      .syncVersion = syncVersion,
      .senderType = *senderType,
      .senderUserId = stringFromJson(json.value(jsonKey("sender_user_id"))),
      .agentReplyType = stringFromJson(json.value(jsonKey("agent_reply_type"))),
      .displayName = stringFromJson(json.value(jsonKey("display_name"))),
      .remark = stringFromJson(json.value(jsonKey("remark"))),
      .avatarUrl = requiredStringFromJson(json.value(jsonKey("avatar_url"))),
      .taskId = stringFromJson(json.value(jsonKey("task_id"))),
      .contentType = *contentType,
      .content = *content,
      .status = *status,
      .createdAt = *createdAt,
      .failedReasonCode = stringFromJson(json.value(jsonKey("failed_reason_code"))),
      .metadata = mapFromJson(json.value(jsonKey("metadata"))),
      .attachments = MessageAttachmentRef::listFromJson(json.value(jsonKey("attachments"))),
  };
}

}  // namespace tovan
