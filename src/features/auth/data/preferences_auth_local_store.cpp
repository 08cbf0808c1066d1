#include "features/auth/data/preferences_auth_local_store.h"

#include <QDebug>
#include <QJsonDocument>

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "core/logging/log_categories.h"
#include "core/storage/credential_keys.h"
#include "core/storage/credential_store.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"

namespace tovan {
namespace {

PreferenceStore& require(const QPointer<PreferenceStore>& store) {
  if (!store) throw std::runtime_error("The preference store is closed");
  return *store;
}

std::optional<PersistedAuthState> decode(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  try {
    return PersistedAuthState::fromJson(document.object());
  } catch (const TypeError& failure) {
    qCWarning(lcAuth).noquote() << "The stored login does not read:" << failure.what();
  } catch (const FormatException& failure) {
    qCWarning(lcAuth).noquote() << "The stored login does not read:" << failure.what();
  }
  return std::nullopt;
}

}  // namespace

QCoro::Task<std::shared_ptr<PreferencesAuthLocalStore>> PreferencesAuthLocalStore::create() {
  PreferenceStore* store = co_await PreferenceStore::open();
  co_return std::make_shared<PreferencesAuthLocalStore>(store, &defaultCredentialStore());
}

PreferencesAuthLocalStore::PreferencesAuthLocalStore(PreferenceStore* store, CredentialStore* credentials)
    : m_store(store), m_credentials(credentials) {}

QCoro::Task<std::optional<PersistedAuthState>> PreferencesAuthLocalStore::read() {
  const std::optional<QString> text = require(m_store).getString(kStorageKey);
  if (!text || text->isEmpty()) co_return std::nullopt;

  std::optional<PersistedAuthState> state = decode(*text);
  if (!state) {
    co_await removeKey();
    co_return std::nullopt;
  }
  if (!state->token.isEmpty()) {
    // Written in clear by an older version: move the token into the protected entry now.
    try {
      co_await save(*state);
    } catch (const std::exception& failure) {
      qCWarning(lcAuth).noquote() << "The stored login could not be rewritten:" << failure.what();
    }
    co_return state;
  }
  const std::optional<QString> token = co_await readProtectedToken();
  if (!token || token->isEmpty()) {
    co_await removeKey();
    co_return std::nullopt;
  }
  state->token = *token;
  co_return state;
}

QCoro::Task<void> PreferencesAuthLocalStore::save(PersistedAuthState state) {
  QPointer<PreferenceStore> store = m_store;
  bool tokenKept = false;
  if (m_credentials) {
    try {
      co_await m_credentials->write(authAccessTokenCredentialKey(), state.token);
      tokenKept = true;
    } catch (const CredentialStoreException& failure) {
      qCWarning(lcAuth).noquote() << "The access token could not be kept in the credential store:" << failure.what();
    }
  }
  if (!tokenKept) {
    // The login lasts for this run only; whatever was stored before must not come back either.
    if (!co_await require(store).remove(kStorageKey)) throw PreferenceWriteException(kStorageKey);
    co_return;
  }
  state.token = QString();
  const QString json = QString::fromUtf8(QJsonDocument(state.toJson()).toJson(QJsonDocument::Compact));
  if (!co_await require(store).setString(kStorageKey, json)) throw PreferenceWriteException(kStorageKey);
}

QCoro::Task<void> PreferencesAuthLocalStore::clear() {
  QPointer<PreferenceStore> store = m_store;
  CredentialStore* credentials = m_credentials;
  if (!co_await require(store).remove(kStorageKey)) throw PreferenceWriteException(kStorageKey);
  if (!credentials) co_return;
  try {
    co_await credentials->remove(authAccessTokenCredentialKey());
  } catch (const CredentialStoreException& failure) {
    qCWarning(lcAuth).noquote() << "The stored access token could not be removed:" << failure.what();
  }
}

QCoro::Task<std::optional<QString>> PreferencesAuthLocalStore::readProtectedToken() {
  if (!m_credentials) co_return std::nullopt;
  try {
    co_return co_await m_credentials->read(authAccessTokenCredentialKey());
  } catch (const CredentialStoreException& failure) {
    qCWarning(lcAuth).noquote() << "The access token could not be read from the credential store:" << failure.what();
  }
  co_return std::nullopt;
}

QCoro::Task<void> PreferencesAuthLocalStore::removeKey() {
  if (!co_await require(m_store).remove(kStorageKey)) {
    qCWarning(lcAuth).noquote() << "The unusable stored login could not be removed";
  }
}

}  // namespace tovan
