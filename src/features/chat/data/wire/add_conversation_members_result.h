#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "features/chat/model/dm_conversation_summary.h"

namespace tovan {

// The outcome for one requested member, as the group-member screens read it.
struct AddConversationMemberItemResult {
  QString status;
  QString branch;

  friend bool operator==(const AddConversationMemberItemResult&, const AddConversationMemberItemResult&) = default;
};

// An add-members answer as the chat store hands it on: the upserted conversation and one item per requested
// member, in order. Status and branch compare exactly.
struct AddConversationMembersResult {
  std::optional<DmConversationSummary> conversation;
  QList<AddConversationMemberItemResult> items;

  // Items whose status is "added".
  qsizetype addedCount() const;
  // At least one item, and every status "already_member".
  bool allAlreadyMembers() const;
  // Some item's branch is "non_public_agent_owner_approval": the owner of a non-public agent must approve.
  bool hasOwnerApproval() const;
};

}  // namespace tovan
