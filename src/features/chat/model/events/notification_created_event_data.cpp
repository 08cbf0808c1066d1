#include "features/chat/model/events/notification_created_event_data.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {
QLatin1StringView key(const char* text) { return QLatin1StringView(text); }
}  // namespace

NotificationCreatedEventData NotificationCreatedEventData::fromJson(const JsonObject& json) {
  const auto createdAt = strictOptionalString(json, key("created_at"));
  return {
      .notificationId = strictString(json, key("notification_id")),
      .type = strictString(json, key("type")),
      .userId = strictOptionalString(json, key("user_id")),
      .title = strictOptionalString(json, key("title")),
      .body = strictOptionalString(json, key("body")),
      .sourceType = strictOptionalString(json, key("source_type")),
      .sourceId = strictOptionalString(json, key("source_id")),
      .targetRoute = strictOptionalString(json, key("target_route")),
      .metadata = mapFromJson(json.value(key("metadata"))),
      .createdAt = createdAt ? std::optional(Instant::parse(*createdAt)) : std::nullopt,
      .read = strictOptionalBool(json, key("read")),
      .jumpTarget = mapFromJson(json.value(key("jump_target"))),
      .actions = strictOptionalStringList(json, key("actions")),
  };
}

}  // namespace tovan
