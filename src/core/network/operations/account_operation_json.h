#pragma once

#include "core/json/json_value.h"

namespace tovan {

// A deep copy of a JSON object that holds only plain JSON values (null, text, number, flag, object, list).
// Throws FormatException "Unsupported JSON value" for anything else (an undefined value, a non-finite real).
JsonObject cloneAccountOperationJsonMap(const JsonObject& map);
JsonValue cloneAccountOperationJsonValue(const JsonValue& value);

}  // namespace tovan
