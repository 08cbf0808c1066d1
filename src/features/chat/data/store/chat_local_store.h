#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

// Where the chat snapshot of an account is kept between runs.
class ChatLocalStore {
 public:
  virtual ~ChatLocalStore() = default;

  // The stored snapshot of the user, none when nothing (usable) is stored.
  virtual QCoro::Task<std::optional<FriendDmSnapshot>> read(QString userId) = 0;
  // Stores the snapshot as it is; throws when it could not be written.
  virtual QCoro::Task<void> save(FriendDmSnapshot snapshot, QString userId) = 0;
  // Removes the stored snapshot of the user.
  virtual QCoro::Task<void> clear(QString userId) = 0;
};

}  // namespace tovan
