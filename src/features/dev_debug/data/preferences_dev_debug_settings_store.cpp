/*
 * Reads and writes the developer settings one key at a time in the preference store, and wipes all
 * other keys when the address or port override changes. The store is watched through a QPointer,
 * so require turns a destroyed store into an exception at the next access, and requireWritten does
 * the same for a failed write. Steps run strictly in sequence without rollback: an exception ends
 * the save and keeps what was written before it.
 */
#include "features/dev_debug/data/preferences_dev_debug_settings_store.h"

#include <QDebug>
#include <stdexcept>

#include "core/logging/log_categories.h"
#include "core/storage/credential_keys.h"
#include "core/storage/credential_store.h"
#include "core/storage/preference_store.h"

namespace tovan {
namespace {

// The wipe spares keys by this beginning alone, so a new developer key named without it would be
// lost on a server change.
const QString kDevDebugPrefix = QStringLiteral("dev_debug.");

// The store can be destroyed during any suspension, so callers fetch the reference again after a
// co_await instead of keeping it.
PreferenceStore& require(const QPointer<PreferenceStore>& store) {
  if (!store) throw std::runtime_error("The preference store is closed");
  return *store;
}

void requireWritten(bool written, const QString& key) {
  if (!written) throw std::runtime_error("Could not write " + key.toStdString());
}

}  // namespace

QCoro::Task<std::unique_ptr<PreferencesDevDebugSettingsStore>> PreferencesDevDebugSettingsStore::create() {
  PreferenceStore* store = co_await PreferenceStore::open();
  co_return std::make_unique<PreferencesDevDebugSettingsStore>(store, &defaultCredentialStore());
}

PreferencesDevDebugSettingsStore::PreferencesDevDebugSettingsStore(PreferenceStore* store, CredentialStore* credentials)
    : m_store(store), m_credentials(credentials) {}

// Missing and blank text both give none. Exactly one trailing slash goes: " host/ " becomes
// "host", but "host//" becomes "host/".
std::optional<QString> PreferencesDevDebugSettingsStore::sanitizeBaseUrl(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString value = text->trimmed();
  if (value.isEmpty()) return std::nullopt;
  if (value.endsWith(QLatin1Char('/'))) value.chop(1);
  return value;
}

// " 8080 " gives 8080; "", "abc", "0" and "65536" all give none, so unusable text removes the
// override just as an empty field does.
std::optional<int> PreferencesDevDebugSettingsStore::sanitizeWebSocketPort(const std::optional<QString>& text) {
  const QString value = text.value_or(QString()).trimmed();
  if (value.isEmpty()) return std::nullopt;
  bool ok = false;
  const int port = value.toInt(&ok);
  if (!ok || port < 1 || port > 65535) return std::nullopt;
  return port;
}

DevDebugSettings PreferencesDevDebugSettingsStore::read() const {
  const PreferenceStore& store = require(m_store);
  // Narrows the stored 64-bit number without a range check; the save methods of this class write
  // only 1 to 65535.
  const auto port = [&](const QString& key) -> std::optional<int> {
    const auto value = store.getInt(key);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
  };
  DevDebugSettings settings;
  settings.baseUrlOverride = sanitizeBaseUrl(store.getString(baseUrlKey()));
  settings.webSocketPortOverride = port(webSocketPortKey());
  settings.customBaseUrl = sanitizeBaseUrl(store.getString(customBaseUrlKey()));
  settings.customWebSocketPort = port(customWebSocketPortKey());
  // A switch that was never written reads as off.
  settings.httpLogEnabled = store.getBool(httpLogKey()).value_or(false);
  settings.parsedLogEnabled = store.getBool(parsedLogKey()).value_or(false);
  settings.webSocketLogEnabled = store.getBool(webSocketLogKey()).value_or(false);
  settings.webSocketPresenceLogEnabled = store.getBool(webSocketPresenceLogKey()).value_or(false);
  settings.chatSendLogEnabled = store.getBool(chatSendLogKey()).value_or(false);
  return settings;
}

// Static and given its own copies, so the running wipe does not depend on the settings object
// staying alive.
QCoro::Task<void> PreferencesDevDebugSettingsStore::clearLocalAppDataExceptDevDebug(QPointer<PreferenceStore> store,
                                                                                    CredentialStore* credentials) {
  // The list is taken before the first removal, so removing keys cannot disturb the loop.
  const QStringList keys = require(store).keys();
  for (const QString& key : keys) {
    if (key.startsWith(kDevDebugPrefix)) continue;
    // A failed removal throws before the caller has written the new override. The old one is still
    // stored, so the next save sees a difference again and repeats the wipe.
    requireWritten(co_await require(store).remove(key), key);
  }
  // The stored login's token lives outside the key-value store; it belongs to the old server too.
  if (credentials) {
    // Only a CredentialStoreException is logged and passed over, letting the server change go on;
    // other exceptions reach the caller.
    try {
      co_await credentials->remove(authAccessTokenCredentialKey());
    } catch (const CredentialStoreException& error) {
      qCWarning(lcDevDebug).noquote() << "The stored access token could not be removed:" << error.what();
    }
  }
}

QCoro::Task<bool> PreferencesDevDebugSettingsStore::saveBaseUrlOverride(std::optional<QString> baseUrl) {
  // Copied into the coroutine before the first suspension, so that nothing after a co_await reads
  // a member of an object that may be gone.
  QPointer<PreferenceStore> store = m_store;
  CredentialStore* credentials = m_credentials;
  const std::optional<QString> value = sanitizeBaseUrl(baseUrl);
  // Both sides are normalized, so a stored "host/" equals a new "host" and nothing is wiped. An
  // empty new value equals a missing key in the same way.
  if (value == sanitizeBaseUrl(require(store).getString(baseUrlKey()))) co_return false;
  // The wipe comes before the write: were it the other way round, a failed wipe would leave the
  // new server stored and the old data in place, and a retry would find no change.
  co_await clearLocalAppDataExceptDevDebug(store, credentials);
  if (value) {
    requireWritten(co_await require(store).setString(baseUrlKey(), *value), baseUrlKey());
  } else {
    requireWritten(co_await require(store).remove(baseUrlKey()), baseUrlKey());
  }
  co_return true;
}

QCoro::Task<bool> PreferencesDevDebugSettingsStore::saveWebSocketPortOverride(std::optional<QString> port) {
  QPointer<PreferenceStore> store = m_store;
  CredentialStore* credentials = m_credentials;
  const std::optional<int> value = sanitizeWebSocketPort(port);
  const std::optional<qint64> stored = require(store).getInt(webSocketPortKey());
  // Compared in 64 bits, so a stored number too large for int cannot be cut down to a false match.
  const std::optional<qint64> wanted = value ? std::optional<qint64>(*value) : std::nullopt;
  if (wanted == stored) co_return false;
  co_await clearLocalAppDataExceptDevDebug(store, credentials);
  if (value) {
    requireWritten(co_await require(store).setInt(webSocketPortKey(), *value), webSocketPortKey());
  } else {
    requireWritten(co_await require(store).remove(webSocketPortKey()), webSocketPortKey());
  }
  co_return true;
}

QCoro::Task<void> PreferencesDevDebugSettingsStore::saveCustomEndpoint(QString baseUrl, int port) {
  QPointer<PreferenceStore> store = m_store;
  const std::optional<QString> value = sanitizeBaseUrl(baseUrl);
  // All checks come before the first write, so a bad port cannot leave a new address stored beside
  // it.
  if (!value || !isValidDevDebugBaseUrl(*value) || port < 1 || port > 65535) {
    throw std::invalid_argument("Invalid custom endpoint");
  }
  requireWritten(co_await require(store).setString(customBaseUrlKey(), *value), customBaseUrlKey());
  requireWritten(co_await require(store).setInt(customWebSocketPortKey(), port), customWebSocketPortKey());
}

// The key is taken by value because callers pass a temporary and return the task at once; a
// reference would dangle after the first suspension.
QCoro::Task<void> PreferencesDevDebugSettingsStore::writeFlag(QPointer<PreferenceStore> store, QString key,
                                                              bool enabled) {
  requireWritten(co_await require(store).setBool(key, enabled), key);
}

QCoro::Task<void> PreferencesDevDebugSettingsStore::saveLogSettings(DevDebugSettings settings) {
  QPointer<PreferenceStore> store = m_store;
  // Each write is awaited before the next starts, and the first failure skips the switches after
  // it.
  co_await writeFlag(store, httpLogKey(), settings.httpLogEnabled);
  co_await writeFlag(store, parsedLogKey(), settings.parsedLogEnabled);
  co_await writeFlag(store, webSocketLogKey(), settings.webSocketLogEnabled);
  co_await writeFlag(store, webSocketPresenceLogKey(), settings.webSocketPresenceLogEnabled);
  co_await writeFlag(store, chatSendLogKey(), settings.chatSendLogEnabled);
}

QCoro::Task<void> PreferencesDevDebugSettingsStore::saveHttpLogEnabled(bool enabled) {
  return writeFlag(m_store, httpLogKey(), enabled);
}

QCoro::Task<void> PreferencesDevDebugSettingsStore::saveParsedLogEnabled(bool enabled) {
  return writeFlag(m_store, parsedLogKey(), enabled);
}

QCoro::Task<void> PreferencesDevDebugSettingsStore::saveWebSocketLogEnabled(bool enabled) {
  return writeFlag(m_store, webSocketLogKey(), enabled);
}

QCoro::Task<void> PreferencesDevDebugSettingsStore::saveWebSocketPresenceLogEnabled(bool enabled) {
  return writeFlag(m_store, webSocketPresenceLogKey(), enabled);
}

QCoro::Task<void> PreferencesDevDebugSettingsStore::saveChatSendLogEnabled(bool enabled) {
  return writeFlag(m_store, chatSendLogKey(), enabled);
}

}  // namespace tovan
