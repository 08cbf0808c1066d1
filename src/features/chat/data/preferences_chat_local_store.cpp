#include "features/chat/data/preferences_chat_local_store.h"

#include "core/storage/preference_store.h"

namespace tovan {

QCoro::Task<std::shared_ptr<PreferencesChatLocalStore>> PreferencesChatLocalStore::create() {
  PreferenceStore* store = co_await PreferenceStore::open();
  co_return std::make_shared<PreferencesChatLocalStore>(*store);
}

PreferencesChatLocalStore::PreferencesChatLocalStore(PreferenceStore& store) : m_store(&store) {}

QString PreferencesChatLocalStore::keyForUser(const QString& userId) {
  return QStringLiteral("chat.friend_dm.") + userId + QStringLiteral(".snapshot");
}

PreferenceStore& PreferencesChatLocalStore::store() const { return *m_store; }

QCoro::Task<std::optional<FriendDmSnapshot>> PreferencesChatLocalStore::read(QString userId) {
  Q_UNUSED(userId);
  co_return std::nullopt;
}

QCoro::Task<void> PreferencesChatLocalStore::save(FriendDmSnapshot snapshot, QString userId) {
  Q_UNUSED(snapshot);
  Q_UNUSED(userId);
  co_return;
}

QCoro::Task<void> PreferencesChatLocalStore::clear(QString userId) {
  Q_UNUSED(userId);
  co_return;
}

}  // namespace tovan
