#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "features/dev_debug/model/dev_debug_settings.h"

namespace tovan {

class CredentialStore;
class PreferenceStore;

// The developer settings in the key-value store, under keys beginning "dev_debug.". Changing the server
// clears every other key and the stored login's token, so that no data of one server shows against another.
class PreferencesDevDebugSettingsStore {
 public:
  // Over the process-wide key-value and credential stores.
  static QCoro::Task<std::unique_ptr<PreferencesDevDebugSettingsStore>> create();

  PreferencesDevDebugSettingsStore(PreferenceStore* store, CredentialStore* credentials);

  DevDebugSettings read() const;

  // Each returns whether the stored value changed; a change first clears the local data of the server.
  QCoro::Task<bool> saveBaseUrlOverride(std::optional<QString> baseUrl);
  QCoro::Task<bool> saveWebSocketPortOverride(std::optional<QString> port);
  // Throws std::invalid_argument("Invalid custom endpoint") unless the address is valid and the port in
  // 1 to 65535; nothing is written then.
  QCoro::Task<void> saveCustomEndpoint(QString baseUrl, int port);
  // The five switches, in the order HTTP, parsed, websocket, presence, chat send.
  QCoro::Task<void> saveLogSettings(DevDebugSettings settings);
  QCoro::Task<void> saveHttpLogEnabled(bool enabled);
  QCoro::Task<void> saveParsedLogEnabled(bool enabled);
  QCoro::Task<void> saveWebSocketLogEnabled(bool enabled);
  QCoro::Task<void> saveWebSocketPresenceLogEnabled(bool enabled);
  QCoro::Task<void> saveChatSendLogEnabled(bool enabled);

  static QString baseUrlKey() { return QStringLiteral("dev_debug.base_url"); }
  static QString webSocketPortKey() { return QStringLiteral("dev_debug.websocket_port"); }
  static QString customBaseUrlKey() { return QStringLiteral("dev_debug.custom_base_url"); }
  static QString customWebSocketPortKey() { return QStringLiteral("dev_debug.custom_websocket_port"); }
  static QString httpLogKey() { return QStringLiteral("dev_debug.http_log_enabled"); }
  static QString parsedLogKey() { return QStringLiteral("dev_debug.parsed_log_enabled"); }
  static QString webSocketLogKey() { return QStringLiteral("dev_debug.websocket_log_enabled"); }
  static QString webSocketPresenceLogKey() { return QStringLiteral("dev_debug.websocket_presence_log_enabled"); }
  static QString chatSendLogKey() { return QStringLiteral("dev_debug.chat_send_log_enabled"); }

 private:
  static std::optional<QString> sanitizeBaseUrl(const std::optional<QString>& text);
  static std::optional<int> sanitizeWebSocketPort(const std::optional<QString>& text);
  static QCoro::Task<void> clearLocalAppDataExceptDevDebug(QPointer<PreferenceStore> store,
                                                           CredentialStore* credentials);
  static QCoro::Task<void> writeFlag(QPointer<PreferenceStore> store, QString key, bool enabled);

  QPointer<PreferenceStore> m_store;
  CredentialStore* m_credentials;
};

}  // namespace tovan
