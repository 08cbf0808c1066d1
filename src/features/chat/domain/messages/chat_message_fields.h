#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {
class DmMessage;
}

// Small readers of message fields and metadata shared by the chat's message rules.
namespace tovan::chat_message_fields {

// Whether the text, trimmed and lower-cased, equals the lower-case target.
bool equalsNormalized(QStringView text, QLatin1StringView lowerCaseTarget);
// Trimmed and lower-cased.
QString normalized(QStringView text);

// None, or a text that is empty after trimming.
bool isBlank(const std::optional<QString>& text);
// The trimmed text when it is not empty; otherwise none.
std::optional<QString> nonBlankTrimmed(const std::optional<QString>& text);
// The trimmed text when the value is a text that is not empty after trimming; otherwise none.
std::optional<QString> nonBlankTrimmedString(const JsonValue& value);

// The trimmed "message_id" when it is not blank.
std::optional<QString> serverId(const DmMessage& message);
// The trimmed "client_message_id" when it is not empty.
std::optional<QString> clientId(const DmMessage& message);
bool hasSenderType(const DmMessage& message, QLatin1StringView lowerCaseType);
bool hasStatus(const DmMessage& message, QLatin1StringView lowerCaseStatus);

// The value under the key of an optional map; undefined when the map is none or lacks the key.
const JsonValue& valueOf(const std::optional<JsonObject>& map, QLatin1StringView key);
// The map under the key when the value there is a map; otherwise none.
std::optional<JsonObject> mapValue(const std::optional<JsonObject>& map, QLatin1StringView key);
// A list value that holds at least one element.
bool isNonEmptyList(const JsonValue& value);

}  // namespace tovan::chat_message_fields
