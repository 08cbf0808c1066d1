#include "features/chat/model/events/plugin_pairing_updated_event_data.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {
QLatin1StringView key(const char* text) { return QLatin1StringView(text); }
}  // namespace

PluginPairingUpdatedEventData PluginPairingUpdatedEventData::fromJson(const JsonObject& json) {
  return {
      .status = requiredStringFromJson(json.value(key("status"))),
      .pairingId = stringFromJson(json.value(key("pairing_id"))),
      .providerType = stringFromJson(json.value(key("provider_type"))),
      .connectionId = stringFromJson(json.value(key("connection_id"))),
      .userId = stringFromJson(json.value(key("user_id"))),
      .reason = stringFromJson(json.value(key("reason"))),
  };
}

}  // namespace tovan
