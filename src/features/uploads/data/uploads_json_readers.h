#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

// The lenient readers of the uploads records. None of them throws.
namespace tovan::uploads_json {

// An integer as is; a real truncated toward zero; a text parsed as a decimal integer (blanks around it
// ignored), 0 when it does not parse; anything else 0.
qint64 integerFrom(const JsonValue& value);
// A text trimmed; anything else "".
QString textFrom(const JsonValue& value);
// A text trimmed, none when that is empty; anything else none.
std::optional<QString> optionalTextFrom(const JsonValue& value);
// A flag as is; a number is true when not 0; a text is true only for "true" or "1" (trimmed, any case).
bool flagFrom(const JsonValue& value);
// An object as is; anything else an empty object.
JsonObject mapFrom(const JsonValue& value);

inline JsonValue toJsonValue(const std::optional<QString>& text) {
  return text ? JsonValue(*text) : JsonValue(nullptr);
}

}  // namespace tovan::uploads_json
