/*
 * Copies JSON trees by two functions that call each other, one for objects and one for values, and
 * throws on the first value that plain JSON cannot hold, however deep it lies.
 */
#include "core/network/operations/account_operation_json.h"

#include <cmath>

#include "core/errors/format_exception.h"

namespace tovan {

JsonObject cloneAccountOperationJsonMap(const JsonObject& map) {
  QList<JsonObject::Member> members;
  members.reserve(map.size());
  for (const auto& [key, value] : map) members.append({key, cloneAccountOperationJsonValue(value)});
  return JsonObject(std::move(members));
}

JsonValue cloneAccountOperationJsonValue(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::Null:
    case JsonValue::Type::Bool:
    case JsonValue::Type::Integer:
    case JsonValue::Type::String: return value;
    // NaN and the infinities have no JSON form, so they leave the switch and reach the throw
    // below, as undefined values do.
    case JsonValue::Type::Real:
      if (std::isfinite(value.toReal())) return value;
      break;
    case JsonValue::Type::Array: {
      JsonArray copy;
      copy.reserve(value.toArray().size());
      for (const JsonValue& element : value.toArray()) copy.append(cloneAccountOperationJsonValue(element));
      return copy;
    }
    case JsonValue::Type::Object: return cloneAccountOperationJsonMap(value.toObject());
    case JsonValue::Type::Undefined: break;
  }
  throw FormatException(QStringLiteral("Unsupported JSON value"));
}

}  // namespace tovan
