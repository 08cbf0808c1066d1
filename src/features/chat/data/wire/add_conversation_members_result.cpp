/*
 * Summarises an add-members outcome by scanning the items' status and branch texts on each call.
 */
#include "features/chat/data/wire/add_conversation_members_result.h"

#include <algorithm>

namespace tovan {

qsizetype AddConversationMembersResult::addedCount() const {
  return std::count_if(items.cbegin(), items.cend(),
                       [](const AddConversationMemberItemResult& item) { return item.status == u"added"; });
}

bool AddConversationMembersResult::allAlreadyMembers() const {
  // all_of is true for an empty range, so without the isEmpty() test an answer with no items would
  // count as all already members.
  return !items.isEmpty() && std::all_of(items.cbegin(), items.cend(), [](const AddConversationMemberItemResult& item) {
    return item.status == u"already_member";
  });
}

bool AddConversationMembersResult::hasOwnerApproval() const {
  return std::any_of(items.cbegin(), items.cend(), [](const AddConversationMemberItemResult& item) {
    return item.branch == u"non_public_agent_owner_approval";
  });
}

}  // namespace tovan
