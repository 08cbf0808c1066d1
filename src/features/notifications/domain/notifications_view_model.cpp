/*
 * Awaits repository calls and folds their results into one state value, which update() replaces
 * before it emits changed(). A read takes a Capture before it awaits and compares it afterwards,
 * so a result overtaken by a newer first-page load, a local mutation or dispose() leaves the state
 * alone. Coroutines that touch members after an await test an AwaitGuard first and hold their own
 * shared pointer to the repository, since the view model may be destroyed while they are
 * suspended. Realtime events, stale read-through tokens and bulk outcomes that need a current
 * result all end in loadFirstPage().
 */
#include "features/notifications/domain/notifications_view_model.h"

#include <QPointer>

#include "core/async/await_guard.h"
#include "core/errors/format_exception.h"
#include "core/errors/state_error.h"
#include "core/network/api_exception.h"
#include "features/notifications/domain/notification_view_item_merger.h"

namespace tovan {
namespace {

using Status = NotificationsLoadStatus;
using OutcomeStatus = NotificationOperationOutcomeStatus;

// The read-through token the server no longer accepts.
const QString kStaleReadThroughCode = QStringLiteral("2049");

}  // namespace

NotificationsViewModel::NotificationsViewModel(const QString& currentUserId,
                                               std::shared_ptr<NotificationsRepository> repository, QObject* parent)
    : QObject(parent), m_repository(std::move(repository)), m_tracker(currentUserId) {}

// A load that captured read sequence 3 loses its authority once another first-page load or a local
// mutation moves the counter to 4, even if its answer arrives last.
bool NotificationsViewModel::isAuthoritative(const Capture& capture) const {
  return !m_disposed && capture.generation == m_generation && capture.readSequence == m_readSequence;
}

// Does nothing after dispose(), so callers need no check of their own. Directly connected slots
// run inside this call, before the caller's next statement.
void NotificationsViewModel::update(const Changes& changes) {
  if (m_disposed) return;
  m_state = m_state.copyWith(changes);
  Q_EMIT changed();
}

bool NotificationsViewModel::applyFirstPage(const NotificationsEnvelope& page, bool current) {
  // An equal version is accepted: with the newest version at 7, a page at 6 is dropped and a page
  // at 7 is applied.
  if (page.viewVersion < m_tracker.viewVersion() || page.viewVersion < m_state.viewVersion()) {
    // The load that fetched the dropped page has set loading or refreshing, so those flags must
    // still be ended here. A cached page started no load and changes nothing.
    if (current) update({.status = Status::success, .isRefreshing = false, .isLoadingMore = false});
    return false;
  }
  m_tracker.observeViewVersion(page.viewVersion);
  // The items are replaced, not merged, and the page number and hasMore come from the same
  // envelope, so paging restarts behind this page.
  Changes changes{.items = page.items,
                  .status = Status::success,
                  .isRefreshing = false,
                  .isLoadingMore = false,
                  .hasMore = page.hasMore(),
                  .page = page.page,
                  .unreadCount = page.unreadCount,
                  .viewVersion = page.viewVersion,
                  .readThrough = page.readThrough,
                  .clearError = true};
  // A cached page leaves this flag as it is, so the next server load still shows loading instead
  // of refreshing.
  if (current) changes.hasCurrentResult = true;
  update(changes);
  return true;
}

QCoro::Task<void> NotificationsViewModel::loadFirstPage() {
  const AwaitGuard guard(this);
  const std::shared_ptr<NotificationsRepository> repository = m_repository;
  // The counter moves before the capture: older reads lose their authority while this one matches.
  // In the reverse order this load would invalidate itself.
  ++m_readSequence;
  const Capture started = capture();
  if (m_state.hasCurrentResult()) {
    // isLoadingMore is cleared here because an overtaken loadNextPage() returns without resetting
    // it.
    update({.status = Status::success, .isRefreshing = true, .isLoadingMore = false, .clearError = true});
  } else {
    update({.status = Status::loading, .isRefreshing = false, .isLoadingMore = false, .clearError = true});
  }
  std::exception_ptr failure;
  try {
    const NotificationsEnvelope page = co_await repository->listNotificationsPage(1, kPageSize);
    // The guard is tested first, as the other calls need a living object. Only a page that was
    // applied reaches the cache, so a stale answer cannot overwrite it.
    if (guard && guard->isAuthoritative(started) && guard->applyFirstPage(page, true)) {
      co_await repository->writeCachedFirstPage(page);
    }
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // An overtaken load keeps its error out of the state, where a newer result may be showing, but
  // its caller still receives the exception.
  if (guard && guard->isAuthoritative(started)) {
    guard->update({.status = Status::error, .isRefreshing = false, .error = failure});
  }
  std::rethrow_exception(failure);
}

QCoro::Task<void> NotificationsViewModel::hydrateFromCache() {
  const AwaitGuard guard(this);
  const std::shared_ptr<NotificationsRepository> repository = m_repository;
  // The read sequence is captured without being moved, so a server load that starts during the
  // cache read wins: the capture holds 0, the load makes it 1, and the cached page is dropped.
  const Capture started = capture();
  std::optional<NotificationsEnvelope> cached;
  try {
    cached = co_await repository->readCachedFirstPage();
  } catch (...) {
    // A cache that cannot be read counts as an empty one.
    co_return;
  }
  // The hasCurrentResult() test covers a server load that finished before hydration began, when
  // the capture still matches.
  if (!cached || !guard || !guard->isAuthoritative(started) || guard->m_state.hasCurrentResult()) co_return;
  guard->applyFirstPage(*cached, false);
}

QCoro::Task<bool> NotificationsViewModel::loadNextPage() {
  // Keeps two page loads from running at once. A new state passes, because hasMore starts true and
  // page 0 leads to a request for page 1.
  if (!m_state.hasMore() || m_state.isLoadingMore()) co_return false;
  const AwaitGuard guard(this);
  const std::shared_ptr<NotificationsRepository> repository = m_repository;
  const Capture started = capture();
  const qint64 shownVersion = m_state.viewVersion();
  const qint64 nextPage = m_state.page() + 1;
  update({.isLoadingMore = true, .clearError = true});
  std::exception_ptr failure;
  try {
    const NotificationsEnvelope page =
        co_await repository->listNotificationsPage(static_cast<int>(nextPage), kPageSize);
    // The version is compared as well because hydrateFromCache() can replace the list without
    // moving the read sequence. The code that overtook this load clears isLoadingMore itself.
    if (!guard || !guard->isAuthoritative(started) || guard->m_state.viewVersion() != shownVersion) co_return false;
    if (page.viewVersion == shownVersion) {
      // Pages are joined only within one view version: with version 5 shown, a page 2 at version 5
      // is merged by id, while one at version 6 leads to a reload from page 1.
      guard->update({.items = NotificationViewItemMerger::mergeById(guard->m_state.items(), page.items),
                     .status = Status::success,
                     .isLoadingMore = false,
                     .hasMore = page.hasMore(),
                     .page = page.page,
                     .unreadCount = page.unreadCount,
                     .viewVersion = page.viewVersion});
      co_return page.hasMore();
    }
    // The server's view moved on: the pages no longer fit together.
    guard->update({.isLoadingMore = false});
    // This moves the read sequence, so if it throws, the check after the handler fails and the
    // error that loadFirstPage() has shown is not written twice.
    co_await guard->loadFirstPage();
    co_return guard ? guard->m_state.hasMore() : false;
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard && guard->isAuthoritative(started)) guard->update({.isLoadingMore = false, .error = failure});
  std::rethrow_exception(failure);
}

QCoro::Task<void> NotificationsViewModel::firstPageDisplayed(QString token) {
  // Only the token of the state now shown is reported. Nothing is awaited between this check and
  // the insert below, so a second call with the same token finds it in flight.
  if (token.isEmpty() || token != m_state.readThrough() || m_readThroughDone.contains(token) ||
      m_readThroughInFlight.contains(token)) {
    co_return;
  }
  const AwaitGuard guard(this);
  const std::shared_ptr<NotificationsRepository> repository = m_repository;
  m_readThroughInFlight.insert(token);
  std::exception_ptr failure;
  bool stale = false;
  try {
    co_await repository->submitReadThrough(token);
  } catch (const ApiException& error) {
    if (error.code() == kStaleReadThroughCode) {
      // Only noted here, because a co_await is not allowed inside a catch handler; the reload
      // follows below.
      stale = true;
    } else {
      failure = std::current_exception();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  // The token leaves the in-flight set before a failure is rethrown, so a failed report can be
  // repeated. Accepted and stale tokens go to the done set and are not sent again.
  guard->m_readThroughInFlight.remove(token);
  if (failure) std::rethrow_exception(failure);
  guard->m_readThroughDone.insert(token);
  if (!stale) co_return;
  // A newer token may have arrived during the await, so the stored one is emptied only if it is
  // still the token reported.
  if (guard->m_state.readThrough() == token) guard->update({.readThrough = QString()});
  co_await guard->loadFirstPage();
}

QCoro::Task<bool> NotificationsViewModel::handleRealtimeEvent(JsonObject data, QString eventType) {
  NotificationViewUpdatedEvent event;
  try {
    event = NotificationViewUpdatedEvent::parse(data, eventType);
  } catch (const FormatException&) {
    co_return false;
  }
  // Events the tracker refuses cause no request.
  if (m_disposed || !m_tracker.accept(event)) co_return false;
  try {
    co_await loadFirstPage();
  } catch (const FormatException&) {
    // A reload whose answer is malformed counts as not handled; other failures, such as
    // ApiException, pass on to the caller.
    co_return false;
  }
  co_return true;
}

QCoro::Task<void> NotificationsViewModel::markRead(QString notificationId) {
  const AwaitGuard guard(this);
  const std::shared_ptr<NotificationsRepository> repository = m_repository;
  co_await repository->markRead(notificationId);
  if (!guard) co_return;
  // Moved only after the server has confirmed, so that a list requested earlier, which may still
  // carry the item as unread, is dropped when it arrives.
  ++guard->m_readSequence;
  QList<NotificationDto> items = guard->m_state.items();
  qint64 unread = guard->m_state.unreadCount();
  for (NotificationDto& item : items) {
    // The count drops only when a loaded item really changes from unread to read: 3 becomes 2, a
    // repeated call leaves 2, and 0 stays 0.
    if (item.id != notificationId || item.read) continue;
    item = NotificationViewItemMerger::withRead(item);
    unread = std::max<qint64>(0, unread - 1);
    break;
  }
  guard->update({.items = items, .isRefreshing = false, .isLoadingMore = false, .unreadCount = unread});
}

// Records the outcome whatever its status, without touching the list. An operation of another type
// throws, which the bulk callers handle like any other failure.
void NotificationsViewModel::recordOutcome(const NotificationOperationOutcome& outcome) {
  const NotificationBulkOperationState state = NotificationBulkOperationState::fromOutcome(outcome);
  switch (outcome.operationType) {
    case AccountOperationType::NotificationsReadAll:
      update({.readAllOperation = state, .lastOperation = outcome});
      return;
    case AccountOperationType::NotificationsDeleteAll:
      update({.deleteAllOperation = state, .lastOperation = outcome});
      return;
    default:
      throw StateError(QStringLiteral("Unsupported notification operation: ") +
                       accountOperationTypeWireValue(outcome.operationType));
  }
}

void NotificationsViewModel::applyReadAll(const NotificationOperationOutcome& outcome) {
  // Drops list answers requested before the operation, which could bring unread items back.
  ++m_readSequence;
  QList<NotificationDto> items = m_state.items();
  for (NotificationDto& item : items) item = NotificationViewItemMerger::withRead(item);
  update({.items = items, .isRefreshing = false, .isLoadingMore = false, .unreadCount = 0, .lastOperation = outcome});
}

// The outcome is taken by value because the coroutine frame must own it across the await; a
// reference could outlive its object.
QCoro::Task<void> NotificationsViewModel::applyDeleteAll(NotificationOperationOutcome outcome) {
  const AwaitGuard guard(this);
  const std::shared_ptr<NotificationsRepository> repository = m_repository;
  ++m_readSequence;
  // The cache goes before the shown list, so if clearing throws, the items stay as they were.
  co_await repository->clearCachedFirstPage();
  if (!guard) co_return;
  // With hasMore false, loadNextPage() returns at once. The view version is kept, so pages older
  // than the deleted view are still refused.
  guard->update({.items = QList<NotificationDto>(),
                 .isRefreshing = false,
                 .isLoadingMore = false,
                 .hasMore = false,
                 .page = 1,
                 .unreadCount = 0,
                 .readThrough = QString(),
                 .lastOperation = outcome});
}

QCoro::Task<NotificationOperationOutcome> NotificationsViewModel::runBulk(AccountOperationType type) {
  const AwaitGuard guard(this);
  const std::shared_ptr<NotificationsRepository> repository = m_repository;
  const bool readAll = type == AccountOperationType::NotificationsReadAll;
  const NotificationBulkOperationState busy{.status = NotificationBulkOperationStatus::busy};
  // The busy value replaces the whole operation state, so the id and error of an earlier run
  // vanish.
  update(readAll ? Changes{.readAllOperation = busy} : Changes{.deleteAllOperation = busy});
  std::exception_ptr failure;
  try {
    QCoro::Task<NotificationOperationOutcome> run =
        readAll ? repository->markAllReadOperation() : repository->deleteAllOperation();
    const NotificationOperationOutcome outcome = co_await std::move(run);
    if (!guard) co_return outcome;
    // The outcome is recorded before the list changes. Pending, failed and canceled outcomes leave
    // the list alone; only applied edits it locally, and needsCurrentResult fetches it again.
    guard->recordOutcome(outcome);
    if (outcome.status == OutcomeStatus::applied) {
      if (readAll) {
        guard->applyReadAll(outcome);
      } else {
        co_await guard->applyDeleteAll(outcome);
      }
    } else if (outcome.status == OutcomeStatus::needsCurrentResult) {
      co_await guard->loadFirstPage();
    }
    co_return outcome;
  } catch (...) {
    failure = std::current_exception();
  }
  // This also covers failures of the steps after the operation, such as the reload.
  if (guard) {
    const NotificationBulkOperationState failed{.status = NotificationBulkOperationStatus::failed, .error = failure};
    guard->update(readAll ? Changes{.readAllOperation = failed} : Changes{.deleteAllOperation = failed});
  }
  std::rethrow_exception(failure);
}

QCoro::Task<NotificationOperationOutcome> NotificationsViewModel::markAllRead() {
  return runBulk(AccountOperationType::NotificationsReadAll);
}

QCoro::Task<NotificationOperationOutcome> NotificationsViewModel::deleteAll() {
  return runBulk(AccountOperationType::NotificationsDeleteAll);
}

QCoro::Task<QList<NotificationOperationOutcome>> NotificationsViewModel::recoverPendingAndRefresh() {
  const AwaitGuard guard(this);
  const std::shared_ptr<NotificationsRepository> repository = m_repository;
  std::exception_ptr failure;
  try {
    const QList<NotificationOperationOutcome> outcomes = co_await repository->recoverPendingOperations();
    // Collected over all outcomes so that several of them cause a single reload after the loop.
    bool needsCurrentResult = false;
    for (const NotificationOperationOutcome& outcome : outcomes) {
      // Tested on each turn, since the view model may have gone while applyDeleteAll() was
      // suspended.
      if (!guard) co_return outcomes;
      guard->recordOutcome(outcome);
      if (outcome.status == OutcomeStatus::applied) {
        if (outcome.operationType == AccountOperationType::NotificationsReadAll) {
          guard->applyReadAll(outcome);
        } else {
          // Can only be delete-all here, because recordOutcome() has thrown for any other type.
          co_await guard->applyDeleteAll(outcome);
        }
      } else if (outcome.status == OutcomeStatus::needsCurrentResult) {
        needsCurrentResult = true;
      }
    }
    if (needsCurrentResult && guard) co_await guard->loadFirstPage();
    co_return outcomes;
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard) guard->update({.error = failure});
  std::rethrow_exception(failure);
}

// Emits nothing and cancels no request; moving both counters makes running reads drop their
// results. A second call has no effect.
void NotificationsViewModel::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  ++m_generation;
  ++m_readSequence;
}

}  // namespace tovan
