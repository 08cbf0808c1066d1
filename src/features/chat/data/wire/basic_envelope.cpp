/*
 * Reads code and message with the strict readers, so a malformed answer throws instead of yielding
 * default values.
 */
#include "features/chat/data/wire/basic_envelope.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

BasicEnvelope BasicEnvelope::fromJson(const JsonObject& json) {
  return BasicEnvelope{.code = strictNumber(json, QLatin1StringView("code")),
                       .message = strictString(json, QLatin1StringView("message"))};
}

}  // namespace tovan
