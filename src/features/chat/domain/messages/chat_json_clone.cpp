/*
 * Returns each argument by value and leaves the copying to the JSON types.
 */
#include "features/chat/domain/messages/chat_json_clone.h"

namespace tovan {

JsonValue cloneChatJsonValue(const JsonValue& value) { return value; }

std::optional<JsonObject> cloneChatJsonMap(const std::optional<JsonObject>& map) { return map; }

}  // namespace tovan
