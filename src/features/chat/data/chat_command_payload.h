#pragma once

#include <QCborMap>

namespace tovan {

// The payload of one realtime command: what goes under "data".
class ChatCommandPayload {
 public:
  virtual ~ChatCommandPayload() = default;
  virtual QCborMap toJson() const = 0;
};

}  // namespace tovan
