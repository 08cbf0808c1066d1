#include "features/chat/data/store/preferences_chat_local_store.h"

#include <qcoro/qcorofuture.h>
#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "core/json/json_text.h"
#include "core/logging/log_categories.h"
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

QString PreferencesChatLocalStore::listKeyForUser(const QString& userId) {
  return QStringLiteral("chat.friend_dm.") + userId + QStringLiteral(".list");
}

PreferenceStore& PreferencesChatLocalStore::store() const {
  Q_ASSERT(m_store);
  return *m_store;
}

namespace {

// None when the text is not a JSON object or not a readable snapshot.
template <typename Text>
std::optional<FriendDmSnapshot> decodeSnapshot(const Text& text) {
  try {
    return FriendDmSnapshot::fromJsonText(text);
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<FriendDmSnapshot>> PreferencesChatLocalStore::read(QString userId) {
  const QString key = keyForUser(userId);
  const QPointer<PreferenceStore> prefs = m_store;
  // A snapshot runs to megabytes: it is read from disk on a worker, as its stored UTF-8 bytes.
  QCoro::Task<std::optional<QByteArray>> reading = store().getUtf8Async(key);
  std::optional<QByteArray> text = co_await std::move(reading);
  if (!prefs) co_return std::nullopt;
  if (!text && store().containsKey(key)) {
    // A value of another type than text never reads; it would stay for every start.
    const bool removed = co_await store().remove(key);
    if (!removed) qCWarning(lcChatStore).noquote() << "The unreadable chat snapshot could not be removed";
    co_return std::nullopt;
  }
  if (!text || text->isEmpty()) co_return std::nullopt;
  // Decoding a large snapshot takes long; the text is immutable, so it runs on a worker.
  QFuture<std::optional<FriendDmSnapshot>> decoding =
      QtConcurrent::run([stored = *std::exchange(text, std::nullopt)] { return decodeSnapshot(stored); });
  std::optional<FriendDmSnapshot> snapshot = co_await decoding;
  if (snapshot) co_return snapshot;
  // A damaged value would fail every start again; the list saved with it goes too.
  if (prefs) co_await prefs->remove(key);
  if (prefs) co_await prefs->remove(listKeyForUser(userId));
  co_return std::nullopt;
}

QCoro::Task<std::optional<FriendDmSnapshot>> PreferencesChatLocalStore::readList(QString userId) {
  QCoro::Task<std::optional<QByteArray>> reading = store().getUtf8Async(listKeyForUser(userId));
  const std::optional<QByteArray> text = co_await std::move(reading);
  if (!text || text->isEmpty()) co_return std::nullopt;
  QFuture<std::optional<FriendDmSnapshot>> decoding =
      QtConcurrent::run([stored = *text] { return decodeSnapshot(stored); });
  std::optional<FriendDmSnapshot> list = co_await decoding;
  co_return list;
}

QCoro::Task<std::optional<FriendDmSnapshot>> PreferencesChatLocalStore::readSavedList(QString userId) {
  const std::shared_ptr<PreferencesChatLocalStore> local = co_await create();
  QCoro::Task<std::optional<FriendDmSnapshot>> reading = local->readList(userId);
  co_return co_await std::move(reading);
}

QCoro::Task<void> PreferencesChatLocalStore::save(FriendDmSnapshot snapshot, QString userId) {
  const QString key = keyForUser(userId);
  // Encoding a large snapshot takes long; the snapshot is immutable, so it runs on a worker. The preference store
  // writes the disk on its own writer thread.
  QFuture<std::pair<QString, QString>> encoding = QtConcurrent::run([snapshot = std::move(snapshot)] {
    const FriendDmSnapshot list =
        snapshot.copyWith({.messagesByConversation = FriendDmSnapshot::MessagesByConversation()});
    return std::pair(QString::fromUtf8(toJsonText(JsonValue(snapshot.toJson()))),
                     QString::fromUtf8(toJsonText(JsonValue(list.toJson()))));
  });
  const auto [text, listText] = co_await encoding;
  const bool written = co_await store().setString(key, text);
  if (!written) throw PreferenceWriteException(key);
  // The list only stands in until the snapshot is read: a list that could not be written is not worth failing
  // the save that did reach the disk.
  const QString listKey = listKeyForUser(userId);
  const bool listWritten = co_await store().setString(listKey, listText);
  if (!listWritten) {
    qCWarning(lcChatStore).noquote() << "The chat list could not be saved beside the snapshot";
  }
}

QCoro::Task<void> PreferencesChatLocalStore::clear(QString userId) {
  const QString key = keyForUser(userId);
  const bool removed = co_await store().remove(key);
  if (!removed) throw PreferenceWriteException(key);
  const QString listKey = listKeyForUser(userId);
  const bool listRemoved = co_await store().remove(listKey);
  if (!listRemoved) throw PreferenceWriteException(listKey);
}

}  // namespace tovan
