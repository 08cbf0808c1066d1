#pragma once

#include <QString>

namespace tovan {

// A friend's identity as reconciliation sees it: the texts the user is shown for the friend.
struct FriendIdentity {
  QString userId;
  QString nickname;
  QString remark;
  QString avatarUrl;
  QString accountLabel;

  // The trimmed remark when it is not empty, else the trimmed nickname.
  QString displayName() const {
    const QString trimmedRemark = remark.trimmed();
    return trimmedRemark.isEmpty() ? nickname.trimmed() : trimmedRemark;
  }

  friend bool operator==(const FriendIdentity&, const FriendIdentity&) = default;
};

}  // namespace tovan
