#include "features/notifications/data/notification_list_cache_session.h"

#include <QHash>

#include "core/async/async_serial_queue.h"
#include "core/errors/argument_error.h"

namespace tovan {
namespace {

using Queues = QHash<QString, std::shared_ptr<AsyncSerialQueue>>;

// The chain of pending steps of each account, for the whole process; an entry lives while work is pending.
Queues& queues() {
  static Queues instance;
  return instance;
}

class AccountTurn {
 public:
  AccountTurn(QString key, std::shared_ptr<AsyncSerialQueue> queue, AsyncSerialQueue::Turn turn)
      : m_key(std::move(key)), m_queue(std::move(queue)), m_turn(std::move(turn)) {}
  AccountTurn(AccountTurn&&) noexcept = default;
  AccountTurn& operator=(AccountTurn&&) = delete;
  ~AccountTurn() {
    if (!m_queue) return;
    m_turn.release();
    if (!m_queue->isIdle()) return;
    const auto it = queues().constFind(m_key);
    if (it != queues().cend() && it.value() == m_queue) queues().erase(it);
  }

 private:
  QString m_key;
  std::shared_ptr<AsyncSerialQueue> m_queue;
  AsyncSerialQueue::Turn m_turn;
};

// Takes the account's place in line at once (before the caller's first await), then waits for its turn.
QCoro::Task<AccountTurn> acquireTurn(QString key) {
  std::shared_ptr<AsyncSerialQueue> queue = queues().value(key);
  if (!queue) {
    queue = std::make_shared<AsyncSerialQueue>();
    queues().insert(key, queue);
  }
  AsyncSerialQueue::Turn turn = co_await queue->acquire();
  co_return AccountTurn(std::move(key), std::move(queue), std::move(turn));
}

}  // namespace

NotificationListCacheSession::NotificationListCacheSession(std::shared_ptr<NotificationListLocalStore> store,
                                                           QString accountId)
    : m_state(std::make_shared<State>()) {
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

void NotificationListCacheSession::dispose() { m_state->disposed = true; }

QCoro::Task<std::optional<NotificationsEnvelope>> NotificationListCacheSession::read(std::shared_ptr<State> state) {
  const AccountTurn turn = co_await acquireTurn(state->accountId);
  if (state->disposed) co_return std::nullopt;
  std::optional<NotificationsEnvelope> page = co_await state->store->readFirstPage(state->accountId);
  if (state->disposed) co_return std::nullopt;
  co_return page;
}

QCoro::Task<void> NotificationListCacheSession::write(std::shared_ptr<State> state, NotificationsEnvelope page) {
  const AccountTurn turn = co_await acquireTurn(state->accountId);
  if (state->disposed) co_return;
  co_await state->store->writeFirstPage(std::move(page), state->accountId);
}

QCoro::Task<void> NotificationListCacheSession::remove(std::shared_ptr<State> state) {
  const AccountTurn turn = co_await acquireTurn(state->accountId);
  if (state->disposed) co_return;
  co_await state->store->clear(state->accountId);
}

}  // namespace tovan
