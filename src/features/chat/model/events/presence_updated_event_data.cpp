#include "features/chat/model/events/presence_updated_event_data.h"

#include "core/errors/format_exception.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {
QLatin1StringView key(const char* text) { return QLatin1StringView(text); }
}  // namespace

PresenceUpdatedEventData PresenceUpdatedEventData::fromJson(const JsonObject& json) {
  const auto userId = stringFromJson(json.value(key("user_id")));
  const auto subjectType = stringFromJson(json.value(key("subject_type")));
  const auto subjectId = stringFromJson(json.value(key("subject_id")));
  const auto presence = stringFromJson(json.value(key("presence")));
  if (!userId || !subjectType || !subjectId || !presence) {
    throw FormatException(QStringLiteral("Invalid presence.updated payload"));
  }
  return {
      .userId = *userId,
      .subjectType = *subjectType,
      .subjectId = *subjectId,
      .presence = *presence,
      .displayName = stringFromJson(json.value(key("display_name"))),
      .conversationIds = stringListFromJson(json.value(key("conversation_ids"))),
  };
}

}  // namespace tovan
