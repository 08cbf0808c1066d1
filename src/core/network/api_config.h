#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/network/api_environment.h"
#include "core/network/payload_protection_config.h"

namespace tovan {

// The server a client talks to: the HTTP base address and the payload protection key chosen for it.
// Made only by resolve(); a client keeps the configuration it was built with.
class ApiConfig {
 public:
  // Base address precedence: the override, the build-time address, the developer override, production.
  static ApiConfig resolve(std::optional<QString> baseUrlOverride = std::nullopt);

  // The realtime websocket address ("/api/v1/ws", ws or wss) for the resolved server. Throws
  // FormatException when the base address does not parse.
  static QUrl resolveWebSocketUri(std::optional<QString> baseUrlOverride = std::nullopt,
                                  std::optional<int> webSocketPortOverride = std::nullopt);

  // The websocket port of the first environment whose base address equals this one (both normalised).
  static std::optional<int> webSocketPortForBaseUrl(const QString& baseUrl);

  // A port from 1 to 65535 written as a decimal integer (surrounding blanks allowed), else none.
  static std::optional<int> parseWebSocketPort(const QString& text);

  // The environment table, four rows in their fixed order.
  static QList<ApiEnvironment> environments();

  QString baseUrl() const { return m_baseUrl; }
  PayloadProtectionConfig protection() const { return m_protection; }

 private:
  ApiConfig(QString baseUrl, PayloadProtectionConfig protection)
      : m_baseUrl(std::move(baseUrl)), m_protection(std::move(protection)) {}

  static std::optional<QString> nonEmpty(const std::optional<QString>& text);
  static QString normalizeBaseUrl(const QString& text);
  static PayloadProtectionConfig resolveProtection(const QString& baseUrl);
  static std::optional<int> portOrNull(const QUrl& url);

  QString m_baseUrl;
  PayloadProtectionConfig m_protection;
};

}  // namespace tovan
