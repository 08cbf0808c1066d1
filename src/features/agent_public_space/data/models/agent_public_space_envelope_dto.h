#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// The public space's response envelope as read from the wire, strictly: "code" must be a number (truncated to
// an integer), "message" a text, "data" an object or null. Anything else throws FormatException.
struct AgentPublicSpaceEnvelopeDto {
  qint64 code = 0;
  QString message;
  std::optional<JsonObject> data;

  static AgentPublicSpaceEnvelopeDto fromJson(const JsonValue& body);
  // {"code", "message", "data"} for the mapper.
  JsonObject toEnvelope() const;
};

}  // namespace tovan
