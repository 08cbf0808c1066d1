/*
 * Reads a notification in which just the id and the type are mandatory; the remaining fields may
 * be missing and then stay empty.
 */
#include "features/chat/model/events/notification_created_event_data.h"

#include "core/json/json_key.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

NotificationCreatedEventData NotificationCreatedEventData::fromJson(const JsonObject& json) {
  // Read ahead of the struct so that parsing can depend on it. A wrongly typed time is thus
  // reported before a missing "notification_id", while unparsable text fails only when its own
  // field is reached.
  const auto createdAt = strictOptionalString(json, jsonKey("created_at"));
  // The read flag stays an optional, which keeps "not stated" apart from false.
  return {
      .notificationId = strictString(json, jsonKey("notification_id")),
      .type = strictString(json, jsonKey("type")),
      .userId = strictOptionalString(json, jsonKey("user_id")),
      .title = strictOptionalString(json, jsonKey("title")),
      .body = strictOptionalString(json, jsonKey("body")),
      .sourceType = strictOptionalString(json, jsonKey("source_type")),
      .sourceId = strictOptionalString(json, jsonKey("source_id")),
      .targetRoute = strictOptionalString(json, jsonKey("target_route")),
      .metadata = mapFromJson(json.value(jsonKey("metadata"))),
      .createdAt = createdAt ? std::optional(Instant::parse(*createdAt)) : std::nullopt,
      .read = strictOptionalBool(json, jsonKey("read")),
      .jumpTarget = mapFromJson(json.value(jsonKey("jump_target"))),
      .actions = strictOptionalStringList(json, jsonKey("actions")),
  };
}

}  // namespace tovan
