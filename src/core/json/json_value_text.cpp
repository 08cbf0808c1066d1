/*
 * Turns a JsonValue into text by switching on its type, leaving compound values and reals to
 * toJsonText.
 */
#include "core/json/json_value_text.h"

#include "core/json/json_text.h"

namespace tovan {

std::optional<QString> jsonValueText(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::Undefined:
    case JsonValue::Type::Null: return std::nullopt;
    case JsonValue::Type::String: return value.toString();
    case JsonValue::Type::Bool: return value.isTrue() ? QStringLiteral("true") : QStringLiteral("false");
    case JsonValue::Type::Integer: return QString::number(value.toInteger());
    // QString::number would print 2.0 as "2", the same as the integer 2, so reals take the JSON
    // writer.
    case JsonValue::Type::Real:
    case JsonValue::Type::Array:
    case JsonValue::Type::Object: return QString::fromUtf8(toJsonText(value));
  }
  return std::nullopt;
}

}  // namespace tovan
