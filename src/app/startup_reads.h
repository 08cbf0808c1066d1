#pragma once

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "core/storage/credential_store.h"
#include "features/chat/model/friend_dm_snapshot.h"
#include "features/display_settings/domain/display_preferences.h"

namespace tovan {

// The saved conversation list of one user, read from the chat store once.
struct SavedListRead {
  QString userId;
  OneShot<std::optional<FriendDmSnapshot>> result;

  // Starts the read: straight from the file on a worker while the process-wide store is being opened, else
  // through the store. A failure is logged and reads as none.
  static std::shared_ptr<SavedListRead> start(QString userId);
  // The read already under way on a worker.
  static std::shared_ptr<SavedListRead> awaiting(QString userId, QFuture<std::optional<FriendDmSnapshot>> reading);
};

// The credential store the root reads the stored login through: a read begun by StartupReads answers the first
// read of its key; everything else goes to the process-wide credential store.
class StartupCredentialStore final : public CredentialStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString secret) override;
  QCoro::Task<void> remove(QString key) override;

  // Starts reading the key now; a later read of it awaits this one.
  void beginRead(const QString& key);
  // Whether a begun read is still waiting for its first reader.
  bool hasBegunRead() const { return m_begun.has_value(); }
  void dropBegunRead() { m_begun.reset(); }

 private:
  struct BegunRead {
    QString key;
    OneShot<std::optional<QString>> result;
  };
  std::optional<BegunRead> m_begun;
  bool m_used = false;
};

// What a start reads before the root gets to it, begun in main() once the application object exists: the key-value
// store is opened on a worker while its file is peeked at on another for the display preferences and the stored
// login; when it holds a login, the login's token is read from the credential store and its user's saved
// conversation list from the chat store, while the window and the splash are built. The login is only looked at
// here: reading, checking and restoring it stays with the root.
class StartupReads {
 public:
  // The process-wide reads, begun by main().
  static StartupReads& instance();

  // Opens the process-wide key-value store on a worker and reads ahead of the login stored in its file.
  void begin();
  // Reads ahead of the login stored in the given key-value store file, once.
  void beginReading(const QString& storeFile);

  StartupCredentialStore* credentials() { return &m_credentials; }
  // The display preferences found in the store file ahead of the root, for its first screen until the store is open;
  // none until then, or when the file did not read.
  const std::optional<DisplayPreferences>& displayPreferences() const { return m_displayPreferences; }
  // The user of the login found in the store file ahead of the root; empty until then or when none.
  const QString& storedLoginUserId() const { return m_storedLoginUserId; }
  // The list read begun for this user, once; none when no read was begun for them.
  std::shared_ptr<SavedListRead> takeSavedList(const QString& userId);
  // Lets go of what the root did not take (the stored login was not restored).
  void dropUnused();
  // Answers once the file's peek is in, and so whether a stored login's reads were begun; at once when no peek was
  // begun or it is in.
  QCoro::Task<void> untilPeeked();

 private:
  // The stored login as far as the start needs it ahead of the root: whose it is and whether its token is in the
  // credential store; and the display preferences stored beside it.
  struct StoredLoginHint {
    QString userId;
    bool tokenKeptApart = false;
    // The user's saved list, read straight from the file from the worker on.
    QFuture<std::optional<FriendDmSnapshot>> savedList;
    std::optional<DisplayPreferences> displayPreferences;
  };
  // Runs on a worker, beside the store's own opening, through a connection of its own. With the keyring given, a
  // token kept there is prefetched from the worker at once.
  static StoredLoginHint peekStoredLogin(const QString& filePath, KeychainCredentialStore* keychain);
  static QCoro::Task<void> beginForStoredLogin(StartupReads* reads, QString storeFile);
  void takePeek(const StoredLoginHint& hint);

  bool m_begun = false;
  bool m_listAsked = false;
  std::optional<OneShot<bool>> m_peeked;
  StartupCredentialStore m_credentials;
  std::optional<DisplayPreferences> m_displayPreferences;
  QString m_storedLoginUserId;
  std::shared_ptr<SavedListRead> m_savedList;
};

}  // namespace tovan
