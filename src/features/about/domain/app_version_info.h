#pragma once

#include <QString>

namespace tovan {

// The running application's version and build number, both trimmed.
struct AppVersionInfo {
  QString version;
  QString buildNumber;
};

}  // namespace tovan
