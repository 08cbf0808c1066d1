#include "features/chat/data/wire/group_invitation_result.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

GroupInvitationResult GroupInvitationResult::fromJson(const JsonObject& json) {
  return GroupInvitationResult{
      .id = strictString(json, QLatin1StringView("id")),
      .conversationId = strictString(json, QLatin1StringView("conversation_id")),
      .status = strictString(json, QLatin1StringView("status")),
      .agentConnectionId = strictOptionalString(json, QLatin1StringView("agent_connection_id")),
      .inviteeUserId = strictOptionalString(json, QLatin1StringView("invitee_user_id")),
      .inviterUserId = strictOptionalString(json, QLatin1StringView("inviter_user_id")),
      .ownerUserId = strictOptionalString(json, QLatin1StringView("owner_user_id")),
      .createdAt = strictOptionalString(json, QLatin1StringView("created_at")),
      .updatedAt = strictOptionalString(json, QLatin1StringView("updated_at")),
  };
}

}  // namespace tovan
