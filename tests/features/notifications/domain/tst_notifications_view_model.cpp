/*
 * Drives the notifications view model through loading, caching, paging, read marks, bulk
 * operations, realtime events and disposal, with a scripted repository in place of a server. A
 * test queues answers, runs a view model task with runTask, then compares the view state with the
 * calls the repository recorded. Page answers are handed out in the order they were queued for
 * that page number, so they must be queued before the request that needs them; a request without
 * one fails. Gates hold an answer back so that another action can overtake a load in flight.
 */
#include <QtTest>

#include "async_gate.h"
#include "core/errors/argument_error.h"
#include "core/errors/format_exception.h"
#include "core/errors/state_error.h"
#include "core/network/api_exception.h"
#include "features/notifications/domain/notifications_view_model.h"
#include "task_runner.h"

using namespace tovan;
using namespace Qt::StringLiterals;
using namespace tovan::testing;

namespace {

using Status = NotificationsLoadStatus;
using BulkStatus = NotificationBulkOperationStatus;
using OutcomeStatus = NotificationOperationOutcomeStatus;

// The tests tell items apart by id and read flag alone; type and title are filler.
NotificationDto item(const char* id, bool read = false) {
  NotificationDto notification;
  notification.id = QString::fromUtf8(id);
  notification.type = QStringLiteral("friend_request");
  notification.title = notification.id;
  notification.read = read;
  return notification;
}

// Builds a successful page answer. The unread count is given separately and need not match the
// items, so a test can show that the view model takes it from the envelope.
NotificationsEnvelope page(qint64 number, qint64 totalPages, qint64 viewVersion, QList<NotificationDto> items,
                           qint64 unread = 1) {
  NotificationsEnvelope envelope;
  envelope.message = QStringLiteral("ok");
  envelope.items = std::move(items);
  envelope.page = number;
  // Derived from the page count at 20 entries a page, so 2 pages give a total of 40 however few
  // items are listed.
  envelope.total = totalPages * 20;
  envelope.totalPages = totalPages;
  envelope.unreadCount = unread;
  envelope.viewVersion = viewVersion;
  // The token changes with the view version and the page number: view version 4 and page 1 give
  // "rt-4-1". After a reload from a newer view, a test can therefore tell the new token from the
  // old one.
  envelope.readThrough = QStringLiteral("rt-%1-%2").arg(viewVersion).arg(number);
  return envelope;
}

// A repository whose answers the test scripts; each page answer may wait for a gate.
class ScriptedRepository final : public NotificationsRepository {
 public:
  // One scripted answer: an envelope or an error, with an optional gate to wait for first. With
  // neither envelope nor error it stands for "nothing scripted" and the request throws.
  struct PageAnswer {
    std::optional<NotificationsEnvelope> page;
    std::exception_ptr error;
    std::shared_ptr<AsyncGate> gate;
  };

  QString currentUserId() const override { return QStringLiteral("u1"); }

  // Notes the request before anything can fail or wait, so requestedPages also counts loads that
  // are later dropped or raise.
  QCoro::Task<NotificationsEnvelope> listNotificationsPage(int number, int limit) override {
    requestedPages << number;
    limits << limit;
    // value() works on a copy and adds no entry for a page without a script. The answer leaves the
    // queue before the gate is awaited, so a second request for the same page gets the next answer
    // while the first still waits.
    PageAnswer answer = answers.value(number).isEmpty() ? PageAnswer{} : answers[number].takeFirst();
    if (answer.gate) co_await answer.gate->wait();
    if (answer.error) std::rethrow_exception(answer.error);
    if (!answer.page) throw ApiException(QStringLiteral("没有脚本"));
    co_return *answer.page;
  }
  QCoro::Task<NotificationsBasicResponse> markRead(QString id) override {
    markedRead << id;
    co_return NotificationsBasicResponse{0, QStringLiteral("ok")};
  }
  QCoro::Task<NotificationsBasicResponse> submitReadThrough(QString token) override {
    // Recorded before the scripted error is thrown, so failed attempts count as submissions too.
    submitted << token;
    if (readThroughError) std::rethrow_exception(readThroughError);
    co_return NotificationsBasicResponse{0, QStringLiteral("ok")};
  }
  QCoro::Task<std::optional<NotificationsEnvelope>> readCachedFirstPage() override { co_return cached; }
  QCoro::Task<void> writeCachedFirstPage(NotificationsEnvelope envelope) override {
    // Written pages become the cached page, so a later readCachedFirstPage() returns them; a test
    // may also set the field directly, which leaves cacheWrites untouched.
    cached = envelope;
    ++cacheWrites;
    co_return;
  }
  QCoro::Task<void> clearCachedFirstPage() override {
    cached.reset();
    ++cacheClears;
    co_return;
  }
  // Both bulk operations draw from the one outcomes queue, so a test must queue outcomes in the
  // order it calls the operations, whichever kind they are.
  QCoro::Task<NotificationOperationOutcome> markAllReadOperation() override { co_return takeOutcome(); }
  QCoro::Task<NotificationOperationOutcome> deleteAllOperation() override { co_return takeOutcome(); }
  QCoro::Task<QList<NotificationOperationOutcome>> recoverPendingOperations() override { co_return recovered; }
  void dispose() override { disposed = true; }

  void answer(int number, NotificationsEnvelope envelope, std::shared_ptr<AsyncGate> gate = nullptr) {
    answers[number].append(PageAnswer{std::move(envelope), nullptr, std::move(gate)});
  }
  void fail(int number, std::exception_ptr error) { answers[number].append(PageAnswer{std::nullopt, error, nullptr}); }

  // A queue for each page number. Answers for page 1 and page 2 may be queued in any relative
  // order; only the order within one page counts.
  QHash<int, QList<PageAnswer>> answers;
  QList<int> requestedPages;
  QList<int> limits;
  QStringList markedRead;
  QStringList submitted;
  std::exception_ptr readThroughError;
  std::optional<NotificationsEnvelope> cached;
  int cacheWrites = 0;
  int cacheClears = 0;
  QList<NotificationOperationOutcome> outcomes;
  QList<NotificationOperationOutcome> recovered;
  bool disposed = false;

 private:
  // Throws inside the calling coroutine, so an empty queue reaches the view model as an exception
  // of the awaited operation, not as a failed outcome.
  NotificationOperationOutcome takeOutcome() {
    if (outcomes.isEmpty()) throw ApiException(QStringLiteral("没有脚本"));
    return outcomes.takeFirst();
  }
};

NotificationOperationOutcome outcome(OutcomeStatus status, AccountOperationType type,
                                     std::optional<qint64> deleted = std::nullopt) {
  return NotificationOperationOutcome{
      .status = status, .operationId = QStringLiteral("op-1"), .operationType = type, .deletedCount = deleted};
}

// Builds a complete, valid event payload; tests spoil one field of it at a time. Only the versions
// and the user vary, because acceptance is decided on them once the payload is well formed.
JsonObject viewUpdated(qint64 viewVersion, qint64 syncVersion, const QString& user = QStringLiteral("u1")) {
  return JsonObject{{QStringLiteral("user_id"), user},
                    {QStringLiteral("operation"), QStringLiteral("read_one")},
                    {QStringLiteral("read_through_seq"), 1},
                    {QStringLiteral("deleted_through_seq"), 0},
                    {QStringLiteral("view_version"), viewVersion},
                    {QStringLiteral("sync_version"), syncVersion}};
}

// Holds a view model, its repository and a count of its change signals. The user id is passed with
// spaces around it, yet events for "u1" are accepted, so these tests also rely on the id being
// trimmed.
struct Harness {
  Harness() : repository(std::make_shared<ScriptedRepository>()), viewModel(QStringLiteral(" u1 "), repository) {
    QObject::connect(&viewModel, &NotificationsViewModel::changed, [this] { ++changes; });
  }
  // Must be declared before viewModel: members are initialised in declaration order, and the view
  // model's constructor is given this pointer.
  std::shared_ptr<ScriptedRepository> repository;
  NotificationsViewModel viewModel;
  int changes = 0;
  const NotificationsViewState& state() const { return viewModel.state(); }
};

}  // namespace

// Lets JsonObject be a test data column and be read back with QFETCH. The macro has to stand at
// global scope, before the first use of the type in a column.
Q_DECLARE_METATYPE(tovan::JsonObject)

class NotificationsViewModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initialStateAndFirstLoad() {
    Harness h;
    // Page 0 means that nothing was loaded yet, while hasMore() is already true.
    QCOMPARE(h.state().page(), 0);
    QVERIFY(h.state().hasMore());
    QCOMPARE(h.state().status(), Status::idle);
    QVERIFY(!h.state().hasCurrentResult());

    h.repository->answer(1, page(1, 2, 4, {item("a"), item("b", true)}));
    runTask(h.viewModel.loadFirstPage());
    QCOMPARE(h.repository->limits, QList<int>{20});
    QCOMPARE(h.state().status(), Status::success);
    QCOMPARE(h.state().items().size(), 2);
    QVERIFY(h.state().hasCurrentResult());
    QVERIFY(h.state().hasMore());
    QCOMPARE(h.state().readThrough(), QStringLiteral("rt-4-1"));
    QCOMPARE(h.repository->cacheWrites, 1);
  }

  // A failed reload is both raised to the caller and kept in the state. The list from the earlier
  // load stays visible, and the refreshing flag must not stay set.
  void loadFailureKeepsItemsAndRaises() {
    Harness h;
    h.repository->answer(1, page(1, 1, 1, {item("a")}));
    runTask(h.viewModel.loadFirstPage());
    h.repository->fail(1, std::make_exception_ptr(ApiException(QStringLiteral("网络连接失败"))));
    QVERIFY_THROWS_EXCEPTION(ApiException, runTask(h.viewModel.loadFirstPage()));
    QCOMPARE(h.state().status(), Status::error);
    QVERIFY(h.state().error());
    QCOMPARE(h.state().items().size(), 1);
    QVERIFY(!h.state().isRefreshing());
  }

  // View version 5 from the cache beats 4 from the server. The load still ends in success, but the
  // older page is neither shown nor written over the cache.
  void cachedPageNewerThanServerWins() {
    Harness h;
    h.repository->cached = page(1, 1, 5, {item("cached")});
    runTask(h.viewModel.hydrateFromCache());
    QCOMPARE(h.state().items()[0].id, QStringLiteral("cached"));
    // Cached items are shown without counting as a current result; only a load from the server
    // sets that.
    QVERIFY(!h.state().hasCurrentResult());

    h.repository->answer(1, page(1, 1, 4, {item("older")}));
    runTask(h.viewModel.loadFirstPage());
    QCOMPARE(h.state().items()[0].id, QStringLiteral("cached"));
    QCOMPARE(h.state().status(), Status::success);
    QCOMPARE(h.repository->cacheWrites, 0);
  }

  void cacheNeverReplacesACurrentResult() {
    Harness h;
    h.repository->answer(1, page(1, 1, 1, {item("fresh")}));
    runTask(h.viewModel.loadFirstPage());
    // Version 9 is far above the loaded version 1, so this shows that a current result shuts out
    // the cache whatever the versions say.
    h.repository->cached = page(1, 1, 9, {item("cached")});
    runTask(h.viewModel.hydrateFromCache());
    QCOMPARE(h.state().items()[0].id, QStringLiteral("fresh"));
  }

  // Both answers carry view version 1, so versions cannot settle which one wins; the later call
  // does.
  void olderLoadIsDroppedForANewerOne() {
    Harness h;
    auto gate = std::make_shared<AsyncGate>();
    h.repository->answer(1, page(1, 1, 1, {item("slow")}), gate);
    h.repository->answer(1, page(1, 1, 1, {item("fast")}));
    // A QCoro task starts running when it is called, so this load has taken the gated answer
    // before the next one asks and receives "fast".
    auto slow = h.viewModel.loadFirstPage();
    runTask(h.viewModel.loadFirstPage());
    gate->open();
    runTask(std::move(slow));
    QCOMPARE(h.state().items()[0].id, QStringLiteral("fast"));
    // One write, from the fast load: a dropped answer must not reach the cache either.
    QCOMPARE(h.repository->cacheWrites, 1);
  }

  // loadNextPage() returns false after a merge or when there is nothing to load, and true when it
  // had to start over from page 1.
  void nextPagesMergeOrReload() {
    Harness h;
    h.repository->answer(1, page(1, 2, 3, {item("a"), item("b")}));
    runTask(h.viewModel.loadFirstPage());
    // Page 2 overlaps page 1 in "b". Merging [a, b] with [b, c] gives three items, and "b" takes
    // the read flag of the newer copy while keeping its place at index 1.
    h.repository->answer(2, page(2, 2, 3, {item("b", true), item("c")}));
    QVERIFY(!runTask(h.viewModel.loadNextPage()));
    QCOMPARE(h.state().items().size(), 3);
    QVERIFY(h.state().items()[1].read);
    QCOMPARE(h.state().page(), 2);
    QVERIFY(!h.state().hasMore());
    // Nothing more to load: no request.
    QVERIFY(!runTask(h.viewModel.loadNextPage()));
    QCOMPARE(h.repository->requestedPages, (QList<int>{1, 2}));

    // A page from a newer view reloads the first page instead of merging.
    Harness moved;
    moved.repository->answer(1, page(1, 3, 3, {item("a")}));
    runTask(moved.viewModel.loadFirstPage());
    // Version 4 against the loaded 3 means the list has moved, so "x" is discarded and the second
    // answer for page 1 supplies the whole list.
    moved.repository->answer(2, page(2, 3, 4, {item("x")}));
    moved.repository->answer(1, page(1, 3, 4, {item("new")}));
    QVERIFY(runTask(moved.viewModel.loadNextPage()));
    QCOMPARE(moved.repository->requestedPages, (QList<int>{1, 2, 1}));
    QCOMPARE(moved.state().items().size(), 1);
    QCOMPARE(moved.state().items()[0].id, QStringLiteral("new"));
    QCOMPARE(moved.state().page(), 1);
  }

  void emptyListHasNoMore() {
    Harness h;
    // Page 1 of 0 pages: the end is reached although the page number is already above the page
    // count.
    h.repository->answer(1, page(1, 0, 1, {}, 0));
    runTask(h.viewModel.loadFirstPage());
    QVERIFY(!h.state().hasMore());
  }

  void readThroughOnceAndStaleTokenReloads() {
    Harness h;
    h.repository->answer(1, page(1, 1, 1, {item("a")}));
    runTask(h.viewModel.loadFirstPage());
    // A token that is not the one of the page on show is ignored without a request, and the right
    // token goes out once however often the page is displayed.
    runTask(h.viewModel.firstPageDisplayed(QStringLiteral("other")));
    QVERIFY(h.repository->submitted.isEmpty());
    runTask(h.viewModel.firstPageDisplayed(QStringLiteral("rt-1-1")));
    runTask(h.viewModel.firstPageDisplayed(QStringLiteral("rt-1-1")));
    QCOMPARE(h.repository->submitted, QStringList{u"rt-1-1"_s});

    Harness stale;
    stale.repository->answer(1, page(1, 1, 1, {item("a")}));
    runTask(stale.viewModel.loadFirstPage());
    // This error code is not raised to the caller: the view model reads the first page again and
    // so gets a token for view version 2. Compare the failure without a code in the next test,
    // which is raised.
    stale.repository->readThroughError =
        std::make_exception_ptr(ApiException(QStringLiteral("旧"), QStringLiteral("2049")));
    stale.repository->answer(1, page(1, 1, 2, {item("a")}));
    runTask(stale.viewModel.firstPageDisplayed(QStringLiteral("rt-1-1")));
    QCOMPARE(stale.repository->requestedPages, (QList<int>{1, 1}));
    QCOMPARE(stale.state().readThrough(), QStringLiteral("rt-2-1"));
    // The old token no longer matches "rt-2-1", so nothing more is sent.
    runTask(stale.viewModel.firstPageDisplayed(QStringLiteral("rt-1-1")));
    QCOMPARE(stale.repository->submitted, QStringList{u"rt-1-1"_s});
  }

  // A token counts as submitted only once the call succeeded. Were it remembered earlier, the
  // second display would send nothing and the read mark would be lost.
  void otherReadThroughFailuresMayBeRetried() {
    Harness h;
    h.repository->answer(1, page(1, 1, 1, {item("a")}));
    runTask(h.viewModel.loadFirstPage());
    h.repository->readThroughError = std::make_exception_ptr(ApiException(QStringLiteral("网络连接失败")));
    QVERIFY_THROWS_EXCEPTION(ApiException, runTask(h.viewModel.firstPageDisplayed(QStringLiteral("rt-1-1"))));
    h.repository->readThroughError = nullptr;
    runTask(h.viewModel.firstPageDisplayed(QStringLiteral("rt-1-1")));
    QCOMPARE(h.repository->submitted.size(), 2);
  }

  // Each row is judged against a loaded view version of 3. A higher sync version is enough at the
  // same view version, but an older view is refused even with sync version 5. The malformed rows
  // use view version 4, so without their bad field they would be accepted.
  void realtimeViewUpdates_data() {
    QTest::addColumn<JsonObject>("data");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("own versions") << viewUpdated(3, 0) << "notification.view_updated" << false;
    QTest::newRow("higher sync") << viewUpdated(3, 1) << "notification.view_updated" << true;
    QTest::newRow("older view") << viewUpdated(2, 5) << "notification.view_updated" << false;
    QTest::newRow("other user") << viewUpdated(4, 1, QStringLiteral("u2")) << "notification.view_updated" << false;
    QTest::newRow("other event") << viewUpdated(4, 1) << "notification.created" << false;
    JsonObject badOperation = viewUpdated(4, 1);
    badOperation.insert(QStringLiteral("operation"), QStringLiteral("purge"));
    QTest::newRow("bad operation") << badOperation << "notification.view_updated" << false;
    JsonObject negative = viewUpdated(4, 1);
    negative.insert(QStringLiteral("deleted_through_seq"), -1);
    QTest::newRow("negative seq") << negative << "notification.view_updated" << false;
  }
  void realtimeViewUpdates() {
    QFETCH(JsonObject, data);
    QFETCH(QString, type);
    QFETCH(bool, accepted);
    Harness h;
    h.repository->answer(1, page(1, 1, 3, {item("a")}));
    runTask(h.viewModel.loadFirstPage());
    // Queued for refused rows as well, so that an unwanted reload would show up in the request
    // count instead of as a missing script.
    h.repository->answer(1, page(1, 1, 4, {item("b")}));
    QCOMPARE(runTask(h.viewModel.handleRealtimeEvent(data, type)), accepted);
    QCOMPARE(h.repository->requestedPages.size(), accepted ? 2 : 1);
  }

  void eventParseErrorsNameTheField() {
    // The version is the text "1" where a number is expected. The message must name that field,
    // and a parse that goes through ends in QFAIL.
    JsonObject data = viewUpdated(1, 1);
    data.insert(QStringLiteral("sync_version"), QStringLiteral("1"));
    try {
      NotificationViewUpdatedEvent::parse(data, QStringLiteral("notification.view_updated"));
      QFAIL("accepted");
    } catch (const FormatException& error) {
      QCOMPARE(error.message(), QStringLiteral("Invalid notification view field: sync_version"));
    }
  }

  void markReadUpdatesOnlyAShownUnreadItem() {
    Harness h;
    h.repository->answer(1, page(1, 1, 1, {item("a"), item("b", true)}, 5));
    runTask(h.viewModel.loadFirstPage());
    // An id that is not in the list is still reported to the repository, but the count stays at 5.
    // It also stays for "b", which is read already, and drops to 4 only for "a".
    runTask(h.viewModel.markRead(QStringLiteral("elsewhere")));
    QCOMPARE(h.repository->markedRead, QStringList{u"elsewhere"_s});
    QCOMPARE(h.state().unreadCount(), 5);
    runTask(h.viewModel.markRead(QStringLiteral("b")));
    QCOMPARE(h.state().unreadCount(), 5);
    runTask(h.viewModel.markRead(QStringLiteral("a")));
    QCOMPARE(h.state().unreadCount(), 4);
    QVERIFY(h.state().items()[0].read);
  }

  // The waiting answer still lists "a" as unread. If it were applied after markRead(), it would
  // undo the mark, so the load is dropped and "late" never appears.
  void markReadDropsALoadInFlight() {
    Harness h;
    h.repository->answer(1, page(1, 1, 1, {item("a")}));
    runTask(h.viewModel.loadFirstPage());
    auto gate = std::make_shared<AsyncGate>();
    h.repository->answer(1, page(1, 1, 1, {item("a"), item("late")}), gate);
    auto load = h.viewModel.loadFirstPage();
    runTask(h.viewModel.markRead(QStringLiteral("a")));
    gate->open();
    runTask(std::move(load));
    QCOMPARE(h.state().items().size(), 1);
    QVERIFY(h.state().items()[0].read);
  }

  // The steps build on one another in a single view model: seven unread become none, then the list
  // is emptied, then refilled by a reload with "c", which the failed operations must leave in
  // place.
  void bulkOperations() {
    Harness h;
    h.repository->answer(1, page(1, 2, 1, {item("a"), item("b")}, 7));
    runTask(h.viewModel.loadFirstPage());

    h.repository->outcomes = {outcome(OutcomeStatus::applied, AccountOperationType::NotificationsReadAll)};
    QCOMPARE(runTask(h.viewModel.markAllRead()).status, OutcomeStatus::applied);
    QCOMPARE(h.state().readAllOperation().status, BulkStatus::applied);
    QCOMPARE(h.state().unreadCount(), 0);
    QVERIFY(h.state().items()[0].read && h.state().items()[1].read);

    h.repository->outcomes = {outcome(OutcomeStatus::applied, AccountOperationType::NotificationsDeleteAll, 2)};
    runTask(h.viewModel.deleteAll());
    QVERIFY(h.state().items().isEmpty());
    QVERIFY(!h.state().hasMore());
    QCOMPARE(h.state().page(), 1);
    // With the list gone there is no page to confirm as read, so the token is emptied along with
    // the cache.
    QCOMPARE(h.state().readThrough(), QString());
    QCOMPARE(h.repository->cacheClears, 1);
    QCOMPARE(h.state().lastOperation()->deletedCount, 2);

    // Unknown server state: the first page is read again.
    h.repository->outcomes = {outcome(OutcomeStatus::needsCurrentResult, AccountOperationType::NotificationsReadAll)};
    h.repository->answer(1, page(1, 1, 2, {item("c")}));
    runTask(h.viewModel.markAllRead());
    // The status keeps saying needsCurrentResult after the reload has succeeded; the reload does
    // not turn it into applied.
    QCOMPARE(h.state().readAllOperation().status, BulkStatus::needsCurrentResult);
    QCOMPARE(h.state().items()[0].id, QStringLiteral("c"));

    // A failed outcome is shown, not raised; an exception marks the operation failed and is raised.
    NotificationOperationOutcome failed = outcome(OutcomeStatus::failed, AccountOperationType::NotificationsDeleteAll);
    failed.error = ApiException(QStringLiteral("Invalid notifications_delete_all result"),
                                QStringLiteral("invalid_operation_result"));
    h.repository->outcomes = {failed};
    QCOMPARE(runTask(h.viewModel.deleteAll()).status, OutcomeStatus::failed);
    QCOMPARE(h.state().deleteAllOperation().status, BulkStatus::failed);
    QVERIFY(h.state().deleteAllOperation().error);
    QCOMPARE(h.state().items().size(), 1);
    // The outcomes queue is empty by now, so the repository throws. No outcome arrived, hence no
    // operation id is kept.
    QVERIFY_THROWS_EXCEPTION(ApiException, runTask(h.viewModel.markAllRead()));
    QCOMPARE(h.state().readAllOperation().status, BulkStatus::failed);
    QVERIFY(!h.state().readAllOperation().operationId);
  }

  void busyWhileABulkOperationRuns() {
    Harness h;
    bool sawBusy = false;
    // The repository answers at once, so busy is never visible between two statements of the test.
    // It is caught in the change signal, and the flag keeps its first true value while later
    // signals report an idle panel.
    QObject::connect(&h.viewModel, &NotificationsViewModel::changed,
                     [&] { sawBusy = sawBusy || (h.state().isBulkOperationBusy() && h.state().isPanelBusy()); });
    h.repository->outcomes = {outcome(OutcomeStatus::pending, AccountOperationType::NotificationsReadAll)};
    runTask(h.viewModel.markAllRead());
    QVERIFY(sawBusy);
    // Pending is a result, not a running call: the operation is unsettled but the panel is free
    // again.
    QCOMPARE(h.state().readAllOperation().status, BulkStatus::pending);
    QVERIFY(!h.state().isPanelBusy());
  }

  // Two of the three outcomes ask for a current result, yet only one reload may follow. Only one
  // answer is queued, so a second reload would fail.
  void recoveryAppliesOutcomesAndReloadsOnce() {
    Harness h;
    h.repository->answer(1, page(1, 1, 1, {item("a")}, 1));
    runTask(h.viewModel.loadFirstPage());
    h.repository->recovered = {outcome(OutcomeStatus::applied, AccountOperationType::NotificationsReadAll),
                               outcome(OutcomeStatus::needsCurrentResult, AccountOperationType::NotificationsDeleteAll),
                               outcome(OutcomeStatus::needsCurrentResult, AccountOperationType::NotificationsReadAll)};
    h.repository->answer(1, page(1, 1, 2, {}, 0));
    QCOMPARE(runTask(h.viewModel.recoverPendingAndRefresh()).size(), 3);
    QCOMPARE(h.repository->requestedPages, (QList<int>{1, 1}));
    QCOMPARE(h.state().deleteAllOperation().status, BulkStatus::needsCurrentResult);
    QVERIFY(h.state().items().isEmpty());

    // An operation type that does not belong to notifications is refused with a StateError, which
    // is also kept in the state.
    h.repository->recovered = {outcome(OutcomeStatus::applied, AccountOperationType::ConversationDelete)};
    QVERIFY_THROWS_EXCEPTION(StateError, runTask(h.viewModel.recoverPendingAndRefresh()));
    QVERIFY(h.state().error());
  }

  void disposeDropsLoadsAndChanges() {
    Harness h;
    auto gate = std::make_shared<AsyncGate>();
    h.repository->answer(1, page(1, 1, 1, {item("a")}), gate);
    auto load = h.viewModel.loadFirstPage();
    h.viewModel.dispose();
    // Copied after dispose() so that a signal sent by dispose() itself would not count, only those
    // from the load that finishes later.
    const int changes = h.changes;
    gate->open();
    // The dropped load has to end normally: an exception from it would be rethrown here.
    runTask(std::move(load));
    QCOMPARE(h.changes, changes);
    QVERIFY(h.state().items().isEmpty());
    QCOMPARE(h.repository->cacheWrites, 0);
  }

  // Spaces alone leave nothing after trimming, so construction fails before any repository call.
  void blankUserIsRefused() {
    QVERIFY_THROWS_EXCEPTION(ArgumentError,
                             NotificationsViewModel(QStringLiteral(" "), std::make_shared<ScriptedRepository>()));
  }
};

// Runs the tests in a QCoreApplication without a GUI. The class with Q_OBJECT is defined in a
// .cpp, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(NotificationsViewModelTest)
#include "tst_notifications_view_model.moc"
