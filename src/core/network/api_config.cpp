/*
 * Picks the server address and derives from it the protection key and the websocket address.
 * Addresses are compared only after trimming and dropping a final "/", so both spellings of a
 * server find the same key and port. The websocket path runs resolve() again rather than choosing
 * by itself, which keeps it on the same server as the HTTP calls. The settings are read anew at
 * each call, so a configuration already made does not follow later changes.
 */
#include "core/network/api_config.h"

#include <QRegularExpression>

#include "core/errors/format_exception.h"
#include "core/network/api_deployment.h"
#include "core/network/network_developer_options.h"

namespace tovan {

std::optional<QString> ApiConfig::nonEmpty(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

QString ApiConfig::normalizeBaseUrl(const QString& text) {
  QString normalized = text.trimmed();
  if (normalized.endsWith(QLatin1Char('/'))) normalized.chop(1);
  return normalized;
}

std::optional<int> ApiConfig::portOrNull(const QUrl& url) {
  const int port = url.port();
  if (port < 0) return std::nullopt;
  return port;
}

ApiConfig ApiConfig::resolve(std::optional<QString> baseUrlOverride) {
  const ApiDeployment& deployment = ApiDeployment::current();
  std::optional<QString> chosen = nonEmpty(baseUrlOverride);
  if (!chosen) chosen = nonEmpty(deployment.buildBaseUrl);
  if (!chosen) chosen = nonEmpty(NetworkDeveloperOptions::current().baseUrlOverride);
  const QString baseUrl = normalizeBaseUrl(chosen.value_or(deployment.productionBaseUrl));
  return ApiConfig(baseUrl, resolveProtection(baseUrl));
}

PayloadProtectionConfig ApiConfig::resolveProtection(const QString& baseUrl) {
  const ApiDeployment& deployment = ApiDeployment::current();
  const bool production = normalizeBaseUrl(baseUrl) == normalizeBaseUrl(deployment.productionBaseUrl);
  const PayloadProtectionConfig& taken =
      production ? deployment.productionProtection : deployment.nonProductionProtection;
  // A production address without a configured key falls back to the other key. For another address
  // both tests look at the same key, so the result is then empty.
  if (taken.isConfigured()) return taken;
  if (deployment.nonProductionProtection.isConfigured()) return deployment.nonProductionProtection;
  return {};
}

QUrl ApiConfig::resolveWebSocketUri(std::optional<QString> baseUrlOverride, std::optional<int> webSocketPortOverride) {
  const std::optional<QString> override = nonEmpty(baseUrlOverride);
  const std::optional<QString> built = nonEmpty(ApiDeployment::current().buildBaseUrl);
  const NetworkDeveloperOptions developer = NetworkDeveloperOptions::current();

  const QString base = resolve(override).baseUrl();
  QUrl url(base, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) {
    throw FormatException(QStringLiteral("Invalid server base address: ") + base);
  }

  const QString scheme = url.scheme().toLower();
  url.setScheme(scheme == QStringLiteral("https") || scheme == QStringLiteral("wss") ? QStringLiteral("wss")
                                                                                     : QStringLiteral("ws"));

  std::optional<int> port = webSocketPortOverride;
  // The developer port belongs to the developer address: it counts only when that address was the
  // one chosen, never beside an override or a build-time address.
  if (!port && !override && !built && nonEmpty(developer.baseUrlOverride)) port = developer.webSocketPortOverride;
  if (!port) port = webSocketPortForBaseUrl(base);
  if (!port) port = portOrNull(QUrl(base, QUrl::StrictMode));
  url.setPort(port.value_or(-1));
  url.setPath(QStringLiteral("/api/v1/ws"));
  return url;
}

std::optional<int> ApiConfig::webSocketPortForBaseUrl(const QString& baseUrl) {
  const QString normalized = normalizeBaseUrl(baseUrl);
  for (const auto& environment : ApiDeployment::current().environments) {
    if (normalizeBaseUrl(environment.baseUrl) == normalized) return environment.webSocketPort;
  }
  return std::nullopt;
}

std::optional<int> ApiConfig::parseWebSocketPort(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // The pattern admits a sign, so "+8080" gives 8080; "80a" ends here, "0" and "65536" at the
  // range test below.
  static const QRegularExpression kInteger(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
  if (!kInteger.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const qlonglong value = trimmed.toLongLong(&ok);
  if (!ok || value < 1 || value > 65535) return std::nullopt;
  return static_cast<int>(value);
}

QList<ApiEnvironment> ApiConfig::environments() { return ApiDeployment::current().environments; }

}  // namespace tovan
