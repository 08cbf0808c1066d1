#pragma once

#include <QPointer>
#include <memory>

#include "features/chat/data/store/chat_local_store.h"

namespace tovan {

class PreferenceStore;

// The chat snapshot as JSON text in the key-value preference store, one key per user.
class PreferencesChatLocalStore final : public ChatLocalStore {
 public:
  // Over the process-wide preference store, opening it first.
  static QCoro::Task<std::shared_ptr<PreferencesChatLocalStore>> create();
  explicit PreferencesChatLocalStore(PreferenceStore& store);

  static QString keyForUser(const QString& userId);
  // The conversation list of the last save, without messages: small, so a start can show the list long before
  // the whole snapshot is read.
  static QString listKeyForUser(const QString& userId);

  // A stored value that is not a JSON object, or not a readable snapshot, is removed and read as none.
  QCoro::Task<std::optional<FriendDmSnapshot>> read(QString userId) override;
  // Throws PreferenceWriteException when the value did not reach the disk.
  QCoro::Task<void> save(FriendDmSnapshot snapshot, QString userId) override;
  QCoro::Task<void> clear(QString userId) override;

  // The snapshot of the last save with its conversations and retention fields and no messages; none when nothing
  // readable is stored. Only for showing the list until the whole snapshot is read.
  QCoro::Task<std::optional<FriendDmSnapshot>> readList(QString userId);
  // readList over the process-wide preference store.
  static QCoro::Task<std::optional<FriendDmSnapshot>> readSavedList(QString userId);

 private:
  PreferenceStore& store() const;

  QPointer<PreferenceStore> m_store;
};

}  // namespace tovan
