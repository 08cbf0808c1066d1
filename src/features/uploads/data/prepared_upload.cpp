/*
 * Reads the record of one stored file from JSON and writes it back with the same keys. The batch
 * envelope uses both conversions for the attachment of each file result.
 */
#include "features/uploads/data/prepared_upload.h"

#include "features/uploads/data/uploads_json_readers.h"

namespace tovan {

using namespace uploads_json;

PreparedUpload PreparedUpload::fromJson(const JsonObject& json) {
  // Held apart so that an unknown size stays distinct from a size of zero: a null "size_bytes"
  // gives none, while 0 gives 0. Passing it straight to integerFrom would lose that difference.
  const JsonValue& size = json.value(QLatin1StringView("size_bytes"));
  return {
      .attachmentId = textFrom(json.value(QLatin1StringView("attachment_id"))),
      .name = textFrom(json.value(QLatin1StringView("name"))),
      .mimeType = textFrom(json.value(QLatin1StringView("mime_type"))),
      .kind = textFrom(json.value(QLatin1StringView("kind"))),
      .purpose = textFrom(json.value(QLatin1StringView("purpose"))),
      .status = textFrom(json.value(QLatin1StringView("status"))),
      .sizeBytes = size.isAbsent() ? std::nullopt : std::optional<qint64>(integerFrom(size)),
      .accessUrl = optionalTextFrom(json.value(QLatin1StringView("access_url"))),
      .expiresAt = optionalTextFrom(json.value(QLatin1StringView("expires_at"))),
  };
}

// Each key is written even when its value is none, and null reads back as none, so the optional
// fields survive a round trip.
JsonObject PreparedUpload::toJson() const {
  return {{QStringLiteral("attachment_id"), attachmentId},
          {QStringLiteral("name"), name},
          {QStringLiteral("mime_type"), mimeType},
          {QStringLiteral("kind"), kind},
          {QStringLiteral("purpose"), purpose},
          {QStringLiteral("status"), status},
          {QStringLiteral("size_bytes"), sizeBytes ? JsonValue(*sizeBytes) : JsonValue(nullptr)},
          {QStringLiteral("access_url"), toJsonValue(accessUrl)},
          {QStringLiteral("expires_at"), toJsonValue(expiresAt)}};
}

}  // namespace tovan
