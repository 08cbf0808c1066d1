/*
 * Reads a presence change: four mandatory texts are gathered and checked as a group, then moved
 * into the struct with the extras.
 */
#include "features/chat/model/events/presence_updated_event_data.h"

#include "core/errors/format_exception.h"
#include "core/json/json_key.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

PresenceUpdatedEventData PresenceUpdatedEventData::fromJson(const JsonObject& json) {
  const auto userId = stringFromJson(json.value(jsonKey("user_id")));
  const auto subjectType = stringFromJson(json.value(jsonKey("subject_type")));
  const auto subjectId = stringFromJson(json.value(jsonKey("subject_id")));
  const auto presence = stringFromJson(json.value(jsonKey("presence")));
  // One shared error covers the four fields, so it does not tell which was missing. The display
  // name and conversation ids are outside this check and may be empty.
  if (!userId || !subjectType || !subjectId || !presence) {
    throw FormatException(QStringLiteral("Invalid presence.updated payload"));
  }
  return {
      .userId = *userId,
      .subjectType = *subjectType,
      .subjectId = *subjectId,
      .presence = *presence,
      .displayName = stringFromJson(json.value(jsonKey("display_name"))),
      .conversationIds = stringListFromJson(json.value(jsonKey("conversation_ids"))),
  };
}

}  // namespace tovan
