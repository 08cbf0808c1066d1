#include "features/chat/model/events/system_notice_event_data.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {

QLatin1StringView key(const char* text) { return QLatin1StringView(text); }

std::optional<QString> agentConnectionIdFromJson(const JsonObject& json) {
  if (auto id = stringFromJson(json.value(key("agent_connection_id")))) return id;
  const auto recipient = mapFromJson(json.value(key("recipient_agent")));
  if (!recipient) return std::nullopt;
  if (auto id = stringFromJson(recipient->value(key("id")))) return id;
  return stringFromJson(recipient->value(key("connection_id")));
}

}  // namespace

SystemNoticeEventData SystemNoticeEventData::fromJson(const JsonObject& json) {
  return {
      .type = requiredStringFromJson(json.value(key("type"))),
      .reason = stringFromJson(json.value(key("reason"))),
      .conversationId = stringFromJson(json.value(key("conversation_id"))),
      .memberType = stringFromJson(json.value(key("member_type"))),
      .memberUserId = stringFromJson(json.value(key("member_user_id"))),
      .removedUserId = stringFromJson(json.value(key("removed_user_id"))),
      .agentConnectionId = agentConnectionIdFromJson(json),
      .actorUserId = stringFromJson(json.value(key("actor_user_id"))),
      .ownerUserId = stringFromJson(json.value(key("owner_user_id"))),
      .visitorUserId = stringFromJson(json.value(key("visitor_user_id"))),
      .displayName = stringFromJson(json.value(key("display_name"))),
      .isSelf = boolFromJson(json.value(key("is_self"))),
      .unavailableReason = stringFromJson(json.value(key("unavailable_reason"))),
  };
}

}  // namespace tovan
