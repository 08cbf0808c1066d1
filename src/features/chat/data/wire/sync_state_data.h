#pragma once

#include "core/json/json_value.h"

namespace tovan {

// The account's sync state: {"sync_version"}.
struct SyncStateData {
  qint64 syncVersion = 0;

  // "sync_version" must be a JSON integer, else FormatException "sync_version must be an integer".
  static SyncStateData fromJson(const JsonObject& json);
  JsonObject toJson() const { return {{QStringLiteral("sync_version"), syncVersion}}; }

  friend bool operator==(const SyncStateData&, const SyncStateData&) = default;
};

}  // namespace tovan
