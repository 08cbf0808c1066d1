/*
 * Copies a pairing update out of JSON field by field, with no check across fields.
 */
#include "features/chat/model/events/plugin_pairing_updated_event_data.h"

#include "core/json/json_key.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

PluginPairingUpdatedEventData PluginPairingUpdatedEventData::fromJson(const JsonObject& json) {
  // The status is a plain string, so a missing one cannot be told apart by an empty optional as it
  // can for the other fields.
  return {
      .status = requiredStringFromJson(json.value(jsonKey("status"))),
      .pairingId = stringFromJson(json.value(jsonKey("pairing_id"))),
      .providerType = stringFromJson(json.value(jsonKey("provider_type"))),
      .connectionId = stringFromJson(json.value(jsonKey("connection_id"))),
      .userId = stringFromJson(json.value(jsonKey("user_id"))),
      .reason = stringFromJson(json.value(jsonKey("reason"))),
  };
}

}  // namespace tovan
