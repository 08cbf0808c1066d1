#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// The invitation as the server sends it. Read strictly: a missing key or a value of another type throws
// FormatException.
struct InvitationSummaryDto {
  QString code;
  bool exhausted = false;
  qint64 totalCount = 0;
  qint64 usedCount = 0;

  static InvitationSummaryDto fromJson(const JsonValue& json);
  JsonObject toJson() const;
};

// The answer of the invitation endpoint. Read strictly like the summary; "data" may be absent or null.
struct InvitationEnvelope {
  qint64 code = 0;
  std::optional<InvitationSummaryDto> data;
  std::optional<QString> message;
  std::optional<QString> requestId;

  static InvitationEnvelope fromJson(const JsonValue& json);
  JsonObject toJson() const;
};

}  // namespace tovan
