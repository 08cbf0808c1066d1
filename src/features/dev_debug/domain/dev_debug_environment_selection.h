#pragma once

#include <QString>
#include <optional>

#include "core/network/api_environment.h"

namespace tovan {

// The server chosen on the developer page: one value per row of the environment table, in table order, then
// a custom endpoint.
enum class DevDebugEnvironmentSelection { production, testServer, devServerA, devServerB, custom };

// The first table row whose base address equals this one (both trimmed, one trailing "/" dropped), else custom.
DevDebugEnvironmentSelection devDebugSelectionForBaseUrl(const QString& baseUrl);

// The table row of a selection; none for custom.
std::optional<ApiEnvironment> devDebugEnvironmentOf(DevDebugEnvironmentSelection selection);

// The table row of a selection. Throws std::logic_error for custom, which has no fixed row.
ApiEnvironment devDebugFixedEnvironmentOf(DevDebugEnvironmentSelection selection);

}  // namespace tovan
