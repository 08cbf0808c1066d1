#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/model/message_attachment_ref.h"

namespace tovan {

// Payload of "message.created": a message the server stored.
struct MessageCreatedEventData {
  QString messageId;
  QString conversationId;
  QString clientMessageId;
  std::optional<qint64> conversationSeq;
  std::optional<qint64> syncVersion;
  QString senderType;
  std::optional<QString> senderUserId;
  std::optional<QString> agentReplyType;
  std::optional<QString> displayName;
  std::optional<QString> remark;
  QString avatarUrl;
  std::optional<QString> taskId;
  QString contentType;
  QString content;
  QString status;
  Instant createdAt;
  std::optional<QString> failedReasonCode;
  std::optional<JsonObject> metadata;
  QList<MessageAttachmentRef> attachments;

  // The message id is "id", else "message_id"; both present and different throws FormatException
  // "Conflicting message.created identity". The client message id is the trimmed "client_message_id" when the
  // key is present (a non-text throws "Invalid message.created client identity"), else the message id. A
  // non-integer "sync_version" throws "sync_version must be an integer", a non-integer "conversation_seq"
  // TypeError, and a missing id, conversation id, client message id, sender type, content type, content,
  // status or parsable creation time "Invalid message.created payload".
  static MessageCreatedEventData fromJson(const JsonObject& json);

  friend bool operator==(const MessageCreatedEventData&, const MessageCreatedEventData&) = default;
};

}  // namespace tovan
