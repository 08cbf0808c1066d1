#pragma once

#include <QString>
#include <optional>

namespace tovan {

// One row of the server environment table.
struct ApiEnvironment {
  QString label;
  // Scheme, host and optional port; no path and no trailing "/".
  QString baseUrl;
  // The realtime websocket port when it is not the HTTP port.
  std::optional<int> webSocketPort;

  friend bool operator==(const ApiEnvironment&, const ApiEnvironment&) = default;
};

}  // namespace tovan
