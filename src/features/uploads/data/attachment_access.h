#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// Short-lived access to one stored attachment.
struct AttachmentAccess {
  QString attachmentId;
  QString accessUrl;
  QString name;
  QString mimeType;
  QString kind;
  QString purpose;
  qint64 sizeBytes = 0;
  std::optional<QString> expiresAt;

  static AttachmentAccess fromJson(const JsonObject& json);
  JsonObject toJson() const;
  friend bool operator==(const AttachmentAccess&, const AttachmentAccess&) = default;
};

// The answer of GET "/api/v1/attachments/{id}/access"; data is none when the key is missing or null, and a
// present non-object reads as an empty record.
struct AttachmentAccessEnvelope {
  qint64 code = 0;
  std::optional<AttachmentAccess> data;
  std::optional<QString> message;

  static AttachmentAccessEnvelope fromJson(const JsonObject& json);
  JsonObject toJson() const;
};

}  // namespace tovan
