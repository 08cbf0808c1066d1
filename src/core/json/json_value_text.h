#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// The text form of a JSON value for lenient readers: a text as is, an integer in decimal, a real with its
// fraction ("2.0"), "true" or "false", a list or an object as compact JSON; none for null and undefined.
std::optional<QString> jsonValueText(const JsonValue& value);

}  // namespace tovan
