#pragma once

#include <memory>
#include <optional>

#include "core/network/operations/account_operation_store.h"
#include "features/notifications/data/notification_list_cache_session.h"
#include "features/notifications/data/notification_operation_coordinator.h"
#include "features/notifications/data/notifications_api.h"
#include "features/notifications/domain/notifications_repository.h"

namespace tovan {

class Clock;

// The notifications repository of one account over the REST client, with its cache session and its bulk
// operation coordinator.
class RemoteNotificationsRepository final : public NotificationsRepository {
 public:
  // Throws ArgumentError "currentUserId" for an id blank after trimming (from the cache session).
  RemoteNotificationsRepository(QString currentUserId, std::shared_ptr<NotificationsApi> api,
                                std::shared_ptr<NotificationListLocalStore> localStore,
                                std::shared_ptr<AccountOperationStore> journal,
                                AccountOperationCoordinator::IdGenerator newOperationId = {}, Clock* clock = nullptr);

  // Over the HTTP client built for the resolved server and the token; the local store defaults to the lazily
  // opened preference store, the journal is the lazily opened preference journal.
  static std::shared_ptr<RemoteNotificationsRepository> create(
      QString currentUserId, std::shared_ptr<NotificationListLocalStore> localStore = nullptr,
      std::optional<QString> bearerToken = std::nullopt);

  QString currentUserId() const override { return m_currentUserId; }

  QCoro::Task<NotificationsEnvelope> listNotificationsPage(int page, int limit) override;
  QCoro::Task<NotificationsBasicResponse> markRead(QString notificationId) override;
  QCoro::Task<NotificationsBasicResponse> submitReadThrough(QString token) override;

  QCoro::Task<std::optional<NotificationsEnvelope>> readCachedFirstPage() override;
  QCoro::Task<void> writeCachedFirstPage(NotificationsEnvelope page) override;
  QCoro::Task<void> clearCachedFirstPage() override;

  QCoro::Task<NotificationOperationOutcome> markAllReadOperation() override;
  QCoro::Task<NotificationOperationOutcome> deleteAllOperation() override;
  QCoro::Task<QList<NotificationOperationOutcome>> recoverPendingOperations() override;

  // Disposes the cache session, then the coordinator.
  void dispose() override;

 private:
  static QCoro::Task<NotificationsBasicResponse> postReadThrough(std::shared_ptr<NotificationsApi> api, QString token);

  QString m_currentUserId;
  std::shared_ptr<NotificationsApi> m_api;
  NotificationListCacheSession m_cache;
  NotificationOperationCoordinator m_operations;
};

}  // namespace tovan
