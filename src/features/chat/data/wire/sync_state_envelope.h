#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/data/wire/sync_state_data.h"

namespace tovan {

// The answer of the sync state read: {"code", "data", "message"}.
struct SyncStateEnvelope {
  qint64 code = 0;
  std::optional<SyncStateData> data;
  // Trimmed; "" when missing or blank.
  QString message;

  // Reads "data" first (absent, null or an object: FormatException "sync state data must be an object"),
  // then "code" (a JSON integer: "sync state code must be an integer").
  static SyncStateEnvelope fromJson(const JsonObject& json);

  friend bool operator==(const SyncStateEnvelope&, const SyncStateEnvelope&) = default;
};

}  // namespace tovan
