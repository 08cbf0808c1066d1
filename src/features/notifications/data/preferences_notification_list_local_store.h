#pragma once

#include <QPointer>
#include <memory>

#include "features/notifications/data/notification_list_local_store.h"

namespace tovan {

class PreferenceStore;

// The first page as the JSON text of its envelope in the key-value preference store, one key per account:
// "notification_list_first_page_v1:" + the trimmed account id.
class PreferencesNotificationListLocalStore : public NotificationListLocalStore {
 public:
  explicit PreferencesNotificationListLocalStore(PreferenceStore* store);

  // Opens the process-wide preference store.
  static QCoro::Task<std::shared_ptr<PreferencesNotificationListLocalStore>> create();
  static QString storageKey(const QString& accountId);

  QCoro::Task<std::optional<NotificationsEnvelope>> readFirstPage(QString accountId) override;
  QCoro::Task<void> writeFirstPage(NotificationsEnvelope page, QString accountId) override;
  QCoro::Task<void> clear(QString accountId) override;

 private:
  QPointer<PreferenceStore> m_store;
};

// Opens the preference store at its first operation and forwards every operation to it. A failure to open is
// that operation's error; the next operation tries again.
class LazyPreferencesNotificationListLocalStore : public NotificationListLocalStore {
 public:
  QCoro::Task<std::optional<NotificationsEnvelope>> readFirstPage(QString accountId) override;
  QCoro::Task<void> writeFirstPage(NotificationsEnvelope page, QString accountId) override;
  QCoro::Task<void> clear(QString accountId) override;

 private:
  QCoro::Task<std::shared_ptr<NotificationListLocalStore>> opened();

  std::shared_ptr<NotificationListLocalStore> m_store;
};

}  // namespace tovan
