#include "features/chat/model/dm_message.h"

#include "core/json/json_value.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {

QLatin1StringView key(const char* text) { return QLatin1StringView(text); }

const std::shared_ptr<const DmMessage::Fields>& emptyFields() {
  static const auto fields = std::make_shared<const DmMessage::Fields>();
  return fields;
}

}  // namespace

DmMessage::DmMessage() : m_fields(emptyFields()) {}

DmMessage::DmMessage(Fields fields) : m_fields(std::make_shared<const Fields>(std::move(fields))) {}

DmMessage DmMessage::fromJson(const JsonObject& json) {
  Fields f;
  f.conversationId = strictString(json, key("conversation_id"));
  f.messageId = strictOptionalString(json, key("message_id"));
  f.clientMessageId = strictString(json, key("client_message_id"));
  f.conversationSeq = strictOptionalInt(json, key("conversation_seq"));
  f.senderType = strictString(json, key("sender_type"));
  f.senderUserId = strictOptionalString(json, key("sender_user_id"));
  f.agentReplyType = strictOptionalString(json, key("agent_reply_type"));
  f.displayName = strictOptionalString(json, key("display_name"));
  f.remark = strictOptionalString(json, key("remark"));
  f.avatarUrl = strictOptionalString(json, key("avatar_url")).value_or(QString());
  f.content = strictString(json, key("content"));
  f.contentType = strictString(json, key("content_type"));
  f.status = strictString(json, key("status"));
  f.createdAt = strictInstant(json, key("created_at"));
  f.failedReasonCode = strictOptionalString(json, key("failed_reason_code"));
  f.metadata = mapFromJson(json.value(key("metadata")));
  f.attachments = MessageAttachmentRef::listFromJson(json.value(key("attachments")));
  return DmMessage(std::move(f));
}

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

DmMessage DmMessage::copyWith(const Changes& changes) const {
  Fields f = *m_fields;
  if (changes.clientMessageId) f.clientMessageId = *changes.clientMessageId;
  if (changes.content) f.content = *changes.content;
  if (changes.createdAt) f.createdAt = *changes.createdAt;
  if (changes.status) f.status = *changes.status;
  f.conversationSeq = changes.conversationSeq.applyTo(f.conversationSeq);
  f.failedReasonCode = changes.failedReasonCode.applyTo(f.failedReasonCode);
  f.messageId = changes.messageId.applyTo(f.messageId);
  f.metadata = changes.metadata.applyTo(f.metadata);
  return DmMessage(std::move(f));
}

}  // namespace tovan
