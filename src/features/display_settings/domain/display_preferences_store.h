#pragma once

#include <qcoro/qcorotask.h>

#include "features/display_settings/domain/display_preferences.h"

namespace tovan {

// Where the display preferences are kept.
class DisplayPreferencesStore {
 public:
  virtual ~DisplayPreferencesStore() = default;
  // Synchronous: the key-value store is held in memory.
  virtual DisplayPreferences read() const = 0;
  // Writes every field; fails with the store's error.
  virtual QCoro::Task<void> save(DisplayPreferences preferences) = 0;
  virtual QCoro::Task<void> reset() = 0;
};

}  // namespace tovan
