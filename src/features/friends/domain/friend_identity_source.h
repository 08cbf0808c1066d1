#pragma once

#include <qcoro/qcorotask.h>
#include <QList>

#include "features/friends/domain/friend_identity.h"

namespace tovan {

// Where the friend identity refresh reads the current friend list from.
class FriendIdentitySource {
 public:
  virtual ~FriendIdentitySource() = default;
  // One identity per friend, in server order; failures are raised.
  virtual QCoro::Task<QList<FriendIdentity>> listFriendIdentities() = 0;
};

}  // namespace tovan
