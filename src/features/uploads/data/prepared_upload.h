#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// The server's record of a stored file.
struct PreparedUpload {
  QString attachmentId;
  QString name;
  QString mimeType;
  QString kind;
  QString purpose;
  QString status;
  std::optional<qint64> sizeBytes;
  std::optional<QString> accessUrl;
  std::optional<QString> expiresAt;

  // Lenient; never throws.
  static PreparedUpload fromJson(const JsonObject& json);
  // The keys in the order above ("size_bytes", "access_url", "expires_at" null when absent).
  JsonObject toJson() const;

  friend bool operator==(const PreparedUpload&, const PreparedUpload&) = default;
};

}  // namespace tovan
