/*
 * Keeps the login in two places: a JSON record with a blank token in the preference store, and the
 * access token in the credential store. Reading joins the two, saving writes the token before the
 * record, and clearing removes the record before the token. A pending flag in the preferences
 * marks a token that still has to be removed; read retries that when it finds no record. Without a
 * working credential store no login is kept for the next run.
 */
#include "features/auth/data/preferences_auth_local_store.h"

#include <QDebug>
#include <QJsonDocument>

#include "core/json/json_text.h"

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "core/logging/log_categories.h"
#include "core/storage/credential_keys.h"
#include "core/storage/credential_store.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"

namespace tovan {
namespace {

// A QPointer turns null when its object is destroyed, which can happen while a coroutine is
// suspended. The store is therefore checked anew at each use.
PreferenceStore& require(const QPointer<PreferenceStore>& store) {
  if (!store) throw std::runtime_error("The preference store is closed");
  return *store;
}

// Empty for text that is no JSON object and for a record with bad fields; only the second is
// logged. The caller treats both as unusable.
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

QCoro::Task<std::shared_ptr<PreferencesAuthLocalStore>> PreferencesAuthLocalStore::create(
    CredentialStore* credentials) {
  PreferenceStore* store = co_await PreferenceStore::open();
  co_return std::make_shared<PreferencesAuthLocalStore>(store, credentials);
}

PreferencesAuthLocalStore::PreferencesAuthLocalStore(PreferenceStore* store, CredentialStore* credentials)
    : m_store(store), m_credentials(credentials) {}

QCoro::Task<std::optional<PersistedAuthState>> PreferencesAuthLocalStore::read() {
  const std::optional<QString> text = require(m_store).getString(kStorageKey);
  if (!text || text->isEmpty()) {
    // With no record there is no login that needs the token, so a removal left over from an
    // earlier run can be finished here.
    co_await retryPendingTokenRemoval();
    co_return std::nullopt;
  }

  std::optional<PersistedAuthState> state = decode(*text);
  if (!state) {
    // Removed so that the same unreadable text is not met again at the next read.
    co_await removeKey();
    co_return std::nullopt;
  }
  if (!state->token.isEmpty()) {
    // Written in clear by an older version: move the token into the protected entry now.
    try {
      // save receives a copy and blanks the token in that copy only, so the state returned below
      // still has it. The login thus works for this run even if the rewrite fails or save drops
      // the record.
      co_await save(*state);
    } catch (const std::exception& failure) {
      qCWarning(lcAuth).noquote() << "The stored login could not be rewritten:" << failure.what();
    }
    co_return state;
  }
  // The record's token is blank and there is nowhere to fetch it from. The record itself is left
  // in place.
  if (!m_credentials) co_return std::nullopt;
  std::optional<QString> token;
  try {
    token = co_await m_credentials->read(authAccessTokenCredentialKey());
  } catch (const CredentialStoreException& failure) {
    // A locked or absent keyring says nothing about the login: keep it and try again at the next start.
    qCWarning(lcAuth).noquote() << "The access token could not be read from the credential store; signed out for this "
                                   "run, the stored login is kept and read again at the next start:"
                                << failure.what();
    co_return std::nullopt;
  }
  // Here the credential store did answer and has no token, unlike the failure above, so the record
  // can no longer give a login and is dropped.
  if (!token || token->isEmpty()) {
    co_await removeKey();
    co_return std::nullopt;
  }
  state->token = *token;
  co_return state;
}

QCoro::Task<void> PreferencesAuthLocalStore::save(PersistedAuthState state) {
  // Both pointers are copied before the first suspension, so the later steps do not read fields of
  // an object that may have been destroyed meanwhile.
  QPointer<PreferenceStore> store = m_store;
  CredentialStore* credentials = m_credentials;
  bool tokenKept = false;
  if (credentials) {
    try {
      // Comes before the record is written, so a record with a blank token is stored only once the
      // token itself is held.
      co_await credentials->write(authAccessTokenCredentialKey(), state.token);
      tokenKept = true;
    } catch (const CredentialStoreException& failure) {
      qCWarning(lcAuth).noquote() << "The access token could not be kept in the credential store:" << failure.what();
    }
  }
  if (!tokenKept) {
    // The login lasts for this run only; whatever was stored before must not come back either.
    if (credentials) {
      // The failed write may have left an earlier token in place. The flag is set before the
      // record goes, so that a later read without a record removes that token.
      const bool marked = co_await require(store).setBool(kTokenRemovalPendingKey, true);
      if (!marked) qCWarning(lcAuth).noquote() << "The access token removal could not be marked";
    }
    const bool removed = co_await require(store).remove(kStorageKey);
    if (!removed) throw PreferenceWriteException(kStorageKey);
    co_return;
  }
  // The entry was just overwritten: nothing is left to remove.
  if (require(store).containsKey(kTokenRemovalPendingKey)) {
    // A failure is only logged, because read looks at the flag only when no record is stored, and
    // one is written next.
    const bool recorded = co_await require(store).remove(kTokenRemovalPendingKey);
    if (!recorded) qCWarning(lcAuth).noquote() << "The finished access token removal could not be recorded";
  }
  // Blanked and not left out, since reading requires the key. The blank also tells read to fetch
  // the token from the credential store.
  state.token = QString();
  const QString json = QString::fromUtf8(toJsonText(state.toJson()));
  const bool written = co_await require(store).setString(kStorageKey, json);
  if (!written) throw PreferenceWriteException(kStorageKey);
}

QCoro::Task<void> PreferencesAuthLocalStore::clear() {
  QPointer<PreferenceStore> store = m_store;
  CredentialStore* credentials = m_credentials;
  // Marked before the removal so that neither a failure nor a crash in between leaves the token orphaned.
  if (credentials) {
    const bool marked = co_await require(store).setBool(kTokenRemovalPendingKey, true);
    if (!marked) qCWarning(lcAuth).noquote() << "The access token removal could not be marked";
  }
  const bool removed = co_await require(store).remove(kStorageKey);
  // Ends before the protected token is touched, so a record that is still stored keeps its token.
  if (!removed) throw PreferenceWriteException(kStorageKey);
  if (!credentials) co_return;
  co_await removeProtectedToken(store, credentials);
}

QCoro::Task<void> PreferencesAuthLocalStore::retryPendingTokenRemoval() {
  if (!m_credentials || !require(m_store).getBool(kTokenRemovalPendingKey).value_or(false)) co_return;
  co_await removeProtectedToken(m_store, m_credentials);
}

QCoro::Task<void> PreferencesAuthLocalStore::removeProtectedToken(QPointer<PreferenceStore> store,
                                                                  CredentialStore* credentials) {
  try {
    // If this throws, the flag stays set and the removal is tried again by a later read.
    co_await credentials->remove(authAccessTokenCredentialKey());
  } catch (const CredentialStoreException& failure) {
    qCWarning(lcAuth).noquote() << "The stored access token could not be removed; retried at the next start:"
                                << failure.what();
    co_return;
  }
  // The store may have closed during the wait. The token is already gone, so this returns quietly;
  // the flag left behind only causes one more removal attempt.
  if (!store) co_return;
  const bool recorded = co_await store->remove(kTokenRemovalPendingKey);
  if (!recorded) qCWarning(lcAuth).noquote() << "The finished access token removal could not be recorded";
}

QCoro::Task<void> PreferencesAuthLocalStore::removeKey() {
  // A refused removal is only logged, so read can still answer that there is no login.
  const bool removed = co_await require(m_store).remove(kStorageKey);
  if (!removed) qCWarning(lcAuth).noquote() << "The unusable stored login could not be removed";
}

}  // namespace tovan
