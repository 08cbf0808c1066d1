/*
 * Converts attachment references between their struct and JSON, singly or as a list. The reader
 * and toJson use the same eight keys, so a key changed in one must change in the other.
 */
#include "features/chat/model/message_attachment_ref.h"

#include "core/json/json_value.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

MessageAttachmentRef MessageAttachmentRef::fromJson(const JsonObject& json) {
  const JsonValue& modelInput = json.value(QLatin1StringView("model_input_required"));
  // A missing model_input_required counts as false without reaching boolFromJson; a value that is
  // present, even null, is left to that reader.
  return {
      .attachmentId = requiredStringFromJson(json.value(QLatin1StringView("attachment_id"))),
      .name = requiredStringFromJson(json.value(QLatin1StringView("name"))),
      .mimeType = requiredStringFromJson(json.value(QLatin1StringView("mime_type"))),
      .kind = requiredStringFromJson(json.value(QLatin1StringView("kind"))),
      .sizeBytes = intFromJson(json.value(QLatin1StringView("size_bytes"))),
      .accessEndpoint = strictOptionalString(json, QLatin1StringView("access_endpoint")),
      .runtimeHandling = strictOptionalString(json, QLatin1StringView("runtime_handling")),
      .modelInputRequired = !modelInput.isAbsent() && boolFromJson(modelInput),
  };
}

QList<MessageAttachmentRef> MessageAttachmentRef::listFromJson(const JsonValue& value) {
  QList<MessageAttachmentRef> attachments;
  for (const JsonObject& json : mapListFromJson(value)) attachments.append(fromJson(json));
  return attachments;
}

JsonObject MessageAttachmentRef::toJson() const {
  JsonObject json{
      {QStringLiteral("attachment_id"), attachmentId}, {QStringLiteral("name"), name},
      {QStringLiteral("mime_type"), mimeType},         {QStringLiteral("kind"), kind},
      {QStringLiteral("size_bytes"), sizeBytes},
  };
  // Unset optionals are left out rather than written as null, so a reference with neither has six
  // keys. model_input_required is inserted after them to keep it last, and it is written even when
  // false.
  if (accessEndpoint) json.insert(QLatin1StringView("access_endpoint"), *accessEndpoint);
  if (runtimeHandling) json.insert(QLatin1StringView("runtime_handling"), *runtimeHandling);
  json.insert(QLatin1StringView("model_input_required"), modelInputRequired);
  return json;
}

}  // namespace tovan
