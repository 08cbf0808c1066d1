#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/data/wire/group_invitation_result.h"
#include "features/chat/data/wire/group_member_result_item.h"
#include "features/chat/model/chat_conversation_list_item.h"

namespace tovan {

// The data of an add-members answer.
struct AddConversationMembersData {
  QString resultType;
  std::optional<ChatConversationListItem> conversation;
  QList<GroupInvitationResult> invitations;
  QList<GroupMemberResultItem> itemResults;

  // "result_type" a text; "conversation" an object or null; the two lists of objects absent, null or lists.
  // Throws TypeError, or the element readers' errors.
  static AddConversationMembersData fromJson(const JsonObject& json);

  friend bool operator==(const AddConversationMembersData&, const AddConversationMembersData&) = default;
};

}  // namespace tovan
