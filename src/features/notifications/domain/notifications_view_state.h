/*
 * Holds what the notification panel shows as one value: the items, the paging position, the unread
 * count, the load flags, the last error and both bulk operations. Changes go through a Changes set
 * that copyWith() lays over a copy, so fields left unset carry over. The defaults describe a list
 * that has not been requested yet.
 */
#pragma once

#include <QList>
#include <QString>
#include <exception>
#include <optional>

#include "features/notifications/model/notification_dto.h"
#include "features/notifications/model/notification_operation_outcome.h"

namespace tovan {

// Covers list loads only. A refresh over a current result stays at success and is told apart by
// isRefreshing.
enum class NotificationsLoadStatus { idle, loading, success, error };

// Busy is set locally while the call runs; the values after it mirror the outcome, and failed also
// stands for a thrown exception.
enum class NotificationBulkOperationStatus { idle, busy, applied, pending, failed, needsCurrentResult, canceled };

// The state of one bulk operation as the panel shows it.
struct NotificationBulkOperationState {
  NotificationBulkOperationStatus status = NotificationBulkOperationStatus::idle;
  // Comes from an outcome, so it is empty while idle or busy and after a thrown failure.
  std::optional<QString> operationId;
  std::exception_ptr error;

  static NotificationBulkOperationState fromOutcome(const NotificationOperationOutcome& outcome);
  bool isBusy() const { return status == NotificationBulkOperationStatus::busy; }
};

// The notification list of the signed-in user; immutable, replaced through copyWith.
class NotificationsViewState {
 public:
  // Callers fill this with designated initializers, which C++ requires in declaration order, so
  // moving a field breaks them.
  struct Changes {
    std::optional<QList<NotificationDto>> items;
    std::optional<NotificationsLoadStatus> status;
    std::optional<bool> isRefreshing;
    std::optional<bool> isLoadingMore;
    std::optional<bool> hasMore;
    std::optional<qint64> page;
    std::optional<qint64> unreadCount;
    std::optional<qint64> viewVersion;
    std::optional<QString> readThrough;
    std::optional<bool> hasCurrentResult;
    std::optional<NotificationBulkOperationState> readAllOperation;
    std::optional<NotificationBulkOperationState> deleteAllOperation;
    // Replaces the error when set; clearError empties it.
    std::exception_ptr error;
    // Wins over error when both are given.
    bool clearError = false;
    std::optional<NotificationOperationOutcome> lastOperation;
  };

  const QList<NotificationDto>& items() const { return m_items; }
  NotificationsLoadStatus status() const { return m_status; }
  bool isRefreshing() const { return m_isRefreshing; }
  bool isLoadingMore() const { return m_isLoadingMore; }
  bool hasMore() const { return m_hasMore; }
  qint64 page() const { return m_page; }
  qint64 unreadCount() const { return m_unreadCount; }
  qint64 viewVersion() const { return m_viewVersion; }
  const QString& readThrough() const { return m_readThrough; }
  bool hasCurrentResult() const { return m_hasCurrentResult; }
  const NotificationBulkOperationState& readAllOperation() const { return m_readAllOperation; }
  const NotificationBulkOperationState& deleteAllOperation() const { return m_deleteAllOperation; }
  const std::exception_ptr& error() const { return m_error; }
  const std::optional<NotificationOperationOutcome>& lastOperation() const { return m_lastOperation; }

  // A pending operation does not count as busy, since only a call still running here does.
  bool isBulkOperationBusy() const { return m_readAllOperation.isBusy() || m_deleteAllOperation.isBusy(); }
  bool isPanelBusy() const {
    return m_status == NotificationsLoadStatus::loading || m_isRefreshing || m_isLoadingMore || isBulkOperationBusy();
  }

  NotificationsViewState copyWith(const Changes& changes) const;

 private:
  QList<NotificationDto> m_items;
  NotificationsLoadStatus m_status = NotificationsLoadStatus::idle;
  bool m_isRefreshing = false;
  bool m_isLoadingMore = false;
  // True together with page 0 lets the first loadNextPage() through, which then asks for page 1.
  bool m_hasMore = true;
  qint64 m_page = 0;
  qint64 m_unreadCount = 0;
  // A first page with a lower version is refused by the view model.
  qint64 m_viewVersion = 0;
  QString m_readThrough;
  // Stays false while only a cached page is shown.
  bool m_hasCurrentResult = false;
  NotificationBulkOperationState m_readAllOperation;
  NotificationBulkOperationState m_deleteAllOperation;
  std::exception_ptr m_error;
  std::optional<NotificationOperationOutcome> m_lastOperation;
};

}  // namespace tovan
