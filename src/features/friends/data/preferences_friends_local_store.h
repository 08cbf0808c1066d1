#pragma once

#include <QPointer>
#include <memory>

#include "features/friends/data/friends_local_store.h"

namespace tovan {

class PreferenceStore;

// The contacts cache over the key-value preference store: one JSON text per account under keyForUser. A stored
// value that does not read (not JSON, not an object, a snapshot that fails its strict reader) is removed and
// reads as none.
class PreferencesFriendsLocalStore final : public FriendsLocalStore {
 public:
  // Over the process-wide preference store, opened on first use.
  static QCoro::Task<std::shared_ptr<PreferencesFriendsLocalStore>> create();
  // "friends.contacts." + userId + ".snapshot".
  static QString keyForUser(const QString& userId);

  explicit PreferencesFriendsLocalStore(PreferenceStore* store);

  QCoro::Task<std::optional<FriendsContactsSnapshot>> read(QString userId) override;
  QCoro::Task<void> save(FriendsContactsSnapshot snapshot, QString userId) override;
  QCoro::Task<void> clear(QString userId) override;

 private:
  QPointer<PreferenceStore> m_store;
};

}  // namespace tovan
