#pragma once

#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// Deep copies of JSON metadata for the metadata merges. JSON values are copy-on-write and their object keys
// are always texts, so a copy is already independent of its source: changing one never shows in the other.
JsonValue cloneChatJsonValue(const JsonValue& value);
// None stays none.
std::optional<JsonObject> cloneChatJsonMap(const std::optional<JsonObject>& map);

}  // namespace tovan
