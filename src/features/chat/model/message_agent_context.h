#pragma once

#include <QString>

#include "core/json/json_value.h"

namespace tovan {

// The agent context of a message sent to an agent.
struct MessageAgentContext {
  QString kind;
  QString conversationId;

  // Strict: both keys must be texts (TypeError otherwise).
  static MessageAgentContext fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const MessageAgentContext&, const MessageAgentContext&) = default;
};

}  // namespace tovan
