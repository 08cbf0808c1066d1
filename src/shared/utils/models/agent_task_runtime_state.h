#pragma once

namespace tovan {

// The home's marker, kept per conversation id, that an agent task update arrived for it.
struct AgentTaskRuntimeState {};

}  // namespace tovan
