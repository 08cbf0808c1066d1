#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/domain/agent_interaction/guided_question_option.h"

namespace tovan {

// One question an agent asks; without options it is answered with free text.
class GuidedQuestionItem {
 public:
  QString header;
  QString question;  // not blank
  QList<GuidedQuestionOption> options;
  bool multiSelect = false;

  // None unless the value is a map whose "question" is not blank. Options without a label are dropped;
  // multiSelect only for the flag true.
  static std::optional<GuidedQuestionItem> fromJson(const JsonValue& value);
  // "header" when not empty, "question", "options", "multi_select".
  JsonObject toJson() const;

  friend bool operator==(const GuidedQuestionItem&, const GuidedQuestionItem&) = default;
};

}  // namespace tovan
