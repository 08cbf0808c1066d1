/*
 * Drives the two bulk notification operations from request to outcome, with the journal as the
 * memory between attempts and runs. A new call goes through run: start sends the operation or
 * resumes a marked one, settle awaits the result and repeats on a bad one, and map turns each
 * resolution into an outcome. Recovery enters the same path at settle, with a resumed operation
 * for each journal entry. The coroutines are static and hold the shared state by value, so a run
 * under way does not depend on the coordinator object.
 */
#include "features/notifications/data/notification_operation_coordinator.h"

#include "core/errors/format_exception.h"
#include "core/network/operations/account_operation_contract_exception.h"
#include "core/network/operations/account_operation_polling_policy.h"
#include "core/time/clock.h"

namespace tovan {
namespace {

using Status = NotificationOperationOutcomeStatus;
using ResolutionStatus = AccountOperationResolutionStatus;

bool isNotificationOperation(AccountOperationType type) {
  return type == AccountOperationType::NotificationsReadAll || type == AccountOperationType::NotificationsDeleteAll;
}

// Any type other than NotificationsReadAll gets the delete-all key, so callers must pass one of
// the two notification types.
QString intentKeyOf(AccountOperationType type) {
  return type == AccountOperationType::NotificationsReadAll
             ? QString(NotificationOperationCoordinator::kReadAllIntentKey)
             : QString(NotificationOperationCoordinator::kDeleteAllIntentKey);
}

bool isNonNegativeInteger(const JsonValue& value) { return value.isInteger() && value.toInteger() >= 0; }

// The applied outcome of a succeeded result, or AccountOperationContractException.
NotificationOperationOutcome validated(const AccountOperationResolution& resolution) {
  if (!resolution.result) {
    throw AccountOperationContractException(QStringLiteral("Succeeded notification operation is missing result"));
  }
  const JsonObject& result = *resolution.result;
  NotificationOperationOutcome outcome{
      .status = Status::applied, .operationId = resolution.operationId, .operationType = resolution.type};
  switch (resolution.type) {
    case AccountOperationType::NotificationsReadAll:
      // The match is exact: {"read_all": true} passes, while the same object with a second member
      // is rejected.
      if (result.size() != 1 || !result.value(QLatin1StringView("read_all")).isTrue()) {
        throw AccountOperationContractException(QStringLiteral("Invalid notifications_read_all result"));
      }
      return outcome;
    case AccountOperationType::NotificationsDeleteAll: {
      const JsonValue& deleted = result.value(QLatin1StringView("deleted_count"));
      // Both counts must be present and nothing else. {"deleted_count": 5, "unread_deleted_count":
      // 2} gives a deletedCount of 5; a count of -1 or a third member is rejected. The unread
      // count is checked but not passed on.
      if (result.size() != 2 || !isNonNegativeInteger(deleted) ||
          !isNonNegativeInteger(result.value(QLatin1StringView("unread_deleted_count")))) {
        throw AccountOperationContractException(QStringLiteral("Invalid notifications_delete_all result"));
      }
      outcome.deletedCount = deleted.toInteger();
      return outcome;
    }
    default: throw AccountOperationContractException(QStringLiteral("Unsupported notification operation type"));
  }
}

}  // namespace

// The id, API and journal are copied into the members because the core is built from the same
// parameters afterwards; moving them would hand it emptied values. A null clock is replaced here
// by the default one for settle's delays, while the core receives the pointer as it was given.
NotificationOperationCoordinator::Shared::Shared(QString id, std::shared_ptr<NotificationsApi> a,
                                                 std::shared_ptr<AccountOperationStore> j,
                                                 AccountOperationCoordinator::IdGenerator newId, Clock* c)
    : accountId(id), api(a), journal(j), clock(c ? c : &defaultClock()), core(id, a, j, std::move(newId), c) {}

NotificationOperationCoordinator::NotificationOperationCoordinator(QString accountId,
                                                                   std::shared_ptr<NotificationsApi> api,
                                                                   std::shared_ptr<AccountOperationStore> journal,
                                                                   AccountOperationCoordinator::IdGenerator newId,
                                                                   Clock* clock)
    : m_shared(std::make_shared<Shared>(std::move(accountId), std::move(api), std::move(journal), std::move(newId),
                                        clock)) {}

QCoro::Task<NotificationOperationOutcome> NotificationOperationCoordinator::markAllRead() {
  return run(m_shared, AccountOperationType::NotificationsReadAll);
}

QCoro::Task<NotificationOperationOutcome> NotificationOperationCoordinator::deleteAll() {
  return run(m_shared, AccountOperationType::NotificationsDeleteAll);
}

QCoro::Task<QList<NotificationOperationOutcome>> NotificationOperationCoordinator::recoverPending() {
  return recover(m_shared);
}

void NotificationOperationCoordinator::dispose() { m_shared->core.dispose(); }

QCoro::Task<NotificationOperationOutcome> NotificationOperationCoordinator::run(std::shared_ptr<Shared> shared,
                                                                                AccountOperationType type) {
  // Arguments and calls are named locals: GCC 12 mishandles temporaries passed to a coroutine inside co_await.
  QString intentKey = intentKeyOf(type);
  // Not awaited here: an error from start has to surface inside settle's try block, where it
  // counts as the first attempt.
  QCoro::Task<AccountOperationResolution> first = start(shared, type);
  QCoro::Task<NotificationOperationOutcome> settled = settle(shared, std::move(intentKey), type, std::move(first));
  co_return co_await std::move(settled);
}

QCoro::Task<AccountOperationResolution> NotificationOperationCoordinator::start(std::shared_ptr<Shared> shared,
                                                                                AccountOperationType type) {
  const QString key = intentKeyOf(type);
  const std::optional<PendingAccountOperation> journaled =
      co_await shared->journal->findByIntent(shared->accountId, key);
  // map writes this marker when a resolution comes back as NeedsCurrentResult. With no entry, or
  // an entry without the marker, the operation goes on to execute under the same intent key.
  if (journaled && journaled->payload.value(kRecoveryPhaseKey).toString() == kCurrentResultOnly) {
    // The server's state was unknown once: never sent again, only asked about.
    co_return co_await shared->core.resume(*journaled);
  }
  const std::shared_ptr<NotificationsApi> api = shared->api;
  AccountOperationCoordinator::Request request;
  if (type == AccountOperationType::NotificationsReadAll) {
    // The operation id supplied by the core is sent as the idempotency key, so requests made for
    // the same operation carry the same key. The lambda holds the API pointer itself and needs
    // nothing from this coroutine's frame.
    request = [api](QString operationId) { return api->markAllRead(std::move(operationId)); };
  } else {
    request = [api](QString operationId) { return api->deleteAll(std::move(operationId)); };
  }
  AccountOperationIntent intent{.type = type, .intentKey = key};
  QCoro::Task<AccountOperationResolution> executed = shared->core.execute(std::move(intent), std::move(request));
  co_return co_await std::move(executed);
}

// Makes one attempt more than there are delays: with three delays, attempts 0 to 3 run, with a
// wait after 0, 1 and 2 and none after 3. Attempt 0 awaits the task passed in, and later ones
// resume the journaled operation. Only FormatException leads to another attempt; other errors go
// straight to the caller.
QCoro::Task<NotificationOperationOutcome> NotificationOperationCoordinator::settle(
    std::shared_ptr<Shared> shared, QString intentKey, AccountOperationType type,
    QCoro::Task<AccountOperationResolution> first) {
  Q_UNUSED(type)
  const QList<qint64> delays = AccountOperationPollingPolicy::delaysMs();
  QString lastError;
  std::optional<PendingAccountOperation> entry;
  for (qsizetype attempt = 0; attempt <= delays.size(); ++attempt) {
    try {
      AccountOperationResolution resolution;
      if (attempt == 0) {
        resolution = co_await std::move(first);
      } else {
        // The entry is set here, since a further attempt is reached only after the journal look-up
        // below found one. It is read anew each time, so the resume works with what the journal
        // holds now.
        resolution = co_await shared->core.resume(*entry);
      }
      // Mapping stays inside the try block, so a result that fails validation is asked for again
      // like one that could not be read.
      QCoro::Task<NotificationOperationOutcome> mappedOutcome = map(shared, std::move(resolution));
      NotificationOperationOutcome outcome = co_await std::move(mappedOutcome);
      co_return outcome;
    } catch (const FormatException& error) {
      // C++ forbids co_await in a handler, so only the message is kept and the journal work
      // follows after the block.
      lastError = error.message();
    }
    // Only a journaled operation can block later runs; without one the error is the caller's.
    entry = co_await shared->journal->findByIntent(shared->accountId, intentKey);
    if (!entry) throw AccountOperationContractException(lastError);
    if (attempt < delays.size()) co_await shared->clock->delay(delays[attempt]);
  }
  // All attempts are used up and the entry is known to exist. Left in place, it would be found by
  // the next start or recovery and go through the same attempts again.
  co_await shared->journal->remove(shared->accountId, entry->operationId);
  co_return NotificationOperationOutcome{.status = Status::failed,
                                         .operationId = entry->operationId,
                                         .operationType = entry->type,
                                         .error = ApiException(lastError, QString(kInvalidResultCode))};
}

QCoro::Task<NotificationOperationOutcome> NotificationOperationCoordinator::map(std::shared_ptr<Shared> shared,
                                                                                AccountOperationResolution resolution) {
  NotificationOperationOutcome outcome{.operationId = resolution.operationId, .operationType = resolution.type};
  switch (resolution.status) {
    case ResolutionStatus::Succeeded: {
      // Validation comes before the acknowledgement: when it throws, the operation stays
      // unacknowledged and settle can ask for its result again.
      outcome = validated(resolution);
      co_await shared->core.acknowledge(resolution.operationId);
      co_return outcome;
    }
    case ResolutionStatus::Failed: {
      if (!resolution.error) {
        throw AccountOperationContractException(QStringLiteral("Failed notification operation is missing error"));
      }
      outcome.status = Status::failed;
      // The server's numeric code becomes text, for example 409 becomes "409", which keeps it
      // distinct from kInvalidResultCode.
      outcome.error = ApiException(resolution.error->message, QString::number(resolution.error->code));
      co_return outcome;
    }
    case ResolutionStatus::Pending: outcome.status = Status::pending; co_return outcome;
    case ResolutionStatus::Canceled: outcome.status = Status::canceled; co_return outcome;
    case ResolutionStatus::NeedsCurrentResult: {
      const QList<PendingAccountOperation> all = co_await shared->journal->readAll(shared->accountId);
      const auto it = std::find_if(all.cbegin(), all.cend(), [&](const PendingAccountOperation& operation) {
        return operation.operationId == resolution.operationId;
      });
      // Without an entry there is nowhere to keep the marker, and a later start would send the
      // operation as new.
      if (it == all.cend()) {
        throw AccountOperationContractException(
            QStringLiteral("Unknown notification operation is missing pending state"));
      }
      // The whole entry is written back with its other payload values kept. The outcome is
      // returned only after the marker is stored, so a caller told needsCurrentResult can rely on
      // the next start to resume.
      PendingAccountOperation marked = *it;
      marked.payload.insert(QString(kRecoveryPhaseKey), QString(kCurrentResultOnly));
      co_await shared->journal->upsert(shared->accountId, marked);
      outcome.status = Status::needsCurrentResult;
      co_return outcome;
    }
  }
  co_return outcome;
}

// Works on the journal as read at the start and settles one operation at a time, so the polling
// delays of one entry hold up those after it. Entries are only resumed here, never executed as
// new.
QCoro::Task<QList<NotificationOperationOutcome>> NotificationOperationCoordinator::recover(
    std::shared_ptr<Shared> shared) {
  const QList<PendingAccountOperation> journaled = co_await shared->journal->readAll(shared->accountId);
  QList<NotificationOperationOutcome> outcomes;
  for (const PendingAccountOperation& operation : journaled) {
    if (!isNotificationOperation(operation.type)) continue;
    try {
      QCoro::Task<AccountOperationResolution> first = shared->core.resume(operation);
      QCoro::Task<NotificationOperationOutcome> settled =
          settle(shared, operation.intentKey, operation.type, std::move(first));
      NotificationOperationOutcome outcome = co_await std::move(settled);
      outcomes.append(outcome);
    } catch (const FormatException& error) {
      // Turned into an outcome so that the remaining entries still get their turn. An error of
      // another kind ends the recovery, and the outcomes gathered so far are lost with it.
      outcomes.append(
          NotificationOperationOutcome{.status = Status::failed,
                                       .operationId = operation.operationId,
                                       .operationType = operation.type,
                                       .error = ApiException(error.message(), QString(kInvalidResultCode))});
    }
  }
  co_return outcomes;
}

}  // namespace tovan
