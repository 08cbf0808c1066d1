/*
 * Derives new state values without altering their inputs: an operation outcome becomes the state
 * shown for that operation, and a change set is laid over a copy of the whole list state.
 */
#include "features/notifications/domain/notifications_view_state.h"

namespace tovan {

NotificationBulkOperationState NotificationBulkOperationState::fromOutcome(
    const NotificationOperationOutcome& outcome) {
  NotificationBulkOperationState state;
  // Idle and busy have no matching outcome, so a recorded outcome always ends the busy state.
  switch (outcome.status) {
    case NotificationOperationOutcomeStatus::applied: state.status = NotificationBulkOperationStatus::applied; break;
    case NotificationOperationOutcomeStatus::pending: state.status = NotificationBulkOperationStatus::pending; break;
    case NotificationOperationOutcomeStatus::needsCurrentResult:
      state.status = NotificationBulkOperationStatus::needsCurrentResult;
      break;
    case NotificationOperationOutcomeStatus::failed: state.status = NotificationBulkOperationStatus::failed; break;
    case NotificationOperationOutcomeStatus::canceled: state.status = NotificationBulkOperationStatus::canceled; break;
  }
  state.operationId = outcome.operationId;
  // Wrapping the error lets it share one field with exceptions caught while an operation ran.
  if (outcome.error) state.error = std::make_exception_ptr(*outcome.error);
  return state;
}

// An unset field means keep, so emptying one takes a set but empty value: QString() clears
// readThrough and 0 clears unreadCount.
NotificationsViewState NotificationsViewState::copyWith(const Changes& changes) const {
  NotificationsViewState next = *this;
  if (changes.items) next.m_items = *changes.items;
  if (changes.status) next.m_status = *changes.status;
  if (changes.isRefreshing) next.m_isRefreshing = *changes.isRefreshing;
  if (changes.isLoadingMore) next.m_isLoadingMore = *changes.isLoadingMore;
  if (changes.hasMore) next.m_hasMore = *changes.hasMore;
  if (changes.page) next.m_page = *changes.page;
  if (changes.unreadCount) next.m_unreadCount = *changes.unreadCount;
  if (changes.viewVersion) next.m_viewVersion = *changes.viewVersion;
  if (changes.readThrough) next.m_readThrough = *changes.readThrough;
  if (changes.hasCurrentResult) next.m_hasCurrentResult = *changes.hasCurrentResult;
  if (changes.readAllOperation) next.m_readAllOperation = *changes.readAllOperation;
  if (changes.deleteAllOperation) next.m_deleteAllOperation = *changes.deleteAllOperation;
  // A null error pointer means no change, so removing the error needs its own flag, which wins
  // when both are given.
  if (changes.clearError) {
    next.m_error = nullptr;
  } else if (changes.error) {
    next.m_error = changes.error;
  }
  if (changes.lastOperation) next.m_lastOperation = *changes.lastOperation;
  return next;
}

}  // namespace tovan
