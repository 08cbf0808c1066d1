#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "features/notifications/model/notifications_envelope.h"

namespace tovan {

// Where the first page of an account's notification list is kept between runs.
class NotificationListLocalStore {
 public:
  virtual ~NotificationListLocalStore() = default;

  // None when nothing usable is stored; a damaged value is removed.
  virtual QCoro::Task<std::optional<NotificationsEnvelope>> readFirstPage(QString accountId) = 0;
  // Replaces the stored page. Only a successful, readable page is stored (ArgumentError "page" otherwise).
  virtual QCoro::Task<void> writeFirstPage(NotificationsEnvelope page, QString accountId) = 0;
  virtual QCoro::Task<void> clear(QString accountId) = 0;
};

}  // namespace tovan
