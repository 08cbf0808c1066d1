/*
 * Exercises an account operation coordinator end to end: it journals an intent under a generated
 * id, sends the mutation, polls a gateway while the answer is still processing, and reports one
 * resolution. The harness joins a scripted gateway, a journal over a temporary preference store
 * and a manual clock, so the tests choose both the answers and the moment a poll falls due.
 * Answers are envelope JSON texts that pass through the real parser, and an empty text stands for
 * a failed call. Tests of runs in flight start them detached and then move the clock or open a
 * gate, while the others run a task to its end.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "core/async/detached.h"
#include "core/async/one_shot.h"
#include "core/errors/argument_error.h"
#include "core/errors/state_error.h"
#include "core/json/json_text.h"
#include "core/network/operations/account_operation_contract_exception.h"
#include "core/network/operations/account_operation_coordinator.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "core/storage/preference_store.h"
#include "manual_clock.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using Status = AccountOperationResolutionStatus;

namespace {

// The third group starts with 4, which marks a version 4 UUID. The coordinator refuses a generated
// id of another version, so a replacement must keep that digit.
const QString kOperationId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kIntent = QStringLiteral("conversation_delete:c1");

// The server's answer for an operation id: envelope JSON text, or empty for a failed call.
using Answer = std::function<QByteArray(const QString& operationId)>;

// Builds an operation view whose fields agree with its status: processing has a creation date
// alone, succeeded adds a result and both end dates, failed adds an error and both end dates, and
// unknown has no dates at all. A status outside these, such as "done", gets the processing shape,
// so the status is the only thing wrong with it.
QByteArray viewText(const QString& id, const QString& status, const QString& type) {
  const QByteArray date = R"("2026-01-05T08:30:00Z")";
  QByteArray result = "null", error = "null", completed = "null", expires = "null", created = date;
  if (status == u"succeeded") result = R"({"deleted":true})";
  if (status == u"failed") error = R"({"code":4100,"message":"不允许"})";
  if (status == u"succeeded" || status == u"failed") completed = expires = date;
  if (status == u"unknown") created = "null";
  return R"({"operation_id":")" + id.toUtf8() + R"(","operation_type":")" + type.toUtf8() + R"(","status":")" +
         status.toUtf8() + R"(","result":)" + result + R"(,"error":)" + error + R"(,"created_at":)" + created +
         R"(,"completed_at":)" + completed + R"(,"expires_at":)" + expires + "}";
}

// Wraps a view that echoes the id it is asked about, so the identity check passes whichever id the
// coordinator sends. The type is blanked for an unknown status, because the envelope reader
// refuses an unknown view that names a type.
Answer status(const QString& name, const QString& type = QStringLiteral("conversation_delete")) {
  return [name, type](const QString& id) -> QByteArray {
    const QString shownType = name == u"unknown" ? QString() : type;
    return R"({"code":0,"message":"ok","data":)" + viewText(id, name, shownType) + "}";
  };
}
// The envelope has no data key at all, which the reader accepts beside a non-zero code. With code
// 0 the coordinator would treat absent data as a broken contract.
Answer code(int value) {
  return [value](const QString&) -> QByteArray {
    return R"({"code":)" + QByteArray::number(value) + R"(,"message":"busy"})";
  };
}
// Ignores the requested id, which lets a test return a foreign identity or a malformed envelope.
Answer raw(QByteArray text) {
  return [text](const QString&) -> QByteArray { return text; };
}
Answer transportFailure() {
  return [](const QString&) -> QByteArray { return QByteArray(); };
}

// Being a coroutine, it delivers both the thrown error and a parse failure through the returned
// task, so they surface where the caller awaits it, as with a real network call.
QCoro::Task<AccountOperationEnvelope> answerWith(QByteArray text) {
  if (text.isEmpty()) throw std::runtime_error("connection reset");
  co_return AccountOperationEnvelope::fromJson(parseJsonText(text).toObject());
}

// Status reads answered from a script, in order; the last answer repeats.
class FakeGateway final : public AccountOperationGateway {
 public:
  // Takes answers from the front until one is left, then keeps returning that one: with processing
  // and succeeded queued, the second and all later reads succeed. An empty script fails the read
  // as a transport error, so an unplanned read does not pass for a success. The id is recorded
  // before the answer is chosen, so failed reads count too.
  QCoro::Task<AccountOperationEnvelope> getAccountOperation(QString operationId) override {
    reads.append(operationId);
    const Answer answer = script.size() > 1 ? script.takeFirst() : script.value(0, transportFailure());
    return answerWith(answer(operationId));
  }
  QList<Answer> script;
  QStringList reads;
};

struct Harness {
  Harness() { reset(); }

  // The old coordinator goes first, before the gateway and journal it was given are replaced. The
  // journal gets a plain pointer to the preference store, which therefore stays the same across a
  // reset and keeps its entries. The id callback reads nextId at the time of the call, so a test
  // can change the id between runs.
  void reset() {
    coordinator.reset();
    gateway = std::make_shared<FakeGateway>();
    journal = std::make_shared<PreferencesAccountOperationStore>(prefs.get());
    coordinator = std::make_unique<AccountOperationCoordinator>(QStringLiteral("u1"), gateway, journal,
                                                                [this] { return nextId; });
  }

  // The mutation: records the idempotency key, then answers (after the gate, when one is set).
  AccountOperationCoordinator::Request request(Answer answer) {
    // The gate is copied when the coordinator calls the request, so a test has to set it before
    // starting the run. The key is recorded at that same moment, before any waiting, which is why
    // a key in sentKeys proves that the mutation was sent even though its answer is still held
    // back.
    return [this, answer](QString operationId) {
      sentKeys.append(operationId);
      return gated(gate, answer(operationId));
    };
  }
  // Static and given everything by value, so the coroutine frame holds its own gate and text and
  // does not depend on the harness while suspended. Completing the harness's gate still wakes it,
  // since the tests rely on copies of a gate sharing their state.
  static QCoro::Task<AccountOperationEnvelope> gated(std::optional<OneShot<bool>> gate, QByteArray text) {
    if (gate) co_await gate->wait();
    co_return co_await answerWith(text);
  }

  // The intent key is the same whatever the type. Two intents of different types therefore meet at
  // one journal entry, which the type conflict test needs.
  AccountOperationIntent intent(AccountOperationType type = AccountOperationType::ConversationDelete) const {
    return {type, kIntent, JsonObject{{QStringLiteral("conversation_id"), QStringLiteral("c1")}}};
  }

  // Starts execute() and returns where its outcome lands.
  std::shared_ptr<std::optional<AccountOperationResolution>> start(Answer answer) {
    auto out = std::make_shared<std::optional<AccountOperationResolution>>();
    // The lambda captures nothing and takes the task and target as parameters, because a coroutine
    // copies its parameters into its frame but not its captures, and this lambda object is gone
    // once the statement ends. The shared target stays empty until the run returns, so has_value()
    // tells whether it has finished.
    runDetached([](QCoro::Task<AccountOperationResolution> run,
                   std::shared_ptr<std::optional<AccountOperationResolution>> target) -> QCoro::Task<void> {
      *target = co_await std::move(run);
    }(coordinator->execute(intent(), request(answer)), out));
    return out;
  }

  QList<PendingAccountOperation> journaled() { return runTask(journal->readAll(QStringLiteral("u1"))); }

  // Lets the run reach its next clock wait, then moves the clock.
  void advance(qint64 ms) {
    // Moving the clock before the run has set its timer would not count towards that timer's
    // delay, so the wait comes first. The result is not checked: after a second without a timer
    // the clock moves anyway, and the test's own comparisons then decide.
    waitUntil([&] { return time.clock.activeTimerCount() > 0; }, 1000);
    time.clock.advance(ms);
    // Lets the work that the fired timer queued run before the caller looks at the results.
    QCoreApplication::processEvents();
  }

  // Declared first, so the manual clock is set up before the other members and outlives them all.
  ScopedManualClock time;
  QTemporaryDir dir;
  // The order of these members matters: the folder must exist before the database path is taken
  // from it, and the store must outlive the journal that holds a plain pointer to it. Members are
  // destroyed in reverse, so the coordinator goes before the journal, the gateway, the store and
  // the folder.
  std::unique_ptr<PreferenceStore> prefs{new PreferenceStore(dir.filePath(QStringLiteral("p.sqlite")))};
  std::shared_ptr<FakeGateway> gateway;
  std::shared_ptr<PreferencesAccountOperationStore> journal;
  std::unique_ptr<AccountOperationCoordinator> coordinator;
  QString nextId = kOperationId;
  QStringList sentKeys;
  std::optional<OneShot<bool>> gate;
};

// Returns the message of an Exception thrown by the call, or a marker text that matches no
// expected message when nothing is thrown. An exception of another type passes through and fails
// the test, so the type is checked as well as the text.
template <typename Exception>
QString failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const Exception& error) {
    return error.message();
  }
  return QStringLiteral("<no failure>");
}

// Status reads for a data table.
struct Reads {
  QList<Answer> answers;
};

}  // namespace

// Test data columns store their values through Qt's meta-type system, which needs these
// declarations for types it does not know. The macro has to stand outside any namespace, hence its
// place after the anonymous one closes.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Reads)

class AccountOperationCoordinatorTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void envelopeReader_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    const QString id = kOperationId;
    // Rows that alter this text copy it first, because replace() edits the array in place and
    // would otherwise spoil the rows after it.
    QByteArray processing = viewText(id, QStringLiteral("processing"), QStringLiteral("conversation_delete"));
    QTest::newRow("no code") << QByteArray(R"({"message":"x"})") << QStringLiteral("Missing operation field: code");
    QTest::newRow("no message") << QByteArray(R"({"code":0})") << QStringLiteral("Missing operation field: message");
    // A code of 0.0 equals zero but is written as a real number. It is refused, so the parser has
    // to keep whole and real numbers apart.
    QTest::newRow("real code") << QByteArray(R"({"code":0.0,"message":"x"})")
                               << QStringLiteral("Invalid operation envelope");
    QTest::newRow("data list") << QByteArray(R"({"code":0,"message":"x","data":[]})")
                               << QStringLiteral("Invalid operation envelope data");
    // Drops the whole key rather than setting it to null: null is a legal value for expires_at
    // while processing, but a missing key is an error of its own.
    QTest::newRow("view key missing") << QByteArray(R"({"code":0,"message":"x","data":)" +
                                                    QByteArray(processing).replace(R"(,"expires_at":null)", "") + "}")
                                      << QStringLiteral("Missing operation field: expires_at");
    QTest::newRow("blank id") << QByteArray(R"({"code":0,"message":"x","data":)" +
                                            viewText(QStringLiteral(" "), QStringLiteral("processing"),
                                                     QStringLiteral("conversation_delete")) +
                                            "}")
                              << QStringLiteral("Invalid operation field: operation_id");
    QTest::newRow("unsupported status") << QByteArray(R"({"code":0,"message":"x","data":)" +
                                                      viewText(id, QStringLiteral("done"),
                                                               QStringLiteral("conversation_delete")) +
                                                      "}")
                                        << QStringLiteral("Unsupported operation status: done");
    // An empty object is still a result. Processing demands null here, so the check is about
    // presence and not about content.
    QTest::newRow("processing with result")
        << QByteArray(R"({"code":0,"message":"x","data":)" +
                      QByteArray(processing).replace(R"("result":null)", R"("result":{})") + "}")
        << QStringLiteral("Invalid processing operation fields");
    // The type is checked against the supported ones here, whereas an unknown status must not name
    // a type at all, not even a supported one.
    QTest::newRow("processing, unknown type")
        << QByteArray(R"({"code":0,"message":"x","data":)" +
                      viewText(id, QStringLiteral("processing"), QStringLiteral("wipe")) + "}")
        << QStringLiteral("Unsupported operation_type: wipe");
    QTest::newRow("processing, bad date")
        << QByteArray(R"({"code":0,"message":"x","data":)" +
                      QByteArray(processing).replace("2026-01-05T08:30:00Z", "soon") + "}")
        << QStringLiteral("Invalid operation date: created_at");
    // The replacement applies to the view alone, before the envelope is put around it. The end
    // dates stay in place, leaving the null result as the only fault.
    QTest::newRow("succeeded without result")
        << QByteArray(R"({"code":0,"message":"x","data":)" +
                      viewText(id, QStringLiteral("succeeded"), QStringLiteral("conversation_delete"))
                          .replace(R"({"deleted":true})", "null") +
                      "}")
        << QStringLiteral("Invalid succeeded operation fields");
    QTest::newRow("failed, error without message")
        << QByteArray(R"({"code":0,"message":"x","data":)" +
                      viewText(id, QStringLiteral("failed"), QStringLiteral("conversation_delete"))
                          .replace(R"(,"message":"不允许")", "") +
                      "}")
        << QStringLiteral("Missing operation field: message");
    QTest::newRow("failed, text error code")
        << QByteArray(R"({"code":0,"message":"x","data":)" +
                      viewText(id, QStringLiteral("failed"), QStringLiteral("conversation_delete"))
                          .replace("4100", "\"4100\"") +
                      "}")
        << QStringLiteral("Invalid operation error");
    QTest::newRow("unknown with a type") << QByteArray(R"({"code":0,"message":"x","data":)" +
                                                       viewText(id, QStringLiteral("unknown"),
                                                                QStringLiteral("conversation_delete")) +
                                                       "}")
                                         << QStringLiteral("Invalid unknown operation fields");
  }

  void envelopeReader() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    // The reader must fail with exactly this message, so a row that broke some earlier check by
    // accident would be noticed.
    QCOMPARE(failureOf<FormatException>([&] { AccountOperationEnvelope::fromJson(parseJsonText(text).toObject()); }),
             message);
  }

  void processingThenSucceededAtTheSecondPoll() {
    Harness h;
    // The first answer of the mutation is processing too, so success can come only from the second
    // scripted read.
    h.gateway->script = {status(QStringLiteral("processing")), status(QStringLiteral("succeeded"))};
    const auto outcome = h.start(status(QStringLiteral("processing")));
    QVERIFY(waitUntil([&] { return h.sentKeys.size() == 1; }));
    // Journaled before it was sent.
    QCOMPARE(h.sentKeys[0], kOperationId);
    // The first poll is due 250 ms after the answer. At 249 ms nothing may have been read, and the
    // next millisecond must cause the read.
    h.advance(249);
    QCOMPARE(h.gateway->reads.size(), 0);
    h.time.clock.advance(1);
    QVERIFY(waitUntil([&] { return h.gateway->reads.size() == 1; }));
    // The second delay is 750 ms, counted from the first read: 749 plus 1 brings the clock to 1000
    // ms in all. The helper first waits for the new timer, without which these milliseconds would
    // be lost.
    h.advance(749);
    QCOMPARE(h.gateway->reads.size(), 1);
    h.time.clock.advance(1);
    QVERIFY(waitUntil([&] { return outcome->has_value(); }));
    QCOMPARE((*outcome)->status, Status::Succeeded);
    QCOMPARE((*outcome)->operationId, kOperationId);
    QCOMPARE((*outcome)->result, std::optional<JsonObject>(JsonObject{{QStringLiteral("deleted"), true}}));
    // Success alone does not clear the journal. The entry stays until the caller acknowledges the
    // id, so a result that the caller has not yet taken in can still be found.
    QCOMPARE(h.journaled().size(), 1);
    runTask(h.coordinator->acknowledge(kOperationId));
    QVERIFY(h.journaled().isEmpty());
  }

  void polls_data() {
    QTest::addColumn<Reads>("polls");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<int>("expectedReads");
    // The single answer repeats, so all three polls see processing and the run gives up as pending
    // instead of polling on. A non-zero code or a failed read ends the run at the first poll, with
    // no further tries.
    QTest::newRow("three times processing")
        << Reads{{status(QStringLiteral("processing"))}} << int(Status::Pending) << 3;
    QTest::newRow("non-zero code") << Reads{{code(5000)}} << int(Status::Pending) << 1;
    QTest::newRow("failed read") << Reads{{transportFailure()}} << int(Status::Pending) << 1;
    // Unknown ends the polling at once with a status of its own, telling the caller to look at the
    // current state, and the journal entry is kept.
    QTest::newRow("unknown") << Reads{{status(QStringLiteral("unknown"))}} << int(Status::NeedsCurrentResult) << 1;
    QTest::newRow("failed at the third") << Reads{{status(QStringLiteral("processing")),
                                                   status(QStringLiteral("processing")),
                                                   status(QStringLiteral("failed"))}}
                                         << int(Status::Failed) << 3;
  }

  void polls() {
    QFETCH(Reads, polls);
    QFETCH(int, expectedStatus);
    QFETCH(int, expectedReads);
    Harness h;
    h.gateway->script = polls.answers;
    const auto outcome = h.start(status(QStringLiteral("processing")));
    // These are the waits before the first, second and third poll, 2500 ms together. A run that
    // ends early leaves the loop, since no further timer would come.
    for (const qint64 delay : {250, 750, 1500}) {
      if (outcome->has_value()) break;
      h.advance(delay);
      // After a poll the run either finishes or sets its next timer. Waiting for one of the two
      // keeps the loop from testing for an outcome too early.
      waitUntil([&] { return outcome->has_value() || h.time.clock.activeTimerCount() > 0; }, 1000);
    }
    QVERIFY(waitUntil([&] { return outcome->has_value(); }));
    QCOMPARE(int((*outcome)->status), expectedStatus);
    QCOMPARE(h.gateway->reads.size(), expectedReads);
    // Only a refusal leaves the journal.
    QCOMPARE(h.journaled().size(), expectedStatus == int(Status::Failed) ? 0 : 1);
  }

  void failedAnswerRemovesTheEntryBeforeTheCallerHearsOfIt() {
    Harness h;
    // Nobody moves the clock here, so a final answer to the mutation itself has to resolve without
    // a poll delay.
    const auto outcome = runTask(h.coordinator->execute(h.intent(), h.request(status(QStringLiteral("failed")))));
    QCOMPARE(outcome.status, Status::Failed);
    QCOMPARE(outcome.error,
             std::optional<AccountOperationError>(AccountOperationError{4100, QStringLiteral("不允许")}));
    QVERIFY(h.journaled().isEmpty());
  }

  void nonZeroAnswerReadsTheStatus() {
    Harness h;
    h.gateway->script = {status(QStringLiteral("succeeded"))};
    // A non-zero code does not say whether the mutation took effect, so the coordinator asks for
    // the status under the same id. The clock stands still, so this read does not wait for the
    // first poll delay.
    const auto outcome = runTask(h.coordinator->execute(h.intent(), h.request(code(4290))));
    QCOMPARE(outcome.status, Status::Succeeded);
    QCOMPARE(h.gateway->reads, QStringList{kOperationId});
  }

  void transportFailuresBecomePending_data() {
    QTest::addColumn<Answer>("mutation");
    QTest::addColumn<Reads>("reads");
    // With no scripted reads, any status read would fail as well, so this row ends as pending
    // either way.
    QTest::newRow("mutation") << transportFailure() << Reads{};
    QTest::newRow("status read after non-zero") << code(4290) << Reads{{transportFailure()}};
    QTest::newRow("status read with non-zero") << code(4290) << Reads{{code(4290)}};
  }

  void transportFailuresBecomePending() {
    QFETCH(Answer, mutation);
    QFETCH(Reads, reads);
    Harness h;
    h.gateway->script = reads.answers;
    const auto outcome = runTask(h.coordinator->execute(h.intent(), h.request(mutation)));
    QCOMPARE(outcome.status, Status::Pending);
    QCOMPARE(outcome.operationId, kOperationId);
    // The entry survives, which is what allows a later attempt to reuse the id.
    QCOMPARE(h.journaled().size(), 1);
  }

  void repeatedIntentReusesTheJournaledOperation() {
    Harness h;
    QCOMPARE(runTask(h.coordinator->execute(h.intent(), h.request(transportFailure()))).status, Status::Pending);
    const PendingAccountOperation first = h.journaled().value(0);
    // A different but valid id is offered for the second run, so a coordinator that generated a
    // new one would show it in sentKeys. Sending the first id again lets the server recognise the
    // repeat.
    h.nextId = QStringLiteral("1f8fad5b-d9cb-469f-a165-70867728950e");
    h.time.clock.advance(60000);
    QCOMPARE(runTask(h.coordinator->execute(h.intent(), h.request(status(QStringLiteral("succeeded"))))).status,
             Status::Succeeded);
    QCOMPARE(h.sentKeys, (QStringList{kOperationId, kOperationId}));
    // Compares the whole record, so the retry may not rewrite the creation time either, although
    // the clock has moved on by a minute.
    QCOMPARE(h.journaled(), QList<PendingAccountOperation>{first});
  }

  void concurrentCallersShareOneRun() {
    Harness h;
    // Holds the mutation open so that all three callers arrive while the first run is still going.
    // It has to be set before the first start, because the request copies it.
    h.gate = OneShot<bool>();
    const auto first = h.start(status(QStringLiteral("succeeded")));
    const auto second = h.start(status(QStringLiteral("succeeded")));
    QVERIFY(waitUntil([&] { return h.sentKeys.size() == 1; }));
    // Would let a separate resume succeed on its own. The check for empty reads below then shows
    // that it joined the running mutation instead of asking for the status.
    h.gateway->script = {status(QStringLiteral("succeeded"))};
    const auto pending = h.journaled().value(0);
    const auto resumed = std::make_shared<std::optional<AccountOperationResolution>>();
    runDetached([](QCoro::Task<AccountOperationResolution> run,
                   std::shared_ptr<std::optional<AccountOperationResolution>> out) -> QCoro::Task<void> {
      *out = co_await std::move(run);
    }(h.coordinator->resume(pending), resumed));
    h.gate->complete(true);
    QVERIFY(waitUntil([&] { return first->has_value() && second->has_value() && resumed->has_value(); }));
    QCOMPARE(h.sentKeys.size(), 1);
    QVERIFY(h.gateway->reads.isEmpty());
    QCOMPARE(**first, **second);
    QCOMPARE(**first, **resumed);
    QCOMPARE((*first)->status, Status::Succeeded);
  }

  void contractErrorsReachTheCaller_data() {
    QTest::addColumn<Answer>("mutation");
    QTest::addColumn<QString>("message");
    // The answer is well formed and successful but belongs to another id. It must not be taken as
    // the outcome of this intent.
    QTest::newRow("other id") << raw(R"({"code":0,"message":"ok","data":)" +
                                     viewText(QStringLiteral("someone-else"), QStringLiteral("succeeded"),
                                              QStringLiteral("conversation_delete")) +
                                     "}")
                              << QStringLiteral("Operation response identity does not match request key");
    QTest::newRow("other type") << status(QStringLiteral("succeeded"), QStringLiteral("notifications_read_all"))
                                << QStringLiteral("Operation response type does not match pending intent");
    QTest::newRow("no data") << raw(R"({"code":0,"message":"ok","data":null})")
                             << QStringLiteral("Successful operation envelope is missing data");
    QTest::newRow("malformed") << raw(R"({"code":"0","message":"ok"})") << QStringLiteral("Invalid operation envelope");
  }

  void contractErrorsReachTheCaller() {
    QFETCH(Answer, mutation);
    QFETCH(QString, message);
    Harness h;
    QCOMPARE(failureOf<FormatException>([&] { runTask(h.coordinator->execute(h.intent(), h.request(mutation))); }),
             message);
    // The mutation was sent and its effect is not known, so the entry stays and a retry can use
    // the same id.
    QCOMPARE(h.journaled().size(), 1);
  }

  void journaledIntentOfAnotherType() {
    Harness h;
    QCOMPARE(runTask(h.coordinator->execute(h.intent(), h.request(transportFailure()))).status, Status::Pending);
    // Both intents share one key, so the lookup finds the earlier deletion entry. The mismatch is
    // raised before anything is sent, which leaves the count of sent keys at one.
    QCOMPARE(failureOf<AccountOperationContractException>([&] {
               runTask(h.coordinator->execute(h.intent(AccountOperationType::ConversationHistoryClear),
                                              h.request(status(QStringLiteral("succeeded")))));
             }),
             QStringLiteral("Pending intent has a different operation type"));
    QCOMPARE(h.sentKeys.size(), 1);
  }

  void generatedIdMustBeUuidV4() {
    Harness h;
    // The third group starts with 3 instead of 4, so this is a well-formed UUID of version 3. It
    // is refused before the journal is written or the request is sent.
    h.nextId = QStringLiteral("0f8fad5b-d9cb-369f-a165-70867728950e");
    QCOMPARE(failureOf<AccountOperationContractException>(
                 [&] { runTask(h.coordinator->execute(h.intent(), h.request(status(QStringLiteral("succeeded"))))); }),
             QStringLiteral("Generated operation ID is not UUID v4: 0f8fad5b-d9cb-369f-a165-70867728950e"));
    QVERIFY(h.sentKeys.isEmpty());
    QVERIFY(h.journaled().isEmpty());
  }

  void invalidatedAuthorityCancelsTheRunInFlight() {
    Harness h;
    h.gate = OneShot<bool>();
    const auto outcome = h.start(status(QStringLiteral("succeeded")));
    QVERIFY(waitUntil([&] { return h.sentKeys.size() == 1; }));
    // Comes while the mutation is held at the gate. The answer that follows is a success, yet the
    // run reports Canceled, and the entry stays because the server may have carried out the
    // request.
    h.coordinator->invalidateAuthority();
    h.gate->complete(true);
    QVERIFY(waitUntil([&] { return outcome->has_value(); }));
    QCOMPARE((*outcome)->status, Status::Canceled);
    QCOMPARE((*outcome)->operationId, kOperationId);
    QCOMPARE(h.journaled().size(), 1);
    // The coordinator keeps working for new runs.
    h.gate.reset();
    QCOMPARE(runTask(h.coordinator->execute(h.intent(), h.request(status(QStringLiteral("succeeded"))))).status,
             Status::Succeeded);
  }

  void disposedCoordinatorRefusesWork() {
    Harness h;
    h.coordinator->dispose();
    const QString disposed = QStringLiteral("AccountOperationCoordinator is disposed");
    QCOMPARE(failureOf<StateError>(
                 [&] { runTask(h.coordinator->execute(h.intent(), h.request(status(QStringLiteral("succeeded"))))); }),
             disposed);
    QCOMPARE(failureOf<StateError>([&] { runTask(h.coordinator->acknowledge(kOperationId)); }), disposed);
    // An empty record is enough, because the disposed check comes before the record is looked at.
    QCOMPARE(failureOf<StateError>([&] { runTask(h.coordinator->resume(PendingAccountOperation{})); }), disposed);
    QVERIFY(h.sentKeys.isEmpty());
  }

  void blankIntentKeyFailsBeforeTheJournal() {
    // A journal without a store fails on any access; the argument check comes first.
    AccountOperationCoordinator coordinator(QStringLiteral("u1"), std::make_shared<FakeGateway>(),
                                            std::make_shared<PreferencesAccountOperationStore>(nullptr));
    AccountOperationIntent intent{AccountOperationType::ConversationDelete, QStringLiteral("  "), {}};
    try {
      // This request would fail as a transport error, but it is not reached: the blank key is
      // refused first, under the full path of the argument.
      runTask(coordinator.execute(intent, [](QString) { return answerWith(QByteArray()); }));
      QFAIL("expected ArgumentError");
    } catch (const ArgumentError& error) {
      QCOMPARE(error.name(), QStringLiteral("intent.intentKey"));
      QCOMPARE(error.message(), QStringLiteral("must not be empty"));
    }
  }
};

// Provides a core application without a GUI, whose event loop the waits and detached tasks run on.
QTEST_GUILESS_MAIN(AccountOperationCoordinatorTest)
#include "tst_account_operation_coordinator.moc"
