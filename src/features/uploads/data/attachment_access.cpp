/*
 * Reads the access record of an attachment, and the envelope around it, from JSON and writes them
 * back. The envelope's conversion calls the record's own for its data. Field values go through the
 * shared uploads_json readers, so the handling of missing or mistyped values lives there.
 */
#include "features/uploads/data/attachment_access.h"

#include "features/uploads/data/uploads_json_readers.h"

namespace tovan {

using namespace uploads_json;

AttachmentAccess AttachmentAccess::fromJson(const JsonObject& json) {
  // Designated initialisers must follow the declaration order of the struct, so reordering its
  // fields means reordering these too.
  return {
      .attachmentId = textFrom(json.value(QLatin1StringView("attachment_id"))),
      .accessUrl = textFrom(json.value(QLatin1StringView("access_url"))),
      .name = textFrom(json.value(QLatin1StringView("name"))),
      .mimeType = textFrom(json.value(QLatin1StringView("mime_type"))),
      .kind = textFrom(json.value(QLatin1StringView("kind"))),
      .purpose = textFrom(json.value(QLatin1StringView("purpose"))),
      .sizeBytes = integerFrom(json.value(QLatin1StringView("size_bytes"))),
      .expiresAt = optionalTextFrom(json.value(QLatin1StringView("expires_at"))),
  };
}

JsonObject AttachmentAccess::toJson() const {
  return {{QStringLiteral("attachment_id"), attachmentId},
          {QStringLiteral("access_url"), accessUrl},
          {QStringLiteral("name"), name},
          {QStringLiteral("mime_type"), mimeType},
          {QStringLiteral("kind"), kind},
          {QStringLiteral("purpose"), purpose},
          {QStringLiteral("size_bytes"), sizeBytes},
          {QStringLiteral("expires_at"), toJsonValue(expiresAt)}};
}

AttachmentAccessEnvelope AttachmentAccessEnvelope::fromJson(const JsonObject& json) {
  const JsonValue& data = json.value(QLatin1StringView("data"));
  // These values are positional: code, data, message, as declared. The absence check comes first
  // because mapFrom would turn a missing value into an empty record instead of none.
  return {integerFrom(json.value(QLatin1StringView("code"))),
          data.isAbsent() ? std::nullopt : std::optional<AttachmentAccess>(AttachmentAccess::fromJson(mapFrom(data))),
          optionalTextFrom(json.value(QLatin1StringView("message")))};
}

JsonObject AttachmentAccessEnvelope::toJson() const {
  // Absent data is written as null, which reads back as none; whether the key was missing or null
  // is not kept.
  return {{QStringLiteral("code"), code},
          {QStringLiteral("data"), data ? JsonValue(data->toJson()) : JsonValue(nullptr)},
          {QStringLiteral("message"), toJsonValue(message)}};
}

}  // namespace tovan
