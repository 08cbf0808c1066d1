/*
 * Turns a stored JSON snapshot into an immutable chat message and back, and derives changed copies
 * from existing messages. Both fromJson and copyWith prepare a local Fields value and hand it to
 * the constructor, which freezes it in a shared const body. Copies of a message are therefore
 * cheap, and a change is visible only in the message that copyWith returns.
 */
#include "features/chat/model/dm_message.h"

#include "core/json/json_key.h"
#include "core/json/json_value.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {

// One const body, created on first use, serves all default-constructed messages. They compare
// equal by pointer alone.
const std::shared_ptr<const DmMessage::Fields>& emptyMessageFields() {
  static const auto fields = std::make_shared<const DmMessage::Fields>();
  return fields;
}

}  // namespace

DmMessage::DmMessage() : m_fields(emptyMessageFields()) {}

DmMessage::DmMessage(Fields fields) : m_fields(std::make_shared<const Fields>(std::move(fields))) {}

// The client message id is required while message_id and conversation_seq may be absent, so a
// message that has not been acknowledged yet can still be stored and read back.
DmMessage DmMessage::fromJson(const JsonObject& json) {
  Fields f;
  f.conversationId = strictString(json, jsonKey("conversation_id"));
  f.messageId = strictOptionalString(json, jsonKey("message_id"));
  f.clientMessageId = strictString(json, jsonKey("client_message_id"));
  f.conversationSeq = strictOptionalInt(json, jsonKey("conversation_seq"));
  f.senderType = strictString(json, jsonKey("sender_type"));
  f.senderUserId = strictOptionalString(json, jsonKey("sender_user_id"));
  f.agentReplyType = strictOptionalString(json, jsonKey("agent_reply_type"));
  f.displayName = strictOptionalString(json, jsonKey("display_name"));
  f.remark = strictOptionalString(json, jsonKey("remark"));
  // A missing avatar URL becomes an empty string, unlike display_name and remark, which stay unset
  // so that callers can tell that they were absent.
  f.avatarUrl = strictOptionalString(json, jsonKey("avatar_url")).value_or(QString());
  f.content = strictString(json, jsonKey("content"));
  f.contentType = strictString(json, jsonKey("content_type"));
  f.status = strictString(json, jsonKey("status"));
  f.createdAt = strictInstant(json, jsonKey("created_at"));
  f.failedReasonCode = strictOptionalString(json, jsonKey("failed_reason_code"));
  // Metadata and attachments are passed on as raw values, so their own readers decide what a
  // missing key means, not the strict helpers used above.
  f.metadata = mapFromJson(json.value(jsonKey("metadata")));
  f.attachments = MessageAttachmentRef::listFromJson(json.value(jsonKey("attachments")));
  return DmMessage(std::move(f));
}

// Unset optionals keep their key in the result. The creation time is written as ISO 8601 text,
// which fromJson parses again.
JsonObject DmMessage::toJson() const {
  const Fields& f = *m_fields;
  JsonArray attachments;
  for (const MessageAttachmentRef& attachment : f.attachments) attachments.append(attachment.toJson());
  return {
      {QStringLiteral("conversation_id"), f.conversationId},
      {QStringLiteral("message_id"), toJsonValue(f.messageId)},
      {QStringLiteral("client_message_id"), f.clientMessageId},
      {QStringLiteral("conversation_seq"), toJsonValue(f.conversationSeq)},
      {QStringLiteral("sender_type"), f.senderType},
      {QStringLiteral("sender_user_id"), toJsonValue(f.senderUserId)},
      {QStringLiteral("agent_reply_type"), toJsonValue(f.agentReplyType)},
      {QStringLiteral("display_name"), toJsonValue(f.displayName)},
      {QStringLiteral("remark"), toJsonValue(f.remark)},
      {QStringLiteral("avatar_url"), f.avatarUrl},
      {QStringLiteral("content"), f.content},
      {QStringLiteral("content_type"), f.contentType},
      {QStringLiteral("status"), f.status},
      {QStringLiteral("created_at"), f.createdAt.toIso8601()},
      {QStringLiteral("failed_reason_code"), toJsonValue(f.failedReasonCode)},
      {QStringLiteral("metadata"), toJsonValue(f.metadata)},
      {QStringLiteral("attachments"), attachments},
  };
}

// Conversation, sender details, content type and attachments cannot be changed here; they are
// carried over from this message. For example, setting status to "sent" on a "sending" message
// returns a "sent" copy, while holders of the old message still see "sending".
DmMessage DmMessage::copyWith(const Changes& changes) const {
  Fields f = *m_fields;
  if (changes.clientMessageId) f.clientMessageId = *changes.clientMessageId;
  if (changes.content) f.content = *changes.content;
  if (changes.createdAt) f.createdAt = *changes.createdAt;
  if (changes.status) f.status = *changes.status;
  // These four fields are optional in the message itself, so each needs an update type that can
  // also express clearing. The test used above would take an empty value as "no change".
  f.conversationSeq = changes.conversationSeq.applyTo(f.conversationSeq);
  f.failedReasonCode = changes.failedReasonCode.applyTo(f.failedReasonCode);
  f.messageId = changes.messageId.applyTo(f.messageId);
  f.metadata = changes.metadata.applyTo(f.metadata);
  return DmMessage(std::move(f));
}

}  // namespace tovan
