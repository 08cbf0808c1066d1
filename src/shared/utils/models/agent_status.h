#pragma once

namespace tovan {

// Status of an agent contact, in index order.
enum class AgentStatus { available, working, failed };

}  // namespace tovan
