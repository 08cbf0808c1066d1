/*
 * Checks how friend identities are refreshed, with a hand-driven clock and a scripted source in
 * place of real time and network. A test triggers a pass through the clock, a lifecycle change, a
 * reconnect or a direct call, then compares the number of source requests with the state's
 * revision, identities and error. A gate in the source holds a pass open, so that a test can act
 * in the middle of it. The projection is shared with contacts reloads, and the staleness tests
 * start such requests on it to see which side gives way.
 */
#include <QSignalSpy>
#include <QtTest>

#include "async_gate.h"
#include "core/lifecycle/app_lifecycle_state.h"
#include "core/network/api_exception.h"
#include "features/friends/domain/friend_identity_projection_view_model.h"
#include "features/friends/domain/friend_identity_refresh_view_model.h"
#include "features/friends/domain/friend_identity_source.h"
#include "manual_clock.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

// The test table stores this enum in QVariant-backed columns, which needs the metatype. The macro
// has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(tovan::AppLifecycleState)

namespace {

// The friend list as the refresh reads it; answers wait for the gate while one is set.
class ScriptedSource final : public FriendIdentitySource {
 public:
  QCoro::Task<QList<FriendIdentity>> listFriendIdentities() override {
    // Counted before the wait, so a request held at the gate already shows in the count.
    ++calls;
    // The local copy keeps the gate alive while the coroutine is suspended, even if a test swaps
    // or clears the member meanwhile.
    const std::shared_ptr<AsyncGate> gate = hold;
    if (gate) co_await gate->wait();
    if (failing) throw ApiException(QStringLiteral("网络连接失败，请检查服务地址或网络状态。"));
    co_return QList<FriendIdentity>(friends);  // a copy: the list stays for later calls
  }

  int calls = 0;
  bool failing = false;
  std::shared_ptr<AsyncGate> hold;
  QList<FriendIdentity> friends{{QStringLiteral("u-2"), QStringLiteral("以安")}};
};

struct Fixture {
  // Members are built in declaration order, so the refresh, declared last, receives finished
  // objects. It is also destroyed first, while the clock and projection it points to still exist.
  Fixture() : refresh(&projection, source, &clock) {}

  ManualClock clock;
  FriendIdentityProjectionViewModel projection;
  std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
  FriendIdentityRefreshViewModel refresh;
};

}  // namespace

class FriendIdentityRefreshTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt's four states are covered here. The detached state has no row and is only reached by
  // passing it in directly, as the polling test does.
  void qtStatesMapToLifecycleStates_data() {
    QTest::addColumn<Qt::ApplicationState>("qt");
    QTest::addColumn<AppLifecycleState>("state");
    QTest::newRow("active") << Qt::ApplicationActive << AppLifecycleState::resumed;
    QTest::newRow("inactive") << Qt::ApplicationInactive << AppLifecycleState::inactive;
    QTest::newRow("hidden") << Qt::ApplicationHidden << AppLifecycleState::hidden;
    QTest::newRow("suspended") << Qt::ApplicationSuspended << AppLifecycleState::paused;
  }
  void qtStatesMapToLifecycleStates() {
    QFETCH(Qt::ApplicationState, qt);
    QTEST(appLifecycleStateFromQt(qt), "state");
  }

  // Polls every 10 s in the foreground only; resuming refreshes at once; a reconnect refreshes while polling.
  void pollsInTheForeground() {
    Fixture fixture;
    QSignalSpy changed(&fixture.refresh, &FriendIdentityRefreshViewModel::changed);
    fixture.refresh.startForegroundPolling();
    // Starting to poll does not read at once; the first request comes after one full interval.
    QCOMPARE(fixture.source->calls, 0);
    fixture.clock.advance(FriendIdentityRefreshViewModel::kPollIntervalMs);
    QCOMPARE(fixture.source->calls, 1);
    QCOMPARE(fixture.refresh.state().revision, quint64(1));
    QCOMPARE(fixture.refresh.state().identities, fixture.source->friends);
    QCOMPARE(changed.count(), 1);
    fixture.clock.advance(FriendIdentityRefreshViewModel::kPollIntervalMs);
    QCOMPARE(fixture.source->calls, 2);

    for (const AppLifecycleState state : {AppLifecycleState::inactive, AppLifecycleState::hidden,
                                          AppLifecycleState::paused, AppLifecycleState::detached}) {
      // Each round resumes first, so that every background state is entered from running polling.
      // Resuming itself sends a request, hence the count is taken after it.
      fixture.refresh.handleLifecycleState(AppLifecycleState::resumed);
      const int calls = fixture.source->calls;
      fixture.refresh.handleLifecycleState(state);
      QVERIFY(!fixture.refresh.isPolling());
      QCOMPARE(fixture.clock.activeTimerCount(), 0);
      fixture.refresh.handleRealtimeReconnect();
      // Three intervals would reveal a timer left running, or one that was only postponed.
      fixture.clock.advance(3 * FriendIdentityRefreshViewModel::kPollIntervalMs);
      QCOMPARE(fixture.source->calls, calls);
    }

    const int calls = fixture.source->calls;
    fixture.refresh.handleLifecycleState(AppLifecycleState::resumed);
    QCOMPARE(fixture.source->calls, calls + 1);
    fixture.refresh.handleRealtimeReconnect();
    QCOMPARE(fixture.source->calls, calls + 2);

    // Disposal is final: a direct refresh still completes for its caller, but neither it nor a
    // resume nor elapsed time reaches the source, so the count stays at two more than before.
    fixture.refresh.dispose();
    QCOMPARE(fixture.clock.activeTimerCount(), 0);
    runTask(fixture.refresh.refresh());
    fixture.refresh.handleLifecycleState(AppLifecycleState::resumed);
    fixture.clock.advance(3 * FriendIdentityRefreshViewModel::kPollIntervalMs);
    QCOMPARE(fixture.source->calls, calls + 2);
  }

  // Any number of refresh calls during a pass cause exactly one further pass; every call completes.
  void refreshesDuringAPassFoldIntoOne() {
    Fixture fixture;
    fixture.source->hold = std::make_shared<AsyncGate>();
    int completed = 0;
    // The pointers are parameters, not captures, because a coroutine copies its parameters into
    // its own frame while captures stay in the lambda object.
    auto call = [](FriendIdentityRefreshViewModel* refresh, int* done) -> QCoro::Task<void> {
      co_await refresh->refresh();
      ++*done;
    };
    std::vector<QCoro::Task<void>> calls;
    for (int i = 0; i < 4; ++i) calls.push_back(call(&fixture.refresh, &completed));
    // The first call has already reached the source and waits at the gate; the other three only
    // joined. Once the gate opens there is one further pass, so four calls make two requests and
    // revision 2.
    QCOMPARE(fixture.source->calls, 1);
    fixture.source->hold->open();
    QVERIFY(waitUntil([&] { return completed == 4; }));
    QCOMPARE(fixture.source->calls, 2);
    QCOMPARE(fixture.refresh.state().revision, quint64(2));
  }

  // A failure keeps the previous identities and revision; the next success clears it.
  void failuresKeepTheLastIdentities() {
    Fixture fixture;
    runTask(fixture.refresh.refresh());
    fixture.source->failing = true;
    // The source list is emptied as well, so the one identity found below can only be the one kept
    // from the first pass.
    fixture.source->friends.clear();
    runTask(fixture.refresh.refresh());
    const FriendIdentityRefreshState& failed = fixture.refresh.state();
    QVERIFY(failed.error);
    QCOMPARE(failed.identities.size(), 1);
    QCOMPARE(failed.revision, quint64(1));
    // The generation counts the failed pass too, while the revision counts successes: one success
    // and one failure give 2 and 1.
    QCOMPARE(failed.requestGeneration, quint64(2));
    QVERIFY_THROWS_EXCEPTION(ApiException, std::rethrow_exception(failed.error));

    fixture.source->failing = false;
    runTask(fixture.refresh.refresh());
    QVERIFY(!fixture.refresh.state().error);
    QVERIFY(fixture.refresh.state().identities.isEmpty());
    QCOMPARE(fixture.refresh.state().revision, quint64(2));
  }

  // A contacts reload begun during a pass makes the pass's identities stale: dropped, the revision stays.
  void reloadDuringAPassMakesItStale() {
    Fixture fixture;
    fixture.source->hold = std::make_shared<AsyncGate>();
    bool done = false;
    auto call = [](FriendIdentityRefreshViewModel* refresh, bool* finished) -> QCoro::Task<void> {
      co_await refresh->refresh();
      *finished = true;
    };
    QCoro::Task<void> pass = call(&fixture.refresh, &done);
    QCOMPARE(fixture.source->calls, 1);
    const quint64 reload = fixture.projection.beginContactsSnapshotRequest();
    fixture.source->hold->open();
    QVERIFY(waitUntil([&] { return done; }));
    QCOMPARE(fixture.refresh.state().revision, quint64(0));
    QVERIFY(fixture.refresh.state().identities.isEmpty());
    // The dropped pass must not displace the newer reload either, or the reload's own answer would
    // be thrown away.
    QVERIFY(fixture.projection.isContactsSnapshotRequestCurrent(reload));
  }

  // A poll tick while the home's slow bootstrap runs does not make the bootstrap stale: the pass waits until the
  // bootstrap has ended, then runs once.
  void tickDuringSlowBootstrapWaits() {
    Fixture fixture;
    fixture.refresh.startForegroundPolling();
    const auto bootstrapAnswer = std::make_shared<AsyncGate>();
    std::optional<bool> bootstrapCurrent;
    auto bootstrap = [](FriendIdentityProjectionViewModel* projection, std::shared_ptr<AsyncGate> answer,
                        std::optional<bool>* current) -> QCoro::Task<void> {
      // The scope object marks the request as in flight until the coroutine's body ends, so
      // currency has to be read before that.
      ContactsSnapshotRequestScope request(projection);
      co_await answer->wait();
      *current = request.isCurrent();
    };
    QCoro::Task<void> running = bootstrap(&fixture.projection, bootstrapAnswer, &bootstrapCurrent);

    fixture.clock.advance(FriendIdentityRefreshViewModel::kPollIntervalMs);
    fixture.refresh.handleRealtimeReconnect();
    // Both the tick and the reconnect are held back, and together they lead to a single request
    // later.
    QCOMPARE(fixture.source->calls, 0);

    bootstrapAnswer->open();
    QVERIFY(waitUntil([&] { return bootstrapCurrent.has_value(); }));
    QVERIFY(*bootstrapCurrent);
    QVERIFY(waitUntil([&] { return fixture.refresh.state().revision == 1; }));
    QCOMPARE(fixture.source->calls, 1);
    QVERIFY(!fixture.projection.hasContactsSnapshotRequestInFlight());
  }

  // Destroyed while a pass runs: callers waiting for it complete when its request ends; the answer is dropped.
  void destroyedDuringAPass() {
    ManualClock clock;
    FriendIdentityProjectionViewModel projection;
    auto source = std::make_shared<ScriptedSource>();
    source->hold = std::make_shared<AsyncGate>();
    auto refresh = std::make_unique<FriendIdentityRefreshViewModel>(&projection, source, &clock);
    bool done = false;
    auto call = [](FriendIdentityRefreshViewModel* model, bool* finished) -> QCoro::Task<void> {
      co_await model->refresh();
      *finished = true;
    };
    QCoro::Task<void> waiting = call(refresh.get(), &done);
    refresh.reset();
    source->hold->open();
    QVERIFY(waitUntil([&] { return done; }));
    // The projection outlives the view model. A request left marked as in flight here would hold
    // back later passes on the same projection.
    QVERIFY(!projection.hasContactsSnapshotRequestInFlight());
  }
};

// Creates a core application without a GUI, which is enough for timers and queued events. The moc
// file is included after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(FriendIdentityRefreshTest)
#include "tst_friend_identity_refresh.moc"
