#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

struct AgentTaskUpdatedEventData;

// The "guided_question" map of a task placeholder after an update (payload null: a write without an event).
// None when the update is neither "guided_question" nor "guided_answered" and the placeholder has no question
// yet. "status" follows the task status given until a "guided_answered" update sets it to "guided_answered"
// with the ids of the answer message.
std::optional<JsonObject> guidedQuestionMetadata(const AgentTaskUpdatedEventData* payload,
                                                 const std::optional<JsonObject>& metadata, const QString& status,
                                                 const QString& taskId);

}  // namespace tovan
