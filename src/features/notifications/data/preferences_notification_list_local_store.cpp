/*
 * Keeps the first page of notices per account as JSON text in the preference store, through one
 * class bound to an open store and a second that opens it on first use and forwards to the first.
 * In the bound class a failed read turns into "no page", while a failed write or removal throws. A
 * text that no longer parses as an envelope is removed during the read that met it. The store
 * pointer is checked again at each use, because the store can be destroyed while an operation is
 * suspended.
 */
#include "features/notifications/data/preferences_notification_list_local_store.h"

#include "core/errors/argument_error.h"
#include "core/errors/format_exception.h"
#include "core/errors/state_error.h"
#include "core/json/json_text.h"
#include "core/logging/log_categories.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"

namespace tovan {
namespace {

// QPointer turns null once the store object is destroyed, so this check catches a store that went
// away. The reference is good only while the store lives; callers fetch it right at the call and
// do not keep it across a suspension.
PreferenceStore& usableStore(const QPointer<PreferenceStore>& store) {
  if (!store) throw StateError(QStringLiteral("The preference store is closed."));
  return *store;
}

// Both parameters are taken by value so that they live in the coroutine frame and outlast the
// caller's variables while the removal is pending.
QCoro::Task<void> removeKey(QPointer<PreferenceStore> store, QString key) {
  // The awaited result is kept in a variable: GCC 12 mishandles co_await inside an if condition.
  const bool removed = co_await usableStore(store).remove(key);
  if (!removed) throw PreferenceWriteException(key);
}

}  // namespace

PreferencesNotificationListLocalStore::PreferencesNotificationListLocalStore(PreferenceStore* store) : m_store(store) {}

QCoro::Task<std::shared_ptr<PreferencesNotificationListLocalStore>> PreferencesNotificationListLocalStore::create() {
  PreferenceStore* store = co_await PreferenceStore::open();
  co_return std::make_shared<PreferencesNotificationListLocalStore>(store);
}

QString PreferencesNotificationListLocalStore::storageKey(const QString& accountId) {
  return QStringLiteral("notification_list_first_page_v1:") + accountId.trimmed();
}

QCoro::Task<std::optional<NotificationsEnvelope>> PreferencesNotificationListLocalStore::readFirstPage(
    QString accountId) {
  // The pointer and the key are locals, so nothing after the suspension below reads a member of
  // this object.
  const QPointer<PreferenceStore> store = m_store;
  const QString key = storageKey(accountId);
  // A read never fails its caller: whatever goes wrong gives no page.
  std::optional<QString> text;
  try {
    text = usableStore(store).getString(key);
  } catch (const std::exception& failure) {
    qCWarning(lcStorage).noquote() << "The cached notices could not be read:" << failure.what();
    co_return std::nullopt;
  }
  // A missing or blank text counts as nothing cached and is left alone; only text with content
  // that fails to parse is removed.
  if (!text || text->trimmed().isEmpty()) co_return std::nullopt;
  std::optional<NotificationsEnvelope> page;
  try {
    const JsonValue decoded = parseJsonText(QStringView(*text));
    // Valid JSON that is not an object, such as "[]", leaves the page empty without throwing and
    // so takes the same path as a parse error.
    if (decoded.isObject()) page = NotificationsEnvelope::fromJson(decoded.toObject());
  } catch (...) {
    page.reset();
  }
  if (page) co_return page;
  // Whatever does not read as a page is removed.
  bool removed = false;
  // The removal stands after the parsing block because C++ does not allow co_await inside a catch
  // handler. Its failure is only logged, which keeps the read from failing.
  try {
    co_await removeKey(store, key);
    removed = true;
  } catch (const std::exception&) {
    removed = false;
  }
  if (!removed) qCWarning(lcStorage).noquote() << "The unreadable cached notices could not be removed";
  co_return std::nullopt;
}

QCoro::Task<void> PreferencesNotificationListLocalStore::writeFirstPage(NotificationsEnvelope page, QString accountId) {
  const QPointer<PreferenceStore> store = m_store;
  const JsonObject json = page.toJson();
  if (page.code != 0) throw ArgumentError(QStringLiteral("page"), QStringLiteral("Only successful pages can cache."));
  try {
    // The JSON is parsed back and the result dropped: a page that the read would reject and remove
    // is refused here, before it replaces a cached page.
    NotificationsEnvelope::fromJson(json);
  } catch (const FormatException& error) {
    throw ArgumentError(QStringLiteral("page"), error.message());
  }
  const QString key = storageKey(accountId);
  const QString text = QString::fromUtf8(toJsonText(json));
  const bool stored = co_await usableStore(store).setString(key, text);
  if (!stored) throw PreferenceWriteException(key);
}

QCoro::Task<void> PreferencesNotificationListLocalStore::clear(QString accountId) {
  const QString key = storageKey(accountId);
  co_await removeKey(m_store, key);
}

QCoro::Task<std::shared_ptr<NotificationListLocalStore>> LazyPreferencesNotificationListLocalStore::opened() {
  // The member is assigned only after create() has finished, so a throw leaves it null and a later
  // call opens again.
  if (!m_store) m_store = co_await PreferencesNotificationListLocalStore::create();
  co_return m_store;
}

QCoro::Task<std::optional<NotificationsEnvelope>> LazyPreferencesNotificationListLocalStore::readFirstPage(
    QString accountId) {
  // This shared pointer keeps the inner store alive while the forwarded call is suspended.
  const std::shared_ptr<NotificationListLocalStore> store = co_await opened();
  co_return co_await store->readFirstPage(std::move(accountId));
}

QCoro::Task<void> LazyPreferencesNotificationListLocalStore::writeFirstPage(NotificationsEnvelope page,
                                                                            QString accountId) {
  const std::shared_ptr<NotificationListLocalStore> store = co_await opened();
  co_await store->writeFirstPage(std::move(page), std::move(accountId));
}

QCoro::Task<void> LazyPreferencesNotificationListLocalStore::clear(QString accountId) {
  const std::shared_ptr<NotificationListLocalStore> store = co_await opened();
  co_await store->clear(std::move(accountId));
}

}  // namespace tovan
