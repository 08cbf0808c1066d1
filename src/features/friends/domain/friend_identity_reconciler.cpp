/*
 * Merges a partial update into a friend's identity field by field and reports whether anything
 * changed and whether the user would notice it. A blank field in the update keeps the old value,
 * so an update cannot clear one.
 */
#include "features/friends/domain/friend_identity_reconciler.h"

namespace tovan {
namespace {

QString merged(const QString& current, const std::optional<QString>& patched) {
  const QString value = patched.value_or(QString()).trimmed();
  return value.isEmpty() ? current : value;
}

}  // namespace

FriendIdentityReconciliation FriendIdentityReconciler::reconcile(const FriendIdentity& identity,
                                                                 const FriendIdentityPatch& patch) {
  const QString userId = identity.userId.trimmed();
  if (userId.isEmpty() || userId != patch.userId.trimmed()) return {identity, false, false};

  FriendIdentity next = identity;
  next.nickname = merged(identity.nickname, patch.nickname);
  next.avatarUrl = merged(identity.avatarUrl, patch.avatarUrl);
  next.accountLabel = merged(identity.accountLabel, patch.accountLabel);
  if (next.nickname == identity.nickname && next.avatarUrl == identity.avatarUrl &&
      next.accountLabel == identity.accountLabel) {
    return {identity, false, false};
  }
  // A new nickname behind an unchanged display name gives changed without visibleChange, while a
  // new avatar URL or account label sets both.
  const bool visible = next.displayName() != identity.displayName() || next.avatarUrl != identity.avatarUrl ||
                       next.accountLabel != identity.accountLabel;
  return {next, true, visible};
}

}  // namespace tovan
