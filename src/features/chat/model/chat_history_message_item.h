#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/model/message_attachment_ref.h"

namespace tovan {

// One message of a history page.
struct ChatHistoryMessageItem {
  QString id;
  QString conversationId;
  QString clientMessageId;
  std::optional<qint64> conversationSeq;
  QString senderType;
  std::optional<QString> senderUserId;
  std::optional<QString> displayName;
  std::optional<QString> remark;
  QString avatarUrl;
  QString contentType;
  QString content;
  QString status;
  Instant createdAt;
  std::optional<JsonObject> metadata;
  QList<MessageAttachmentRef> attachments;

  // Lenient. The id is "id", or "message_id" when "id" is null; the client message id falls back to the id.
  // Throws FormatException "Invalid history message payload" when the id, conversation id, sender type,
  // content type, content (an empty text is allowed), status or a parsable creation time is missing, and
  // TypeError when "conversation_seq" is neither an integer nor null.
  static ChatHistoryMessageItem fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const ChatHistoryMessageItem&, const ChatHistoryMessageItem&) = default;
};

}  // namespace tovan
