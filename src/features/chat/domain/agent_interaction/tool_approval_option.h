#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// One choice on a tool-approval card.
class ToolApprovalOption {
 public:
  QString label;        // not blank
  QString decision;     // not blank; what the answer command sends
  QString description;  // may be empty

  // None unless the value is a map whose "label" and "decision" are not blank. Texts trimmed.
  static std::optional<ToolApprovalOption> fromJson(const JsonValue& value);
  // "label", "decision", and "description" when not empty.
  JsonObject toJson() const;

  friend bool operator==(const ToolApprovalOption&, const ToolApprovalOption&) = default;
};

}  // namespace tovan
