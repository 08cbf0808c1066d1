/*
 * Converts one approval choice between its JSON map and the typed record. Reading rejects an
 * unusable entry as a whole, so a choice that was read can be written and read back as an equal
 * one.
 */
#include "features/chat/domain/agent_interaction/tool_approval_option.h"

#include "features/chat/domain/agent_tasks/chat_agent_json_values.h"

namespace tovan {

using chat_agent_json::text;

std::optional<ToolApprovalOption> ToolApprovalOption::fromJson(const JsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const JsonObject& json = value.toObject();
  ToolApprovalOption option{.label = text(json.value(QLatin1StringView("label"))),
                            .decision = text(json.value(QLatin1StringView("decision"))),
                            .description = text(json.value(QLatin1StringView("description")))};
  // Tested after trimming, so a label of two spaces counts as missing, while the number 3 passes
  // as "3".
  if (option.label.isEmpty() || option.decision.isEmpty()) return std::nullopt;
  return option;
}

JsonObject ToolApprovalOption::toJson() const {
  JsonObject json{{QStringLiteral("label"), label}, {QStringLiteral("decision"), decision}};
  if (!description.isEmpty()) json.insert(QStringLiteral("description"), description);
  return json;
}

}  // namespace tovan
