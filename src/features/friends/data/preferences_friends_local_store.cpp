/*
 * Keeps the contacts snapshot of an account as JSON text in the preference store, one key per
 * account. Saving encodes the snapshot, reading decodes it and clears an entry that does not
 * decode. The store is watched, not owned, and each operation reaches it through require, which
 * throws StateError once it has been destroyed.
 */
#include "features/friends/data/preferences_friends_local_store.h"

#include <QDebug>

#include "core/errors/format_exception.h"
#include "core/errors/state_error.h"
#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "core/logging/log_categories.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"

namespace tovan {
namespace {

PreferenceStore& require(const QPointer<PreferenceStore>& store) {
  if (!store) throw StateError(QStringLiteral("The preference store is closed"));
  return *store;
}

std::optional<FriendsContactsSnapshot> decode(const QString& text) {
  try {
    const JsonValue value = parseJsonText(QStringView(text));
    // Valid JSON of another kind, such as a list, gives none without a warning; the two exception
    // types below are logged, and any other exception passes through.
    if (!value.isObject()) return std::nullopt;
    return FriendsContactsSnapshot::fromJson(value.toObject());
  } catch (const FormatException& failure) {
    qCWarning(lcFriends).noquote() << "The stored contacts do not read:" << failure.what();
  } catch (const TypeError& failure) {
    qCWarning(lcFriends).noquote() << "The stored contacts do not read:" << failure.what();
  }
  return std::nullopt;
}

}  // namespace

QCoro::Task<std::shared_ptr<PreferencesFriendsLocalStore>> PreferencesFriendsLocalStore::create() {
  PreferenceStore* store = co_await PreferenceStore::open();
  co_return std::make_shared<PreferencesFriendsLocalStore>(store);
}

QString PreferencesFriendsLocalStore::keyForUser(const QString& userId) {
  return QStringLiteral("friends.contacts.") + userId + QStringLiteral(".snapshot");
}

PreferencesFriendsLocalStore::PreferencesFriendsLocalStore(PreferenceStore* store) : m_store(store) {}

QCoro::Task<std::optional<FriendsContactsSnapshot>> PreferencesFriendsLocalStore::read(QString userId) {
  const std::optional<QString> text = require(m_store).getString(keyForUser(userId));
  if (!text) co_return std::nullopt;
  std::optional<FriendsContactsSnapshot> snapshot = decode(*text);
  // No text at all has returned above, so none here means an unreadable entry. If its removal
  // fails, the PreferenceWriteException leaves read in place of an empty result.
  if (!snapshot) co_await clear(userId);
  co_return snapshot;
}

QCoro::Task<void> PreferencesFriendsLocalStore::save(FriendsContactsSnapshot snapshot, QString userId) {
  const QString key = keyForUser(userId);
  const QString text = QString::fromUtf8(toJsonText(snapshot.toJson()));
  const bool written = co_await require(m_store).setString(key, text);
  // The store reports a failed write as false; as an exception it reaches the contacts load, which
  // awaits save.
  if (!written) throw PreferenceWriteException(key);
}

QCoro::Task<void> PreferencesFriendsLocalStore::clear(QString userId) {
  const QString key = keyForUser(userId);
  const bool removed = co_await require(m_store).remove(key);
  if (!removed) throw PreferenceWriteException(key);
}

}  // namespace tovan
