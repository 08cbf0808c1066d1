#pragma once

#include "core/json/json_value.h"

namespace tovan {

// The payload of one realtime command: what goes under "data".
class ChatCommandPayload {
 public:
  virtual ~ChatCommandPayload() = default;
  virtual JsonObject toJson() const = 0;
};

}  // namespace tovan
