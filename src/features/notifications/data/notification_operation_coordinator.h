#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <memory>

#include "core/network/operations/account_operation_coordinator.h"
#include "features/notifications/data/notifications_api.h"
#include "features/notifications/model/notification_operation_outcome.h"

namespace tovan {

class Clock;

// Runs mark-all-read and delete-all as journaled account operations of one account, validates the server's
// result and maps every resolution to an outcome; recovers journaled notification operations after a restart.
// An operation whose server state became unknown is marked in the journal and from then on only asked about.
//
// A result that breaks the contract (malformed, of another type, missing) is asked for again after each of the
// journal's polling delays; when it still does not validate, the journal entry is removed and the run ends as a
// failed outcome with code "invalid_operation_result", so a broken entry never blocks later calls or start-ups.
class NotificationOperationCoordinator {
 public:
  static constexpr QLatin1StringView kReadAllIntentKey{"notifications_read_all"};
  static constexpr QLatin1StringView kDeleteAllIntentKey{"notifications_delete_all"};
  static constexpr QLatin1StringView kRecoveryPhaseKey{"notification_recovery_phase"};
  static constexpr QLatin1StringView kCurrentResultOnly{"current_result_only"};
  static constexpr QLatin1StringView kInvalidResultCode{"invalid_operation_result"};

  NotificationOperationCoordinator(QString accountId, std::shared_ptr<NotificationsApi> api,
                                   std::shared_ptr<AccountOperationStore> journal,
                                   AccountOperationCoordinator::IdGenerator newId = {}, Clock* clock = nullptr);

  QCoro::Task<NotificationOperationOutcome> markAllRead();
  QCoro::Task<NotificationOperationOutcome> deleteAll();
  // One outcome per journaled notification operation, in journal order; other operations are skipped.
  QCoro::Task<QList<NotificationOperationOutcome>> recoverPending();
  void dispose();

 private:
  struct Shared {
    QString accountId;
    std::shared_ptr<NotificationsApi> api;
    std::shared_ptr<AccountOperationStore> journal;
    Clock* clock = nullptr;
    AccountOperationCoordinator core;
    Shared(QString id, std::shared_ptr<NotificationsApi> a, std::shared_ptr<AccountOperationStore> j,
           AccountOperationCoordinator::IdGenerator newId, Clock* c);
  };

  static QCoro::Task<NotificationOperationOutcome> run(std::shared_ptr<Shared> shared, AccountOperationType type);
  static QCoro::Task<AccountOperationResolution> start(std::shared_ptr<Shared> shared, AccountOperationType type);
  static QCoro::Task<NotificationOperationOutcome> settle(std::shared_ptr<Shared> shared, QString intentKey,
                                                          AccountOperationType type,
                                                          QCoro::Task<AccountOperationResolution> first);
  static QCoro::Task<NotificationOperationOutcome> map(std::shared_ptr<Shared> shared,
                                                       AccountOperationResolution resolution);
  static QCoro::Task<QList<NotificationOperationOutcome>> recover(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> m_shared;
};

}  // namespace tovan
