#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// One choice of a guided question.
class GuidedQuestionOption {
 public:
  QString label;  // not blank
  QString description;
  QString preview;

  // None unless the value is a map whose "label" is not blank. Texts trimmed.
  static std::optional<GuidedQuestionOption> fromJson(const JsonValue& value);
  // "label"; "description" and "preview" when not empty.
  JsonObject toJson() const;

  friend bool operator==(const GuidedQuestionOption&, const GuidedQuestionOption&) = default;
};

}  // namespace tovan
