#pragma once

#include <QString>
#include <optional>

#include "features/friends/domain/friend_identity.h"

namespace tovan {

// One non-authoritative update of a friend's identity (realtime sender data or a conversation summary).
struct FriendIdentityPatch {
  QString userId;
  std::optional<QString> nickname;
  std::optional<QString> avatarUrl;
  std::optional<QString> accountLabel;

  friend bool operator==(const FriendIdentityPatch&, const FriendIdentityPatch&) = default;
};

struct FriendIdentityReconciliation {
  FriendIdentity identity;
  // Nickname, avatar URL or account label differ from the input identity.
  bool changed = false;
  // The display name, avatar URL or account label differ: the user sees the change.
  bool visibleChange = false;
};

class FriendIdentityReconciler {
 public:
  // Merges the patch's non-blank trimmed values into the identity of the same (trimmed) user id; a blank id or
  // another user's patch changes nothing. The user id and remark stay as they were.
  static FriendIdentityReconciliation reconcile(const FriendIdentity& identity, const FriendIdentityPatch& patch);
};

}  // namespace tovan
