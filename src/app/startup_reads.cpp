#include "app/startup_reads.h"

#include <qcoro/qcorofuture.h>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

#include "core/async/detached.h"
#include "core/async/event_loop.h"
#include "core/logging/log_categories.h"
#include "core/storage/credential_keys.h"
#include "core/storage/preference_store.h"
#include "features/auth/data/persisted_auth_state.h"
#include "features/auth/data/preferences_auth_local_store.h"
#include "features/chat/data/store/preferences_chat_local_store.h"
#include "features/display_settings/data/preferences_display_preferences_store.h"

namespace tovan {
namespace {

QCoro::Task<void> readSavedList(std::shared_ptr<SavedListRead> read) {
  std::optional<FriendDmSnapshot> list;
  try {
    QCoro::Task<std::optional<FriendDmSnapshot>> reading = PreferencesChatLocalStore::readSavedList(read->userId);
    list = co_await std::move(reading);
  } catch (const std::exception& failure) {
    qCWarning(lcApp).noquote() << "The saved conversation list could not be read:" << failure.what();
  }
  read->result.complete(std::move(list));
}

// Straight from the file on a worker, while the process-wide store is still being opened.
QCoro::Task<void> awaitSavedListRead(std::shared_ptr<SavedListRead> read,
                                     QFuture<std::optional<FriendDmSnapshot>> reading) {
  std::optional<FriendDmSnapshot> list = co_await reading;
  read->result.complete(std::move(list));
}

QCoro::Task<void> readCredential(QString key, OneShot<std::optional<QString>> result) {
  try {
    QCoro::Task<std::optional<QString>> reading = defaultCredentialStore().read(key);
    std::optional<QString> secret = co_await std::move(reading);
    result.complete(std::move(secret));
  } catch (...) {
    result.fail(std::current_exception());
  }
}

}  // namespace

std::shared_ptr<SavedListRead> SavedListRead::start(QString userId) {
  auto read = std::make_shared<SavedListRead>();
  read->userId = std::move(userId);
  // Once the store is open it may hold writes not yet on disk: the read goes through it.
  if (PreferenceStore::openedInstance()) {
    runDetached(readSavedList(read), QStringLiteral("Reading the saved conversation list failed"));
  } else {
    runDetached(awaitSavedListRead(read, QtConcurrent::run(&PreferencesChatLocalStore::readListFromFile,
                                                           PreferenceStore::defaultFilePath(), read->userId)),
                QStringLiteral("Reading the saved conversation list failed"));
  }
  return read;
}

std::shared_ptr<SavedListRead> SavedListRead::awaiting(QString userId,
                                                       QFuture<std::optional<FriendDmSnapshot>> reading) {
  auto read = std::make_shared<SavedListRead>();
  read->userId = std::move(userId);
  runDetached(awaitSavedListRead(read, std::move(reading)),
              QStringLiteral("Reading the saved conversation list failed"));
  return read;
}

// ---- StartupCredentialStore ----

QCoro::Task<std::optional<QString>> StartupCredentialStore::read(QString key) {
  m_used = true;
  if (m_begun && m_begun->key == key) {
    const OneShot<std::optional<QString>> begun = std::exchange(m_begun, std::nullopt)->result;
    std::optional<QString> secret = co_await begun.wait();
    co_return secret;
  }
  QCoro::Task<std::optional<QString>> reading = defaultCredentialStore().read(key);
  std::optional<QString> secret = co_await std::move(reading);
  co_return secret;
}

QCoro::Task<void> StartupCredentialStore::write(QString key, QString secret) {
  m_used = true;
  // What the begun read would answer is out of date.
  if (m_begun && m_begun->key == key) m_begun.reset();
  QCoro::Task<void> writing = defaultCredentialStore().write(key, secret);
  co_await std::move(writing);
}

QCoro::Task<void> StartupCredentialStore::remove(QString key) {
  m_used = true;
  if (m_begun && m_begun->key == key) m_begun.reset();
  QCoro::Task<void> removing = defaultCredentialStore().remove(key);
  co_await std::move(removing);
}

void StartupCredentialStore::beginRead(const QString& key) {
  // Too late once the store was used: the answer could be older than what it wrote.
  if (m_used || m_begun) return;
  m_begun = BegunRead{key, {}};
  runDetached(readCredential(key, m_begun->result), QStringLiteral("Reading a credential failed"));
}

// ---- StartupReads ----

StartupReads::StoredLoginHint StartupReads::peekStoredLogin(const QString& filePath,
                                                            KeychainCredentialStore* keychain) {
  StoredLoginHint hint;
  const QString connection = QStringLiteral("tovan-startup-login");
  const std::optional<std::pair<int, QByteArray>> stored =
      PreferenceStore::readStoredBytes(filePath, connection, PreferencesAuthLocalStore::kStorageKey);
  if (stored && stored->first == int(PreferenceStore::ValueType::Text)) {
    try {
      const PersistedAuthState state = PersistedAuthState::fromJson(QJsonDocument::fromJson(stored->second).object());
      hint.userId = state.user.id.trimmed();
      hint.tokenKeptApart = state.token.isEmpty();
      // The keyring's answer is on its way before the interface thread gets to ask for it.
      if (keychain && hint.tokenKeptApart && !hint.userId.isEmpty()) keychain->prefetch(authAccessTokenCredentialKey());
      // So is the saved list: nothing has written to the file yet.
      if (!hint.userId.isEmpty()) {
        hint.savedList = QtConcurrent::run(&PreferencesChatLocalStore::readListFromFile, filePath, hint.userId);
      }
    } catch (const std::exception&) {
      // The root reads it again and removes what does not read.
    }
  }
  // The first screen is built in them, signed in or not.
  hint.displayPreferences = PreferencesDisplayPreferencesStore::readFromFile(filePath, connection);
  QSqlDatabase::database(connection, false).close();
  QSqlDatabase::removeDatabase(connection);
  return hint;
}

StartupReads& StartupReads::instance() {
  static StartupReads reads;
  return reads;
}

void StartupReads::begin() {
  const QString storeFile = PreferenceStore::defaultFilePath();
  // A first start has nothing to load: creating the file waits for the root's first ask.
  if (QFile::exists(storeFile)) PreferenceStore::openInBackground();
  beginReading(storeFile);
}

void StartupReads::beginReading(const QString& storeFile) {
  if (m_begun) return;
  m_begun = true;
  // No file, no login: nothing to read ahead.
  if (!QFile::exists(storeFile)) return;
  m_peeked.emplace();
  runDetached(beginForStoredLogin(this, storeFile), QStringLiteral("Reading ahead of the stored login failed"));
}

QCoro::Task<void> StartupReads::beginForStoredLogin(StartupReads* reads, QString storeFile) {
  QFuture<StoredLoginHint> peeking =
      QtConcurrent::run(&StartupReads::peekStoredLogin, storeFile, defaultKeychainCredentialStore());
  // The peek is taken on a later turn even when the worker is already done, never inside beginReading.
  co_await nextEventLoopTurn();
  StoredLoginHint hint;
  try {
    hint = co_await peeking;
  } catch (...) {
    // Nothing read ahead: the root reads the store itself.
  }
  reads->takePeek(hint);
  if (reads->m_peeked) std::exchange(reads->m_peeked, std::nullopt)->complete(true);
}

void StartupReads::takePeek(const StoredLoginHint& hint) {
  m_displayPreferences = hint.displayPreferences;
  if (hint.userId.isEmpty()) return;
  m_storedLoginUserId = hint.userId;
  if (hint.tokenKeptApart) m_credentials.beginRead(authAccessTokenCredentialKey());
  if (m_listAsked) return;
  m_savedList = hint.savedList.isValid() ? SavedListRead::awaiting(hint.userId, hint.savedList)
                                         : SavedListRead::start(hint.userId);
}

QCoro::Task<void> StartupReads::untilPeeked() {
  if (!m_peeked) co_return;
  // The wait holds only the result: reads that go abandon it.
  QCoro::Task<bool> peeked = m_peeked->wait();
  try {
    co_await std::move(peeked);
  } catch (const OneShotAbandoned&) {
  }
}

std::shared_ptr<SavedListRead> StartupReads::takeSavedList(const QString& userId) {
  m_listAsked = true;
  std::shared_ptr<SavedListRead> read = std::exchange(m_savedList, nullptr);
  return read && read->userId == userId ? read : nullptr;
}

void StartupReads::dropUnused() {
  m_listAsked = true;
  m_savedList.reset();
  m_credentials.dropBegunRead();
}

}  // namespace tovan
