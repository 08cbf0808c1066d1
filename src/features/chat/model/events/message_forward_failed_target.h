#pragma once

#include <QString>

#include "core/json/json_value.h"

namespace tovan {

// A conversation that a forward could not reach.
struct MessageForwardFailedTarget {
  QString conversationId;
  QString code;
  QString message;

  // Strict: the three keys must be texts (TypeError otherwise).
  static MessageForwardFailedTarget fromJson(const JsonObject& json);

  friend bool operator==(const MessageForwardFailedTarget&, const MessageForwardFailedTarget&) = default;
};

}  // namespace tovan
