#pragma once

#include "core/json/json_value.h"
#include "features/agent_public_space/domain/agent_public_space_models.h"

namespace tovan {

// Turns an envelope map ({"code", "message", "data"}) into a record. A code other than 0 throws
// AgentPublicSpaceException with that code and the trimmed message (or "请求失败，请稍后重试。"); an unreadable
// code counts as -1. The data is read leniently: texts trimmed with defaults, integers from integers or
// decimal texts, flags true only for JSON true, lists keep their object elements.
class AgentPublicSpaceMapper {
 public:
  static AgentPublicPage page(const JsonObject& envelope);
  static AgentPublicProfile profile(const JsonObject& envelope);
  static AgentPublication publication(const JsonObject& envelope);
  static AgentPublicAccessResult access(const JsonObject& envelope);

  // The records inside the data.
  static AgentPublicCard card(const JsonObject& json);
  static AgentPublicAction action(const JsonObject& json);

  // The envelope's data object when its code is 0 (empty without data), else the refusal is thrown.
  static JsonObject data(const JsonObject& envelope);
};

}  // namespace tovan
