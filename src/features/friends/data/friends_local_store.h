#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "features/friends/data/friends_contacts_snapshot.h"

namespace tovan {

// The contacts cache, one snapshot per account.
class FriendsLocalStore {
 public:
  virtual ~FriendsLocalStore() = default;
  virtual QCoro::Task<std::optional<FriendsContactsSnapshot>> read(QString userId) = 0;
  // Replaces the account's snapshot; a write that does not reach the disk throws PreferenceWriteException.
  virtual QCoro::Task<void> save(FriendsContactsSnapshot snapshot, QString userId) = 0;
  virtual QCoro::Task<void> clear(QString userId) = 0;
};

}  // namespace tovan
