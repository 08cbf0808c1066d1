/*
 * Drives a NotificationOperationCoordinator against a fake HTTP backend and a real preference
 * file, checking the outcome it returns, the requests it sends and the journal records it leaves.
 * Each test builds its own Harness, scripts how the fake server answers bulk operations, runs a
 * coordinator call and then looks at all three. The journal is the state that links calls: an
 * operation that is not settled stays there, and a later call or recoverPending() picks it up by
 * its operation id. The server must be scripted before the call that is to meet the scripted
 * answer.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "advancing_task_runner.h"
#include "core/network/http_client_factory.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "fake_notifications_server.h"
#include "features/notifications/data/notification_operation_coordinator.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace Qt::StringLiterals;
using namespace tovan::testing;

namespace {

using Status = NotificationOperationOutcomeStatus;

struct Harness {
  // Members are initialised in declaration order, so prefs exists before the journal that is built
  // on it. The backend is started before its base URL is read for the API client.
  explicit Harness(const QString& prefsPath)
      : prefs(new PreferenceStore(prefsPath)), journal(std::make_shared<PreferencesAccountOperationStore>(prefs)) {
    backend.start();
    api = NotificationsApi::create(
        HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(QStringLiteral("tok")));
    coordinator = std::make_unique<NotificationOperationCoordinator>(
        kUser, api, journal, AccountOperationCoordinator::IdGenerator(), &clock);
  }
  // The harness owns prefs through a raw pointer. The coordinator is released first, so that it is
  // gone before the store under its journal is deleted.
  ~Harness() {
    coordinator.reset();
    delete prefs;
  }

  template <typename T>
  T run(QCoro::Task<T> task) {
    // This is the clock the coordinator was constructed with, so its waits between status reads
    // and the runner that drives the task share one time source.
    return runAdvancing(std::move(task), clock);
  }
  QList<PendingAccountOperation> journaled() { return runTask(journal->readAll(kUser)); }
  // Counts exact matches of both method and path, adding each comparison as 0 or 1. A GET of the
  // same path therefore does not count as a DELETE.
  int requestsTo(const QByteArray& method, const QString& path) const {
    int count = 0;
    for (const RecordedRequest& request : backend.requests()) count += request.method == method && request.path == path;
    return count;
  }

  static inline const QString kUser = QStringLiteral("u1");
  ScopedApiDeployment deployment;
  ManualClock clock;
  FakeBackend backend;
  // Takes a pointer to the backend, so it has to stay declared after it: it is then built later
  // and destroyed earlier.
  FakeNotificationsServer server{&backend, kUser};
  PreferenceStore* prefs;
  std::shared_ptr<PreferencesAccountOperationStore> journal;
  std::shared_ptr<NotificationsApi> api;
  std::unique_ptr<NotificationOperationCoordinator> coordinator;
};

}  // namespace

class NotificationOperationCoordinatorTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls init() before each test function and each data row, so every run opens a new
  // file, prefs-1.db, prefs-2.db and so on. A journal record from one run cannot turn up in the
  // next.
  void init() { m_path = m_dir.filePath(QStringLiteral("prefs-%1.db").arg(++m_round)); }

  void appliedOperationsAreAcknowledged() {
    Harness h(m_path);
    QList<QJsonObject> three = {FakeNotificationsServer::notification(u"a"_s, u"friend_request"_s),
                                FakeNotificationsServer::notification(u"b"_s, u"friend_request"_s, true),
                                FakeNotificationsServer::notification(u"c"_s, u"friend_request"_s, true)};
    h.server.setNotifications(three);

    const NotificationOperationOutcome readAll = h.run(h.coordinator->markAllRead());
    QCOMPARE(readAll.status, Status::applied);
    QCOMPARE(readAll.operationType, AccountOperationType::NotificationsReadAll);
    // The last request is still the POST itself, which shows that an operation applied at once is
    // not followed by a status read.
    const RecordedRequest post = h.backend.requests().last();
    QCOMPARE(post.path, QStringLiteral("/api/v1/notifications/read-all"));
    // The operation id doubles as the idempotency key, which ties the request on the server to the
    // journal record.
    QCOMPARE(QString::fromUtf8(post.header("Idempotency-Key")), *readAll.operationId);

    // Puts the list back as it was before the read-all, so the delete-all starts from three known
    // entries and must report 3.
    h.server.setNotifications(three);
    const NotificationOperationOutcome deleted = h.run(h.coordinator->deleteAll());
    QCOMPARE(deleted.status, Status::applied);
    QCOMPARE(deleted.deletedCount, 3);
    QVERIFY(h.journaled().isEmpty());
  }

  void serverRefusalIsAFailedOutcome() {
    Harness h(m_path);
    // The server answers the request but reports the operation as failed. That is a final answer,
    // so the outcome carries the server's code and message and the record is removed from the
    // journal.
    h.server.scriptBulkStatuses({QStringLiteral("failed")});
    const NotificationOperationOutcome outcome = h.run(h.coordinator->deleteAll());
    QCOMPARE(outcome.status, Status::failed);
    QCOMPARE(outcome.error->code(), QStringLiteral("4090"));
    QCOMPARE(outcome.error->message(), QStringLiteral("通知操作失败"));
    QVERIFY(h.journaled().isEmpty());
  }

  // A result that never validates ends as one failed outcome and leaves nothing behind to block later runs.
  void invalidResultEndsFailedAndFreesTheJournal_data() {
    QTest::addColumn<bool>("readAll");
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QString>("message");
    // Each row breaks one thing. Here read_all is true as required, but the additional entry alone
    // makes the result invalid.
    QTest::newRow("read-all with a second entry")
        << true << QJsonObject{{u"read_all"_s, true}, {u"extra"_s, 1}} << "Invalid notifications_read_all result";
    QTest::newRow("read-all false") << true << QJsonObject{{u"read_all"_s, false}}
                                    << "Invalid notifications_read_all result";
    // The unread count of 0 is acceptable, so the row fails on the deleted count of -1.
    QTest::newRow("delete-all negative count")
        << false << QJsonObject{{u"deleted_count"_s, -1}, {u"unread_deleted_count"_s, 0}}
        << "Invalid notifications_delete_all result";
    QTest::newRow("delete-all missing unread count")
        << false << QJsonObject{{u"deleted_count"_s, 2}} << "Invalid notifications_delete_all result";
  }
  void invalidResultEndsFailedAndFreesTheJournal() {
    QFETCH(bool, readAll);
    QFETCH(QJsonObject, result);
    QFETCH(QString, message);
    Harness h(m_path);
    readAll ? h.server.setReadAllResult(result) : h.server.setDeleteAllResult(result);
    // Starts a new coordinator call every time it is invoked. The test uses it once with the bad
    // result in place and once after that result has been withdrawn.
    auto run = [&] { return h.run(readAll ? h.coordinator->markAllRead() : h.coordinator->deleteAll()); };

    const NotificationOperationOutcome failed = run();
    QCOMPARE(failed.status, Status::failed);
    QCOMPARE(failed.error->code(), QStringLiteral("invalid_operation_result"));
    QCOMPARE(failed.error->message(), message);
    // Asked again after each of the journal's three polling delays, then given up.
    QCOMPARE(h.server.statusReads(), 3);
    QVERIFY(h.journaled().isEmpty());
    // Recovery works from the journal, so an emptied journal gives an empty list and not a second
    // failure for the same operation.
    QVERIFY(h.run(h.coordinator->recoverPending()).isEmpty());

    // A later call starts a fresh operation.
    readAll ? h.server.setReadAllResult(std::nullopt) : h.server.setDeleteAllResult(std::nullopt);
    const NotificationOperationOutcome next = run();
    QCOMPARE(next.status, Status::applied);
    // A repeated id would mean that the failed operation had been taken up again instead of a new
    // one being started.
    QVERIFY(next.operationId != failed.operationId);
  }

  void unknownStateIsOnlyAskedAboutAfterwards() {
    Harness h(m_path);
    h.server.scriptBulkStatuses({QStringLiteral("unknown")});
    const NotificationOperationOutcome first = h.run(h.coordinator->deleteAll());
    QCOMPARE(first.status, Status::needsCurrentResult);
    // Unlike a failure, an unknown state keeps its record. The phase stored in the payload is what
    // tells the second call to ask for the result and not to send the deletion again.
    const QList<PendingAccountOperation> marked = h.journaled();
    QCOMPARE(marked.size(), 1);
    QCOMPARE(marked[0].payload.value(QLatin1StringView("notification_recovery_phase")).toString(),
             QStringLiteral("current_result_only"));

    // The count is taken before the second call, so the comparison below proves that this call
    // sent no further DELETE.
    const int deletes = h.requestsTo("DELETE", QStringLiteral("/api/v1/notifications"));
    const NotificationOperationOutcome again = h.run(h.coordinator->deleteAll());
    QCOMPARE(again.status, Status::needsCurrentResult);
    QCOMPARE(again.operationId, first.operationId);
    QCOMPARE(h.requestsTo("DELETE", QStringLiteral("/api/v1/notifications")), deletes);
    // Both calls together cost one status read, so an unknown state does not go through the three
    // polls that a processing one gets.
    QCOMPARE(h.server.statusReads(), 1);
  }

  void recoveryResumesOnlyNotificationOperations() {
    Harness h(m_path);
    // Still processing after the three polls: pending, and journaled.
    h.server.scriptBulkStatuses({u"processing"_s, u"processing"_s, u"processing"_s, u"processing"_s, u"succeeded"_s});
    // The first "processing" answers the POST and the next three answer the polls. That leaves
    // "succeeded" for the status read made by recoverPending() below.
    const NotificationOperationOutcome pending = h.run(h.coordinator->markAllRead());
    QCOMPARE(pending.status, Status::pending);
    // A record of another feature in the same user's journal. It is written directly to the
    // journal, and recovery must neither report it nor remove it.
    const PendingAccountOperation chat{.operationId = QStringLiteral("6f1c2d3e-4b5a-4c6d-8e7f-001122334455"),
                                       .type = AccountOperationType::ConversationDelete,
                                       .intentKey = QStringLiteral("conversation_delete:c1")};
    runTask(h.journal->upsert(Harness::kUser, chat));

    const QList<NotificationOperationOutcome> outcomes = h.run(h.coordinator->recoverPending());
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes[0].status, Status::applied);
    QCOMPARE(outcomes[0].operationId, pending.operationId);
    const QList<PendingAccountOperation> left = h.journaled();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left[0].operationId, chat.operationId);
  }

  void recoveryTurnsContractBreachesIntoFailedOutcomes() {
    Harness h(m_path);
    // The server knows the id as a delete-all; the journal says read-all.
    const QString id = QStringLiteral("0d9e8f7a-6b5c-4d3e-9f10-112233445566");
    h.server.scriptBulkStatuses({QStringLiteral("processing")});
    // Calls the API directly, so the server learns the id while the journal stays empty. The
    // record written next can then disagree with it about the type.
    runTask(h.api->deleteAll(id));
    runTask(h.journal->upsert(Harness::kUser,
                              PendingAccountOperation{.operationId = id,
                                                      .type = AccountOperationType::NotificationsReadAll,
                                                      .intentKey = QStringLiteral("notifications_read_all")}));

    // The mismatch has to come back as an entry in the list. An exception here would end recovery
    // without an outcome for the caller to show.
    const QList<NotificationOperationOutcome> outcomes = h.run(h.coordinator->recoverPending());
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes[0].status, Status::failed);
    QCOMPARE(outcomes[0].operationId, id);
    QCOMPARE(outcomes[0].error->code(), QStringLiteral("invalid_operation_result"));
    QCOMPARE(outcomes[0].error->message(), QStringLiteral("Operation response type does not match pending intent"));
    // Seen once: the next start-up has nothing left to recover.
    QVERIFY(h.journaled().isEmpty());
    QVERIFY(h.run(h.coordinator->recoverPending()).isEmpty());
  }

  void disposedRunsEndCanceled() {
    Harness h(m_path);
    h.server.scriptBulkStatuses({QStringLiteral("processing")});
    auto task = h.coordinator->markAllRead();
    // Waits until the POST has reached the backend, so that dispose() meets a run in progress. The
    // scripted "processing" keeps that run from being finished by the first answer.
    QVERIFY(waitUntil([&] { return h.requestsTo("POST", QStringLiteral("/api/v1/notifications/read-all")) == 1; }));
    h.coordinator->dispose();
    // The task is still awaited after dispose(): it must complete with a canceled outcome, neither
    // hanging nor throwing.
    QCOMPARE(h.run(std::move(task)).status, Status::canceled);
  }

 private:
  QTemporaryDir m_dir;
  QString m_path;
  int m_round = 0;
};

QTEST_GUILESS_MAIN(NotificationOperationCoordinatorTest)
#include "tst_notification_operation_coordinator.moc"
