/*
 * Reads a system notice leniently, since one struct serves several kinds of notice and each fills
 * only some fields. The agent's connection id is the one value with more than one source, resolved
 * by a helper.
 */
#include "features/chat/model/events/system_notice_event_data.h"

#include "core/json/json_key.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {

// Tries the sources in order of priority and stops at the first usable one. A blank
// "agent_connection_id" with a recipient of id "a1" and connection id "c1" gives "a1"; if that id
// is blank too, the result is "c1".
std::optional<QString> noticeAgentConnectionId(const JsonObject& json) {
  if (auto id = stringFromJson(json.value(jsonKey("agent_connection_id")))) return id;
  const auto recipient = mapFromJson(json.value(jsonKey("recipient_agent")));
  // Without a recipient object there is nothing left to look in, and the dereferences below need
  // one.
  if (!recipient) return std::nullopt;
  if (auto id = stringFromJson(recipient->value(jsonKey("id")))) return id;
  return stringFromJson(recipient->value(jsonKey("connection_id")));
}

}  // namespace

SystemNoticeEventData SystemNoticeEventData::fromJson(const JsonObject& json) {
  return {
      .type = requiredStringFromJson(json.value(jsonKey("type"))),
      .reason = stringFromJson(json.value(jsonKey("reason"))),
      .conversationId = stringFromJson(json.value(jsonKey("conversation_id"))),
      .memberType = stringFromJson(json.value(jsonKey("member_type"))),
      .memberUserId = stringFromJson(json.value(jsonKey("member_user_id"))),
      .removedUserId = stringFromJson(json.value(jsonKey("removed_user_id"))),
      .agentConnectionId = noticeAgentConnectionId(json),
      .actorUserId = stringFromJson(json.value(jsonKey("actor_user_id"))),
      .ownerUserId = stringFromJson(json.value(jsonKey("owner_user_id"))),
      .visitorUserId = stringFromJson(json.value(jsonKey("visitor_user_id"))),
      .displayName = stringFromJson(json.value(jsonKey("display_name"))),
      .isSelf = boolFromJson(json.value(jsonKey("is_self"))),
      .unavailableReason = stringFromJson(json.value(jsonKey("unavailable_reason"))),
  };
}

}  // namespace tovan
