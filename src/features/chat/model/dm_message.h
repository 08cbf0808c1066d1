#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/model/message_attachment_ref.h"
#include "shared/utils/optional_update.h"

namespace tovan {

// One message as the chat store keeps it. Immutable; copies share one body.
class DmMessage {
 public:
  struct Fields {
    QString conversationId;
    std::optional<QString> messageId;  // none for a local message not yet acknowledged
    QString clientMessageId;
    std::optional<qint64> conversationSeq;
    QString senderType;  // "user", "agent", "system"
    std::optional<QString> senderUserId;
    std::optional<QString> agentReplyType;
    std::optional<QString> displayName;
    std::optional<QString> remark;
    QString avatarUrl;
    QString content;
    QString contentType;  // "text", "image", "multimodal", "system"
    QString status;       // "sending", "sent", "failed"
    Instant createdAt;
    std::optional<QString> failedReasonCode;
    std::optional<JsonObject> metadata;  // stored as the server or the store wrote it
    QList<MessageAttachmentRef> attachments;

    friend bool operator==(const Fields&, const Fields&) = default;
  };

  // What copyWith changes; unset fields are copied unchanged.
  struct Changes {
    std::optional<QString> clientMessageId;
    std::optional<QString> content;
    std::optional<Instant> createdAt;
    std::optional<QString> status;
    OptionalUpdate<qint64> conversationSeq;
    OptionalUpdate<QString> failedReasonCode;
    OptionalUpdate<QString> messageId;
    OptionalUpdate<JsonObject> metadata;
  };

  DmMessage();
  explicit DmMessage(Fields fields);

  // Strict reader of the stored snapshot: TypeError for a missing required key or a wrong JSON type (a
  // "conversation_seq" that is not an integer included), FormatException for an unparsable time.
  static DmMessage fromJson(const JsonObject& json);
  // The 17 keys in order, none as null.
  JsonObject toJson() const;
  DmMessage copyWith(const Changes& changes) const;

  const Fields& fields() const { return *m_fields; }
  const QString& conversationId() const { return m_fields->conversationId; }
  const std::optional<QString>& messageId() const { return m_fields->messageId; }
  const QString& clientMessageId() const { return m_fields->clientMessageId; }
  const std::optional<qint64>& conversationSeq() const { return m_fields->conversationSeq; }
  const QString& senderType() const { return m_fields->senderType; }
  const std::optional<QString>& senderUserId() const { return m_fields->senderUserId; }
  const std::optional<QString>& agentReplyType() const { return m_fields->agentReplyType; }
  const std::optional<QString>& displayName() const { return m_fields->displayName; }
  const std::optional<QString>& remark() const { return m_fields->remark; }
  const QString& avatarUrl() const { return m_fields->avatarUrl; }
  const QString& content() const { return m_fields->content; }
  const QString& contentType() const { return m_fields->contentType; }
  const QString& status() const { return m_fields->status; }
  const Instant& createdAt() const { return m_fields->createdAt; }
  const std::optional<QString>& failedReasonCode() const { return m_fields->failedReasonCode; }
  const std::optional<JsonObject>& metadata() const { return m_fields->metadata; }
  const QList<MessageAttachmentRef>& attachments() const { return m_fields->attachments; }

  friend bool operator==(const DmMessage& a, const DmMessage& b) {
    return a.m_fields == b.m_fields || *a.m_fields == *b.m_fields;
  }

 private:
  std::shared_ptr<const Fields> m_fields;
};

}  // namespace tovan
