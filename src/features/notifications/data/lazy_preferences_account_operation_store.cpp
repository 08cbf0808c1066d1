/*
 * Opens the preference-backed journal at most once at a time and forwards each store method to it.
 * A call first awaits journal(), which starts the opening if the process-wide slot is empty and
 * otherwise joins the one already there, then runs the same method on the opened store.
 */
#include "features/notifications/data/lazy_preferences_account_operation_store.h"

#include <optional>

#include "core/async/detached.h"
#include "core/async/one_shot.h"
#include "core/network/operations/preferences_account_operation_store.h"

namespace tovan {
namespace {

using Opened = std::shared_ptr<PreferencesAccountOperationStore>;

// Empty until the first call and again after a failed opening; otherwise it holds an opening that
// is running or done.
std::optional<OneShot<Opened>>& slot() {
  static std::optional<OneShot<Opened>> instance;
  return instance;
}

QCoro::Task<void> open(OneShot<Opened> shared) {
  try {
    shared.complete(co_await PreferencesAccountOperationStore::create());
  } catch (...) {
    // Emptied before the waiters are failed, so a waiter that retries at once starts a new
    // opening. The sameAs check spares a slot that already holds a newer one.
    if (slot() && slot()->sameAs(shared)) slot().reset();
    shared.fail(std::current_exception());
  }
}

QCoro::Task<Opened> journal() {
  if (!slot()) {
    slot().emplace();
    runDetached(open(*slot()), QStringLiteral("account operation journal"));
  }
  const OneShot<Opened> shared = *slot();
  co_return co_await shared.wait();
}

}  // namespace

QCoro::Task<QList<PendingAccountOperation>> LazyPreferencesAccountOperationStore::readAll(QString accountId) {
  const Opened store = co_await journal();
  co_return co_await store->readAll(std::move(accountId));
}

QCoro::Task<std::optional<PendingAccountOperation>> LazyPreferencesAccountOperationStore::findByIntent(
    QString accountId, QString intentKey) {
  const Opened store = co_await journal();
  co_return co_await store->findByIntent(std::move(accountId), std::move(intentKey));
}

QCoro::Task<void> LazyPreferencesAccountOperationStore::upsert(QString accountId, PendingAccountOperation operation) {
  const Opened store = co_await journal();
  co_await store->upsert(std::move(accountId), std::move(operation));
}

QCoro::Task<void> LazyPreferencesAccountOperationStore::remove(QString accountId, QString operationId) {
  const Opened store = co_await journal();
  co_await store->remove(std::move(accountId), std::move(operationId));
}

}  // namespace tovan
