/*
 * Puts the cache steps of one account in a single line, whichever session issued them. The public
 * methods pass the shared state to static coroutines, which wait for the account's turn, check the
 * disposed flag and only then call the store. As each coroutine holds the state itself, steps
 * still queued outlive the session object.
 */
#include "features/notifications/data/notification_list_cache_session.h"

#include "core/async/async_serial_queue.h"
#include "core/errors/argument_error.h"

namespace tovan {
namespace {

// The pending steps of each account, for the whole process.
KeyedSerialQueue& noticeCacheQueues() {
  static KeyedSerialQueue instance;
  return instance;
}

}  // namespace

NotificationListCacheSession::NotificationListCacheSession(std::shared_ptr<NotificationListLocalStore> store,
                                                           QString accountId)
    : m_state(std::make_shared<State>()) {
  // The trimmed id is both queue key and store key, so " 7 " and "7" share one queue and one
  // cached page.
  m_state->accountId = accountId.trimmed();
  if (m_state->accountId.isEmpty()) {
    throw ArgumentError(QStringLiteral("currentUserId"), QStringLiteral("must not be empty"));
  }
  m_state->store = std::move(store);
}

QCoro::Task<std::optional<NotificationsEnvelope>> NotificationListCacheSession::readFirstPage() {
  return read(m_state);
}

QCoro::Task<void> NotificationListCacheSession::writeFirstPage(NotificationsEnvelope page) {
  return write(m_state, std::move(page));
}

QCoro::Task<void> NotificationListCacheSession::clear() { return remove(m_state); }

// Takes no turn in the queue, so it also reaches steps that are still waiting.
void NotificationListCacheSession::dispose() { m_state->disposed = true; }

QCoro::Task<std::optional<NotificationsEnvelope>> NotificationListCacheSession::read(std::shared_ptr<State> state) {
  // Held until the coroutine ends, which keeps the next step out while the store is working.
  const KeyedSerialQueue::Turn turn = co_await noticeCacheQueues().acquire(state->accountId);
  if (state->disposed) co_return std::nullopt;
  std::optional<NotificationsEnvelope> page = co_await state->store->readFirstPage(state->accountId);
  // Checked again because dispose() may have run during the store's read.
  if (state->disposed) co_return std::nullopt;
  co_return page;
}

QCoro::Task<void> NotificationListCacheSession::write(std::shared_ptr<State> state, NotificationsEnvelope page) {
  const KeyedSerialQueue::Turn turn = co_await noticeCacheQueues().acquire(state->accountId);
  // The last check: a write that gets past it is finished even if dispose() follows.
  if (state->disposed) co_return;
  co_await state->store->writeFirstPage(std::move(page), state->accountId);
}

QCoro::Task<void> NotificationListCacheSession::remove(std::shared_ptr<State> state) {
  const KeyedSerialQueue::Turn turn = co_await noticeCacheQueues().acquire(state->accountId);
  if (state->disposed) co_return;
  co_await state->store->clear(state->accountId);
}

}  // namespace tovan
