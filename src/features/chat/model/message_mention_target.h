#pragma once

#include <QString>

#include "core/json/json_value.h"

namespace tovan {

// One mention in a message.
struct MessageMentionTarget {
  QString targetType;  // "user" or "agent"
  QString targetId;
  QString displayName;
  QString displayText;

  // Strict: the four keys must be texts (TypeError otherwise).
  static MessageMentionTarget fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const MessageMentionTarget&, const MessageMentionTarget&) = default;
};

}  // namespace tovan
