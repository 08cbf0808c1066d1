#pragma once

#include "core/json/json_value.h"

namespace tovan {

// Body of the pin request: {"pinned"}.
struct ConversationPinRequest {
  bool pinned = false;

  JsonObject toJson() const { return {{QStringLiteral("pinned"), pinned}}; }

  friend bool operator==(const ConversationPinRequest&, const ConversationPinRequest&) = default;
};

}  // namespace tovan
