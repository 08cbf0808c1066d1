/*
 * Reads message fields and metadata tolerantly: surrounding whitespace is ignored, and the readers
 * that return an optional answer none for blank text or a value of the wrong type. The readers
 * that take a message build on the text helpers, and mapValue builds on valueOf.
 */
#include "features/chat/domain/messages/chat_message_fields.h"

#include "features/chat/model/dm_message.h"

namespace tovan::chat_message_fields {

// Folds one UTF-16 unit at a time, so no string is built and the length test can come first. "
// Sent " matches "sent", but a target with capitals never matches, because only the text is
// folded.
bool equalsNormalized(QStringView text, QLatin1StringView lowerCaseTarget) {
  const QStringView trimmed = text.trimmed();
  if (trimmed.size() != lowerCaseTarget.size()) return false;
  for (qsizetype i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i].toLower() != QChar(lowerCaseTarget[i])) return false;
  }
  return true;
}

QString normalized(QStringView text) { return text.trimmed().toString().toLower(); }

bool isBlank(const std::optional<QString>& text) { return !text || QStringView(*text).trimmed().isEmpty(); }

std::optional<QString> nonBlankTrimmed(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

std::optional<QString> nonBlankTrimmedString(const JsonValue& value) {
  if (!value.isString()) return std::nullopt;
  return nonBlankTrimmed(value.toString());
}

std::optional<QString> serverId(const DmMessage& message) { return nonBlankTrimmed(message.messageId()); }

std::optional<QString> clientId(const DmMessage& message) { return nonBlankTrimmed(message.clientMessageId()); }

bool hasSenderType(const DmMessage& message, QLatin1StringView lowerCaseType) {
  return equalsNormalized(message.senderType(), lowerCaseType);
}

bool hasStatus(const DmMessage& message, QLatin1StringView lowerCaseStatus) {
  return equalsNormalized(message.status(), lowerCaseStatus);
}

const JsonValue& valueOf(const std::optional<JsonObject>& map, QLatin1StringView key) {
  // Static because a reference to it is returned and must outlive the call.
  static const JsonValue undefined;
  return map ? map->value(key) : undefined;
}

std::optional<JsonObject> mapValue(const std::optional<JsonObject>& map, QLatin1StringView key) {
  const JsonValue& value = valueOf(map, key);
  if (!value.isObject()) return std::nullopt;
  // Copied out, so the result does not depend on the map staying alive.
  return value.toObject();
}

bool isNonEmptyList(const JsonValue& value) { return value.isArray() && !value.toArray().isEmpty(); }

}  // namespace tovan::chat_message_fields
