#pragma once

#include <QString>

namespace tovan {

// "在线" or "离线", prefixed with "公开-" when the agent is published.
QString agentProfileStatusLabel(bool isOnline, bool isPublished);

}  // namespace tovan
