#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// The agent working on a task, as carried by "agent_task.updated".
struct AgentTaskEventAgent {
  std::optional<QString> id;
  std::optional<QString> connectionId;
  std::optional<QString> displayName;
  std::optional<QString> remark;
  std::optional<QString> source;
  QString avatarUrl;

  // Every key a text or null (TypeError otherwise); a missing avatar URL reads as "".
  static AgentTaskEventAgent fromJson(const JsonObject& json);

  friend bool operator==(const AgentTaskEventAgent&, const AgentTaskEventAgent&) = default;
};

}  // namespace tovan
