/*
 * Turns the build's text constants into one settings value and hands it out through current(). The
 * build's value is made once, at the first call, and kept beside an optional replacement that wins
 * while it is set.
 */
#include "core/network/api_deployment.h"

#include "build_config.h"

namespace tovan {
namespace {

// Blank, non-numeric or out-of-range text gives none, so the row has no websocket port of its own
// and ApiConfig uses the port of the base address.
std::optional<int> portSetting(const char* text) {
  bool ok = false;
  const int port = QString::fromLatin1(text).trimmed().toInt(&ok);
  if (!ok || port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::optional<ApiDeployment>& replaced() {
  static std::optional<ApiDeployment> deployment;
  return deployment;
}

}  // namespace

ApiDeployment ApiDeployment::fromBuild() {
  ApiDeployment deployment;
  deployment.productionBaseUrl = QString::fromUtf8(build::kProductionBaseUrl);
  deployment.buildBaseUrl = QString::fromUtf8(build::kBaseUrl);
  deployment.environments = {
      {QStringLiteral("生产环境"), deployment.productionBaseUrl, std::nullopt},
      {QStringLiteral("测试环境"), QString::fromUtf8(build::kTestServerBaseUrl),
       portSetting(build::kTestServerWebSocketPort)},
      {QStringLiteral("开发环境 ") + QString::fromUtf8(build::kDevServerALabelNumber),
       QString::fromUtf8(build::kDevServerABaseUrl), portSetting(build::kDevServerAWebSocketPort)},
      {QStringLiteral("开发环境 ") + QString::fromUtf8(build::kDevServerBLabelNumber),
       QString::fromUtf8(build::kDevServerBBaseUrl), portSetting(build::kDevServerBWebSocketPort)},
  };
  deployment.productionProtection = {QString::fromUtf8(build::kProductionProtectionKeyId),
                                     QString::fromUtf8(build::kProductionProtectionKey)};
  deployment.nonProductionProtection = {QString::fromUtf8(build::kProtectionKeyId),
                                        QString::fromUtf8(build::kProtectionKey)};
  return deployment;
}

const ApiDeployment& ApiDeployment::current() {
  static const ApiDeployment built = fromBuild();
  // While a replacement is set, the returned reference points into it, so it must not be kept
  // across a call of setCurrent().
  const auto& override = replaced();
  return override ? *override : built;
}

void ApiDeployment::setCurrent(std::optional<ApiDeployment> deployment) { replaced() = std::move(deployment); }

}  // namespace tovan
