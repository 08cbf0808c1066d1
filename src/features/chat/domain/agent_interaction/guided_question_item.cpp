/*
 * Converts one question between JSON and its typed form, leaving each option to
 * GuidedQuestionOption. A question without text is refused as a whole, while a bad option costs
 * only itself.
 */
#include "features/chat/domain/agent_interaction/guided_question_item.h"

#include "features/chat/domain/agent_tasks/chat_agent_json_values.h"

namespace tovan {

using chat_agent_json::text;

std::optional<GuidedQuestionItem> GuidedQuestionItem::fromJson(const JsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const JsonObject& json = value.toObject();
  GuidedQuestionItem item{.header = text(json.value(QLatin1StringView("header"))),
                          .question = text(json.value(QLatin1StringView("question"))),
                          .multiSelect = json.value(QLatin1StringView("multi_select")).isTrue()};
  if (item.question.isEmpty()) return std::nullopt;
  for (const JsonValue& element : json.value(QLatin1StringView("options")).toArray()) {
    if (std::optional<GuidedQuestionOption> option = GuidedQuestionOption::fromJson(element)) {
      // Dropped options leave no gap, so positions can differ from the JSON array: the third
      // element becomes the second option when the second has no label.
      item.options.append(*option);
    }
  }
  return item;
}

JsonObject GuidedQuestionItem::toJson() const {
  JsonObject json;
  // Only the header is optional in the output; the options array and the flag are written even
  // when empty or false.
  if (!header.isEmpty()) json.insert(QStringLiteral("header"), header);
  json.insert(QStringLiteral("question"), question);
  JsonArray optionList;
  for (const GuidedQuestionOption& option : options) optionList.append(option.toJson());
  json.insert(QStringLiteral("options"), optionList);
  json.insert(QStringLiteral("multi_select"), multiSelect);
  return json;
}

}  // namespace tovan
