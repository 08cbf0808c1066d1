/*
 * Runs each account operation through a journal, the caller's mutation and, when needed, status
 * reads, and turns the answers into one resolution. A call enters through joinOrStart, which hands
 * back the run already going for that intent key or starts a detached one; settle then delivers
 * the outcome and frees the key. The runs and the coordinator share one State, held by shared
 * pointer. A run notes the epoch when it starts and compares it after its waits, so raising the
 * epoch or disposing makes it end as canceled.
 */
#include "core/network/operations/account_operation_coordinator.h"

#include <QHash>
#include <QRegularExpression>

#include "core/async/detached.h"
#include "core/async/one_shot.h"
#include "core/errors/argument_error.h"
#include "core/errors/state_error.h"
#include "core/identity/uuid_v4.h"
#include "core/network/operations/account_operation_contract_exception.h"
#include "core/network/operations/account_operation_polling_policy.h"
#include "core/time/clock.h"

namespace tovan {

using Resolution = AccountOperationResolution;
using ResolutionStatus = AccountOperationResolutionStatus;

struct AccountOperationCoordinator::State {
  QString accountId;
  std::shared_ptr<AccountOperationGateway> gateway;
  std::shared_ptr<AccountOperationStore> journal;
  IdGenerator newId;
  // Not owned, so a clock passed in must outlive every run still waiting on it, even after the
  // coordinator is gone.
  Clock* clock = nullptr;
  // Generation counter: a run started at epoch 3 counts as canceled as soon as this reads 4.
  qint64 epoch = 0;
  bool disposed = false;
  // The run of each intent key in progress.
  QHash<QString, OneShot<Resolution>> inFlight;
};

namespace {

QString disposedMessage() { return QStringLiteral("AccountOperationCoordinator is disposed"); }

}  // namespace

// The steps of a run, as functions of the shared state so that a run outlives its coordinator.
class AccountOperationRun {
 public:
  using State = std::shared_ptr<AccountOperationCoordinator::State>;

  static bool cancelled(const State& state, qint64 epoch) { return state->disposed || state->epoch != epoch; }

  static Resolution outcome(ResolutionStatus status, const PendingAccountOperation& operation) {
    return Resolution{.status = status, .operationId = operation.operationId, .type = operation.type};
  }

  // An empty generator falls back to newUuidV4. The result is checked in both cases: the third
  // group must start with 4 and the fourth with 8, 9, a or b, otherwise the run fails before
  // anything is journaled.
  static QString newOperationId(const State& state) {
    static const QRegularExpression kUuidV4(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-4[0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    const QString id = state->newId ? state->newId() : newUuidV4();
    if (!kUuidV4.match(id).hasMatch()) {
      throw AccountOperationContractException(QStringLiteral("Generated operation ID is not UUID v4: ") + id);
    }
    return id;
  }

  // The type check is skipped for Unknown because such a view carries no type, and an empty
  // optional would differ from every pending type.
  static void validate(const AccountOperationStatusView& view, const PendingAccountOperation& operation) {
    if (view.operationId != operation.operationId) {
      throw AccountOperationContractException(QStringLiteral("Operation response identity does not match request key"));
    }
    if (view.status != AccountOperationStatus::Unknown && view.type != operation.type) {
      throw AccountOperationContractException(QStringLiteral("Operation response type does not match pending intent"));
    }
  }

  // Maps a code 0 envelope to a resolution. With polling true, a Processing answer starts the
  // timed status reads; with false it returns Pending at once, which keeps the nested call in the
  // loop from polling again.
  static QCoro::Task<Resolution> resolveEnvelope(State state, PendingAccountOperation operation, qint64 epoch,
                                                 AccountOperationEnvelope envelope, bool polling) {
    // The parser accepts an envelope without data whatever its code, so the rule that success must
    // carry a status view is enforced here.
    if (!envelope.data) {
      throw AccountOperationContractException(QStringLiteral("Successful operation envelope is missing data"));
    }
    const AccountOperationStatusView view = *envelope.data;
    validate(view, operation);
    switch (view.status) {
      case AccountOperationStatus::Succeeded: {
        Resolution resolution = outcome(ResolutionStatus::Succeeded, operation);
        resolution.result = view.result;
        co_return resolution;
      }
      case AccountOperationStatus::Failed: {
        // Tested before the removal so that a canceled run leaves the journal entry in place.
        if (cancelled(state, epoch)) co_return outcome(ResolutionStatus::Canceled, operation);
        co_await state->journal->remove(state->accountId, operation.operationId);
        Resolution resolution = outcome(ResolutionStatus::Failed, operation);
        resolution.error = view.error;
        co_return resolution;
      }
      case AccountOperationStatus::Unknown: co_return outcome(ResolutionStatus::NeedsCurrentResult, operation);
      case AccountOperationStatus::Processing: break;
    }
    if (!polling) co_return outcome(ResolutionStatus::Pending, operation);
    // Example: if the first answer and the first poll say Processing and the second poll says
    // Succeeded, the run waited 250 + 750 = 1000 ms. Three Processing polls use up 2500 ms and end
    // as Pending.
    for (const qint64 delayMs : AccountOperationPollingPolicy::delaysMs()) {
      co_await state->clock->delay(delayMs);
      if (cancelled(state, epoch)) co_return outcome(ResolutionStatus::Canceled, operation);
      const AccountOperationEnvelope polled = co_await state->gateway->getAccountOperation(operation.operationId);
      // The authority may have changed while the read was under way; its answer is then dropped
      // instead of being resolved.
      if (cancelled(state, epoch)) co_return outcome(ResolutionStatus::Canceled, operation);
      // A refused status read says nothing about the operation itself, so the loop stops and the
      // entry stays journaled for later.
      if (polled.code != 0) co_return outcome(ResolutionStatus::Pending, operation);
      const Resolution resolution = co_await resolveEnvelope(state, operation, epoch, polled, false);
      if (resolution.status != ResolutionStatus::Pending) co_return resolution;
    }
    co_return outcome(ResolutionStatus::Pending, operation);
  }

  static QCoro::Task<Resolution> queryAndResolve(State state, PendingAccountOperation operation, qint64 epoch) {
    const AccountOperationEnvelope envelope = co_await state->gateway->getAccountOperation(operation.operationId);
    if (cancelled(state, epoch)) co_return outcome(ResolutionStatus::Canceled, operation);
    if (envelope.code != 0) co_return outcome(ResolutionStatus::Pending, operation);
    co_return co_await resolveEnvelope(state, operation, epoch, envelope, true);
  }

  // Looks up the intent, journals it, sends the request and resolves the answer. Journal lookup
  // and upsert stand outside the try block, so their failures reach the caller, while a failed
  // request becomes Pending or Canceled.
  static QCoro::Task<Resolution> execute(State state, AccountOperationIntent intent,
                                         AccountOperationCoordinator::Request request) {
    // Taken before the first wait, so a change of authority during the journal lookup is already
    // noticed.
    const qint64 epoch = state->epoch;
    const std::optional<PendingAccountOperation> existing =
        co_await state->journal->findByIntent(state->accountId, intent.intentKey);
    if (cancelled(state, epoch)) {
      co_return Resolution{.status = ResolutionStatus::Canceled,
                           .operationId = existing ? existing->operationId : QString(),
                           .type = intent.type};
    }
    // Reusing the entry would send its operation id with a different kind of operation, so a key
    // must keep one type for as long as its entry exists.
    if (existing && existing->type != intent.type) {
      throw AccountOperationContractException(QStringLiteral("Pending intent has a different operation type"));
    }
    PendingAccountOperation operation;
    if (existing) {
      // The journaled id, payload and creation time win; the payload of the new intent is ignored.
      operation = *existing;
    } else {
      operation = PendingAccountOperation{.operationId = newOperationId(state),
                                          .type = intent.type,
                                          .intentKey = intent.intentKey,
                                          .payload = intent.payload,
                                          .createdAt = Instant::fromMicrosSinceEpoch(state->clock->nowMicros())};
    }
    // Journaled before anything is sent.
    co_await state->journal->upsert(state->accountId, operation);
    // Nothing has been sent at this point, yet the entry remains, so a later execute with this key
    // reuses its id.
    if (cancelled(state, epoch)) co_return outcome(ResolutionStatus::Canceled, operation);
    try {
      const AccountOperationEnvelope envelope = co_await request(operation.operationId);
      if (cancelled(state, epoch)) co_return outcome(ResolutionStatus::Canceled, operation);
      // A non-zero code does not settle whether the operation took effect, so its status is read
      // before deciding.
      if (envelope.code != 0) co_return co_await queryAndResolve(state, operation, epoch);
      co_return co_await resolveEnvelope(state, operation, epoch, envelope, true);
    } catch (const FormatException&) {
      throw;
    } catch (...) {
    }
    // The server may have received the request before the failure, so this is reported as
    // undecided and the entry stays in the journal.
    co_return outcome(cancelled(state, epoch) ? ResolutionStatus::Canceled : ResolutionStatus::Pending, operation);
  }

  // Sends no mutation: it only reads the status, and takes the operation as given without looking
  // it up in the journal.
  static QCoro::Task<Resolution> resume(State state, PendingAccountOperation operation) {
    const qint64 epoch = state->epoch;
    try {
      co_return co_await queryAndResolve(state, operation, epoch);
    } catch (const FormatException&) {
      throw;
    } catch (...) {
    }
    co_return outcome(cancelled(state, epoch) ? ResolutionStatus::Canceled : ResolutionStatus::Pending, operation);
  }

  // Delivers the run's outcome to every caller of the key and clears the key when it still holds this run.
  static QCoro::Task<void> settle(State state, QString key, OneShot<Resolution> shared, QCoro::Task<Resolution> run) {
    // The run is detached, so its exception is caught here and handed to the waiting callers.
    try {
      shared.complete(co_await std::move(run));
    } catch (...) {
      shared.fail(std::current_exception());
    }
    const auto it = state->inFlight.constFind(key);
    if (it != state->inFlight.cend() && it->sameAs(shared)) state->inFlight.erase(it);
  }

  // A caller that joins gets the first run's outcome; its own start function is never called, so
  // its request is not sent. Execute and resume use the same map and therefore join each other on
  // equal keys.
  template <typename Start>
  static OneShot<Resolution> joinOrStart(const State& state, const QString& key, Start start) {
    if (const auto it = state->inFlight.constFind(key); it != state->inFlight.cend()) return *it;
    OneShot<Resolution> shared;
    // Inserted before starting because a QCoro task runs at once up to its first suspension. A run
    // that finishes without suspending erases its key inside the next call; inserted afterwards,
    // the finished run would stay and answer later callers.
    state->inFlight.insert(key, shared);
    runDetached(settle(state, key, shared, start()), QStringLiteral("account operation"));
    return shared;
  }
};

AccountOperationCoordinator::AccountOperationCoordinator(QString accountId,
                                                         std::shared_ptr<AccountOperationGateway> gateway,
                                                         std::shared_ptr<AccountOperationStore> journal,
                                                         IdGenerator newId, Clock* clock)
    : m_state(std::make_shared<State>()) {
  m_state->accountId = std::move(accountId);
  m_state->gateway = std::move(gateway);
  m_state->journal = std::move(journal);
  m_state->newId = std::move(newId);
  m_state->clock = clock ? clock : &defaultClock();
}

AccountOperationCoordinator::~AccountOperationCoordinator() { dispose(); }

QCoro::Task<AccountOperationResolution> AccountOperationCoordinator::execute(AccountOperationIntent intent,
                                                                             Request request) {
  // The local copy keeps the state alive across the wait even if the coordinator is destroyed
  // meanwhile.
  const auto state = m_state;
  if (state->disposed) throw StateError(disposedMessage());
  if (intent.intentKey.trimmed().isEmpty()) {
    throw ArgumentError(QStringLiteral("intent.intentKey"), QStringLiteral("must not be empty"));
  }
  // Copied first because the lambda moves the intent away. Its captures by reference hold since
  // joinOrStart calls it before returning, or not at all.
  const QString key = intent.intentKey;
  const OneShot<Resolution> shared = AccountOperationRun::joinOrStart(
      state, key, [&] { return AccountOperationRun::execute(state, std::move(intent), std::move(request)); });
  co_return co_await shared.wait();
}

QCoro::Task<AccountOperationResolution> AccountOperationCoordinator::resume(PendingAccountOperation operation) {
  const auto state = m_state;
  if (state->disposed) throw StateError(disposedMessage());
  const QString key = operation.intentKey;
  const OneShot<Resolution> shared = AccountOperationRun::joinOrStart(
      state, key, [&] { return AccountOperationRun::resume(state, std::move(operation)); });
  co_return co_await shared.wait();
}

// Until this is called, a new execute with the same intent key finds the entry and sends the same
// operation id again.
QCoro::Task<void> AccountOperationCoordinator::acknowledge(QString operationId) {
  const auto state = m_state;
  if (state->disposed) throw StateError(disposedMessage());
  co_await state->journal->remove(state->accountId, operationId);
}

void AccountOperationCoordinator::invalidateAuthority() { ++m_state->epoch; }

// Repeated calls do nothing, so the destructor may follow an explicit call. Runs in progress are
// not stopped here; they notice the flag at their next check.
void AccountOperationCoordinator::dispose() {
  if (m_state->disposed) return;
  m_state->disposed = true;
  ++m_state->epoch;
}

bool AccountOperationCoordinator::isDisposed() const { return m_state->disposed; }

}  // namespace tovan
