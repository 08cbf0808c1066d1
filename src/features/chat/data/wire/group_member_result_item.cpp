#include "features/chat/data/wire/group_member_result_item.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

GroupMemberResultItem GroupMemberResultItem::fromJson(const JsonObject& json) {
  return GroupMemberResultItem{
      .targetType = strictString(json, QLatin1StringView("target_type")),
      .targetId = strictString(json, QLatin1StringView("target_id")),
      .status = strictString(json, QLatin1StringView("status")),
      .branch = strictString(json, QLatin1StringView("branch")),
      .conversationMemberId = strictOptionalString(json, QLatin1StringView("conversation_member_id")),
      .invitationId = strictOptionalString(json, QLatin1StringView("invitation_id")),
      .systemMessageId = strictOptionalString(json, QLatin1StringView("system_message_id")),
  };
}

}  // namespace tovan
