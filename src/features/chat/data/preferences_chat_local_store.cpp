/*
 * Keeps one snapshot per user as JSON text in the preference store, under a key derived from the
 * user id. Reading gives nothing for a missing, empty or undecodable value and removes the
 * undecodable one. Saving encodes first and writes after, and a refused write or removal in save
 * and clear reaches the caller as PreferenceWriteException.
 */
#include "features/chat/data/preferences_chat_local_store.h"

#include <qcoro/qcorofuture.h>
#include <QtConcurrent/QtConcurrentRun>

#include "core/json/json_text.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"

namespace tovan {

QCoro::Task<std::shared_ptr<PreferencesChatLocalStore>> PreferencesChatLocalStore::create() {
  PreferenceStore* store = co_await PreferenceStore::open();
  co_return std::make_shared<PreferencesChatLocalStore>(*store);
}

PreferencesChatLocalStore::PreferencesChatLocalStore(PreferenceStore& store) : m_store(&store) {}

QString PreferencesChatLocalStore::keyForUser(const QString& userId) {
  return QStringLiteral("chat.friend_dm.") + userId + QStringLiteral(".snapshot");
}

PreferenceStore& PreferencesChatLocalStore::store() const {
  Q_ASSERT(m_store);
  return *m_store;
}

QCoro::Task<std::optional<FriendDmSnapshot>> PreferencesChatLocalStore::read(QString userId) {
  const QString key = keyForUser(userId);
  const std::optional<QString> text = store().getString(key);
  // No stored text and empty text both mean no snapshot; neither triggers a removal.
  if (!text || text->isEmpty()) co_return std::nullopt;
  std::optional<FriendDmSnapshot> snapshot;
  try {
    const JsonValue json = parseJsonText(text->toUtf8());
    if (json.isObject()) snapshot = FriendDmSnapshot::fromJson(json.toObject());
  } catch (...) {
    // co_await is not allowed inside a catch block, so the failure is only recorded here and the
    // removal follows below. JSON that is valid but no object leaves the snapshot empty too and
    // takes the same path.
    snapshot.reset();
  }
  if (!snapshot) {
    // A damaged value would fail every start again.
    co_await store().remove(key);
    co_return std::nullopt;
  }
  co_return snapshot;
}

QCoro::Task<void> PreferencesChatLocalStore::save(FriendDmSnapshot snapshot, QString userId) {
  const QString key = keyForUser(userId);
  // Encoding a large snapshot takes long; the snapshot is immutable, so it runs on a worker. The preference store
  // itself is written on this thread.
  QFuture<QString> encoding =
      QtConcurrent::run([snapshot] { return QString::fromUtf8(toJsonText(JsonValue(snapshot.toJson()))); });
  const QString text = co_await encoding;
  if (!co_await store().setString(key, text)) throw PreferenceWriteException(key);
}

QCoro::Task<void> PreferencesChatLocalStore::clear(QString userId) {
  const QString key = keyForUser(userId);
  if (!co_await store().remove(key)) throw PreferenceWriteException(key);
}

}  // namespace tovan
