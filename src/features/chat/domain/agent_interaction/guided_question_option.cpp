/*
 * Converts one choice between JSON and its typed form; the label decides whether the choice exists
 * at all.
 */
#include "features/chat/domain/agent_interaction/guided_question_option.h"

#include "features/chat/domain/agent_tasks/chat_agent_json_values.h"

namespace tovan {

using chat_agent_json::text;

std::optional<GuidedQuestionOption> GuidedQuestionOption::fromJson(const JsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const JsonObject& json = value.toObject();
  GuidedQuestionOption option{.label = text(json.value(QLatin1StringView("label"))),
                              .description = text(json.value(QLatin1StringView("description"))),
                              .preview = text(json.value(QLatin1StringView("preview")))};
  // This refusal is what lets GuidedQuestionItem::fromJson drop a choice and keep the rest of the
  // question.
  if (option.label.isEmpty()) return std::nullopt;
  return option;
}

JsonObject GuidedQuestionOption::toJson() const {
  JsonObject json{{QStringLiteral("label"), label}};
  // The optional texts are left out when empty, so a choice with just a label becomes a map with
  // one key.
  if (!description.isEmpty()) json.insert(QStringLiteral("description"), description);
  if (!preview.isEmpty()) json.insert(QStringLiteral("preview"), preview);
  return json;
}

}  // namespace tovan
