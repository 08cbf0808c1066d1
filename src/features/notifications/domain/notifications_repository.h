#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <optional>

#include "features/notifications/model/notification_operation_outcome.h"
#include "features/notifications/model/notifications_envelope.h"

namespace tovan {

// The notification list of one account on the server, its cached first page and its bulk operations.
// Implemented over REST in the data layer (RemoteNotificationsRepository).
class NotificationsRepository {
 public:
  virtual ~NotificationsRepository() = default;

  virtual QString currentUserId() const = 0;

  // A non-zero code throws ApiException (message and code); transport failures throw the mapped ApiException;
  // format errors pass unchanged.
  virtual QCoro::Task<NotificationsEnvelope> listNotificationsPage(int page, int limit) = 0;
  // The id trimmed.
  virtual QCoro::Task<NotificationsBasicResponse> markRead(QString notificationId) = 0;
  // A token blank after trimming throws ArgumentError "readThrough" before any request; sent as given.
  virtual QCoro::Task<NotificationsBasicResponse> submitReadThrough(QString token) = 0;

  virtual QCoro::Task<std::optional<NotificationsEnvelope>> readCachedFirstPage() = 0;
  virtual QCoro::Task<void> writeCachedFirstPage(NotificationsEnvelope page) = 0;
  virtual QCoro::Task<void> clearCachedFirstPage() = 0;

  virtual QCoro::Task<NotificationOperationOutcome> markAllReadOperation() = 0;
  virtual QCoro::Task<NotificationOperationOutcome> deleteAllOperation() = 0;
  virtual QCoro::Task<QList<NotificationOperationOutcome>> recoverPendingOperations() = 0;

  virtual void dispose() = 0;
};

}  // namespace tovan
