#pragma once

#include <qcoro/qcorotask.h>
#include <optional>

#include "features/auth/data/persisted_auth_state.h"

namespace tovan {

// Where the stored login is kept.
class AuthLocalStore {
 public:
  virtual ~AuthLocalStore() = default;
  // The stored login, or none when nothing usable is stored.
  virtual QCoro::Task<std::optional<PersistedAuthState>> read() = 0;
  virtual QCoro::Task<void> save(PersistedAuthState state) = 0;
  virtual QCoro::Task<void> clear() = 0;
};

}  // namespace tovan
