#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QSet>
#include <memory>

#include "core/json/json_value.h"
#include "features/notifications/domain/notification_view_version_tracker.h"
#include "features/notifications/domain/notifications_repository.h"
#include "features/notifications/domain/notifications_view_state.h"

namespace tovan {

// The notification list of the signed-in user: the only writer of its NotificationsViewState. Loads pages of
// 20, shows the cached first page until the server answers, reports the displayed first page (read-through),
// applies realtime view updates, marks notifications read and runs the two bulk operations and their recovery.
// A load is authoritative only while neither the lifecycle generation (moved by dispose) nor the read sequence
// (moved by every first-page load and local mutation) changed since it started; late results are dropped, as
// are pages older than the newest view version seen. changed() follows every state replacement.
class NotificationsViewModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 20;

  // Throws ArgumentError "currentUserId" for an id blank after trimming.
  NotificationsViewModel(const QString& currentUserId, std::shared_ptr<NotificationsRepository> repository,
                         QObject* parent = nullptr);

  const NotificationsViewState& state() const { return m_state; }
  const NotificationViewVersionTracker& tracker() const { return m_tracker; }

  // Raises the failure after showing it.
  QCoro::Task<void> loadFirstPage();
  // Shows the cached first page unless a current result is shown; never raises for the cache.
  QCoro::Task<void> hydrateFromCache();
  // Whether more pages remain; false when nothing was loaded.
  QCoro::Task<bool> loadNextPage();
  // Reports the displayed first page's token once; a stale token ("2049") reloads the first page.
  QCoro::Task<void> firstPageDisplayed(QString token);
  // True when a "notification.view_updated" event was accepted and the first page reloaded.
  QCoro::Task<bool> handleRealtimeEvent(JsonObject data, QString eventType);

  QCoro::Task<void> markRead(QString notificationId);
  QCoro::Task<NotificationOperationOutcome> markAllRead();
  QCoro::Task<NotificationOperationOutcome> deleteAll();
  QCoro::Task<QList<NotificationOperationOutcome>> recoverPendingAndRefresh();

  void dispose();
  bool isDisposed() const { return m_disposed; }

 Q_SIGNALS:
  void changed();

 private:
  struct Capture {
    qint64 generation = 0;
    qint64 readSequence = 0;
  };
  using Changes = NotificationsViewState::Changes;

  Capture capture() const { return {m_generation, m_readSequence}; }
  bool isAuthoritative(const Capture& capture) const;
  void update(const Changes& changes);
  // Whether the page was applied (not stale).
  bool applyFirstPage(const NotificationsEnvelope& page, bool current);
  void recordOutcome(const NotificationOperationOutcome& outcome);
  void applyReadAll(const NotificationOperationOutcome& outcome);
  QCoro::Task<void> applyDeleteAll(NotificationOperationOutcome outcome);
  QCoro::Task<NotificationOperationOutcome> runBulk(AccountOperationType type);

  std::shared_ptr<NotificationsRepository> m_repository;
  NotificationViewVersionTracker m_tracker;
  QSet<QString> m_readThroughInFlight;
  QSet<QString> m_readThroughDone;
  NotificationsViewState m_state;
  qint64 m_readSequence = 0;
  qint64 m_generation = 0;
  bool m_disposed = false;
};

}  // namespace tovan
