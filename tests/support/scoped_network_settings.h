#pragma once

#include <QStringList>
#include <optional>

#include "core/logging/debug_console.h"
#include "core/network/api_deployment.h"
#include "features/dev_debug/data/dev_debug_runtime_settings.h"

namespace tovan::testing {

// Deployment settings for tests: placeholder environments, no build-time address, no protection keys.
inline ApiDeployment testDeployment() {
  ApiDeployment deployment;
  deployment.productionBaseUrl = QStringLiteral("https://api.prod.test");
  deployment.environments = {
      {QStringLiteral("生产环境"), deployment.productionBaseUrl, std::nullopt},
      {QStringLiteral("测试环境"), QStringLiteral("http://10.0.0.5:8080"), 8081},
      {QStringLiteral("开发环境 1"), QStringLiteral("http://10.0.0.6:9000"), 9001},
      {QStringLiteral("开发环境 2"), QStringLiteral("http://10.0.0.7:9100"), 9101},
  };
  return deployment;
}

// Installs deployment settings for the scope of a test.
class ScopedApiDeployment {
 public:
  explicit ScopedApiDeployment(ApiDeployment deployment = testDeployment()) {
    ApiDeployment::setCurrent(std::move(deployment));
  }
  ~ScopedApiDeployment() { ApiDeployment::setCurrent(std::nullopt); }
  ScopedApiDeployment(const ScopedApiDeployment&) = delete;
  ScopedApiDeployment& operator=(const ScopedApiDeployment&) = delete;
};

// Installs developer runtime settings for the scope of a test; the defaults come back afterwards.
class ScopedDevDebugSettings {
 public:
  explicit ScopedDevDebugSettings(DevDebugSettings settings) { DevDebugRuntimeSettings::setSettings(settings); }
  ~ScopedDevDebugSettings() { DevDebugRuntimeSettings::setSettings({}); }
  ScopedDevDebugSettings(const ScopedDevDebugSettings&) = delete;
  ScopedDevDebugSettings& operator=(const ScopedDevDebugSettings&) = delete;
};

// Collects what the developer console prints during the scope of a test.
class ScopedConsoleCapture {
 public:
  ScopedConsoleCapture() {
    setDebugConsoleSink([this](const QString& line) { lines.append(line); });
  }
  ~ScopedConsoleCapture() { setDebugConsoleSink({}); }
  ScopedConsoleCapture(const ScopedConsoleCapture&) = delete;
  ScopedConsoleCapture& operator=(const ScopedConsoleCapture&) = delete;

  QStringList lines;
};

}  // namespace tovan::testing
