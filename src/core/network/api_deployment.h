#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/network/api_environment.h"
#include "core/network/payload_protection_config.h"

namespace tovan {

// The deployment settings behind server resolution: the environment table, the production endpoint, the
// build-time base address and the two protection keys. Supplied at build time (CMake cache variables).
struct ApiDeployment {
  // Four rows in this order: production, test server, development server A, development server B.
  QList<ApiEnvironment> environments;
  QString productionBaseUrl;
  QString buildBaseUrl;
  PayloadProtectionConfig productionProtection;
  PayloadProtectionConfig nonProductionProtection;

  static ApiDeployment fromBuild();

  // The settings in effect: the build's, unless replaced (tests replace them; none restores the build's).
  static const ApiDeployment& current();
  static void setCurrent(std::optional<ApiDeployment> deployment);
};

}  // namespace tovan
