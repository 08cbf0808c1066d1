/*
 * Tests the details view model, the sorting of clipboard errors, the registration view model and
 * the scope that creates both view models. Most details tests build a Fixture, load once and then
 * act on the state. runTask sees a call through to its end, while runDetached starts it and lets
 * the test go on; with a closed gate that holds a load or a copy halfway, so the test can step in.
 * Where an answer must have no effect, the test opens the gate, waits briefly and checks that the
 * state is unchanged.
 */
#include <QSignalSpy>
#include <QtTest>

#include "../invitation_test_doubles.h"
#include "core/async/detached.h"
#include "features/invitations/presentation/providers/invitation_details_view_model.h"
#include "features/invitations/presentation/providers/invitation_feature_scope.h"
#include "task_runner.h"

using namespace invitation_test;
using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Wires a view model to the scripted doubles and keeps its own pointers to them, so a test can
// change gates, answers and results while the view model is using them.
struct Fixture {
  Fixture() {
    // The used counts 1, 2 and 3 number the loads, so the count on show tells which answer it came
    // from.
    repository->answers = {demoInvitation(), demoInvitation(2, 5), demoInvitation(3, 5)};
    viewModel = std::make_unique<InvitationDetailsViewModel>(repository, clipboard, &clock);
  }
  void loadOnce() { runTask(viewModel->refreshForDetails()); }
  const InvitationDetailsState& state() const { return viewModel->state(); }

  // The view model is given this clock's address. Members are destroyed in reverse order, so the
  // clock has to stay declared before viewModel.
  SettableClock clock;
  std::shared_ptr<ScriptedInvitationRepository> repository = std::make_shared<ScriptedInvitationRepository>();
  std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
  std::unique_ptr<InvitationDetailsViewModel> viewModel;
};

}  // namespace

class InvitationDetailsViewModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Whether a refresh some time after a successful load asks the server again.
  void freshness_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("afterMs");
    QTest::addColumn<int>("requests");
    QTest::newRow("details after 3 s") << u"details"_s << qint64(3'000) << 1;
    // The limit for details lies between 3 and 6 seconds, and the one for the summary between 59
    // and 61 seconds.
    QTest::newRow("details after 6 s") << u"details"_s << qint64(6'000) << 2;
    QTest::newRow("summary after 59 s") << u"summary"_s << qint64(59'000) << 1;
    QTest::newRow("summary after 61 s") << u"summary"_s << qint64(61'000) << 2;
    QTest::newRow("retry at once") << u"retry"_s << qint64(0) << 2;
    // An age of minus one minute counts as stale. Taken as fresh, the data would stay unrefreshed
    // until the clock had caught up.
    QTest::newRow("clock set back") << u"details"_s << qint64(-60'000) << 2;
  }

  void freshness() {
    QFETCH(QString, kind);
    QFETCH(qint64, afterMs);
    QFETCH(int, requests);
    Fixture fixture;
    fixture.loadOnce();
    QCOMPARE(fixture.repository->requests, 1);
    fixture.clock.advanceMs(afterMs);
    if (kind == u"details") runTask(fixture.viewModel->refreshForDetails());
    if (kind == u"summary") runTask(fixture.viewModel->refreshIfStale());
    if (kind == u"retry") runTask(fixture.viewModel->retry());
    QCOMPARE(fixture.repository->requests, requests);
    QCOMPARE(fixture.state().status, InvitationDetailsStatus::loaded);
    // The expected number of requests is also the expected used count: after two loads the second
    // answer, with 2 used, must be on show.
    QCOMPARE(fixture.state().invitation->usedCount(), requests);
  }

  void callersShareTheLoadInFlight() {
    Fixture fixture;
    // Set before the first call, because the repository looks at the gate as soon as it is asked.
    fixture.repository->gate = std::make_shared<AsyncGate>();
    bool firstDone = false;
    bool secondDone = false;
    // The lambda captures nothing and gets pointers as arguments. A coroutine copies its
    // parameters into its frame, but captures live in the lambda object, a temporary that is gone
    // after this statement while the load is still held.
    runDetached([](InvitationDetailsViewModel* vm, bool* done) -> QCoro::Task<void> {
      co_await vm->refreshIfStale();
      *done = true;
    }(fixture.viewModel.get(), &firstDone));
    runDetached([](InvitationDetailsViewModel* vm, bool* done) -> QCoro::Task<void> {
      co_await vm->refreshIfStale();
      *done = true;
    }(fixture.viewModel.get(), &secondDone));
    // Checked before any event has been processed, so loading has to be set within the call itself
    // and not on a later turn of the event loop.
    QCOMPARE(fixture.state().status, InvitationDetailsStatus::loading);
    // Gives a second request the chance to show up before the count is taken.
    QCoreApplication::processEvents();
    QCOMPARE(fixture.repository->requests, 1);
    QVERIFY(!firstDone && !secondDone);
    fixture.repository->gate->open();
    QVERIFY(waitUntil([&] { return firstDone && secondDone; }));
    QCOMPARE(fixture.repository->requests, 1);
    QCOMPARE(fixture.state().status, InvitationDetailsStatus::loaded);
  }

  // A failed first load shows the failure; a failed refresh keeps the data and marks the refresh; retry loads again.
  void failuresNeverLoseShownData() {
    Fixture fixture;
    // In order: the first load fails, the first retry succeeds, the second retry fails.
    fixture.repository->answers = {std::nullopt, demoInvitation(), std::nullopt};
    fixture.loadOnce();
    QCOMPARE(fixture.state().status, InvitationDetailsStatus::failure);
    QVERIFY(!fixture.state().invitation);
    QList<InvitationDetailsStatus> seen;
    // Connected after the first failure, so seen holds the changes of the first retry alone when
    // it is compared.
    connect(fixture.viewModel.get(), &InvitationDetailsViewModel::changed, this,
            [&] { seen << fixture.state().status; });
    runTask(fixture.viewModel->retry());
    QCOMPARE(seen, (QList<InvitationDetailsStatus>{InvitationDetailsStatus::loading, InvitationDetailsStatus::loaded}));
    runTask(fixture.viewModel->retry());
    QCOMPARE(fixture.state().status, InvitationDetailsStatus::loaded);
    QCOMPARE(fixture.state().invitation, std::optional(demoInvitation()));
    QVERIFY(fixture.state().hasRefreshError);
    QVERIFY(!fixture.state().isRefreshing);
  }

  // A new token while a load runs: its answer is dropped and the new repository is asked at once.
  void repositoryChangeDropsTheRunningLoad() {
    Fixture fixture;
    fixture.repository->gate = std::make_shared<AsyncGate>();
    runDetached(fixture.viewModel->refreshForDetails());
    // Has no gate, so its load can finish while the old repository is still held.
    auto replacement = std::make_shared<ScriptedInvitationRepository>();
    replacement->answers = {UserInvitation(u"OTHER2"_s, 0, 3)};
    fixture.viewModel->replaceRepository(replacement);
    QVERIFY(waitUntil([&] { return fixture.state().status == InvitationDetailsStatus::loaded; }));
    QCOMPARE(replacement->requests, 1);
    // Lets the old load end with TOVAN1 after the new data is on show. The short wait gives that
    // answer time to arrive, and the code must still be OTHER2.
    fixture.repository->gate->open();
    QTest::qWait(20);
    QCOMPARE(fixture.state().invitation->code(), u"OTHER2"_s);
  }

  void copyMapsTheClipboardResult_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<int>("expected");
    QTest::newRow("success") << int(InvitationClipboardWriteResult::success) << false
                             << int(InvitationCopyStatus::success);
    QTest::newRow("denied") << int(InvitationClipboardWriteResult::permissionDenied) << false
                            << int(InvitationCopyStatus::permissionDenied);
    QTest::newRow("unavailable") << int(InvitationClipboardWriteResult::unavailable) << false
                                 << int(InvitationCopyStatus::unavailable);
    // The result is set to success on purpose: the double throws before it returns a result, so
    // the failure can come from the exception alone.
    QTest::newRow("service error") << int(InvitationClipboardWriteResult::success) << true
                                   << int(InvitationCopyStatus::failure);
  }

  void copyMapsTheClipboardResult() {
    QFETCH(int, result);
    QFETCH(bool, throws);
    QFETCH(int, expected);
    Fixture fixture;
    QCOMPARE(runTask(fixture.viewModel->copyCode()), std::nullopt);  // nothing loaded yet
    fixture.loadOnce();
    fixture.clipboard->result = InvitationClipboardWriteResult(result);
    fixture.clipboard->throws = throws;
    QCOMPARE(runTask(fixture.viewModel->copyCode()), std::optional(InvitationCopyStatus(expected)));
    QCOMPARE(fixture.state().copyStatus, InvitationCopyStatus(expected));
    // A single entry also shows that the first copyCode, before the load, did not reach the
    // clipboard.
    QCOMPARE(fixture.clipboard->copied, QStringList{u"TOVAN1"_s});
  }

  // A second copy while one runs does nothing; a new visit drops the running copy's result.
  void copyRunsOncePerVisit() {
    Fixture fixture;
    fixture.loadOnce();
    fixture.clipboard->gate = std::make_shared<AsyncGate>();
    // The outer optional says whether the call has ended and the inner one what it returned. One
    // level would not do, since nullopt is itself a valid answer.
    std::optional<std::optional<InvitationCopyStatus>> first;
    runDetached([](InvitationDetailsViewModel* vm,
                   std::optional<std::optional<InvitationCopyStatus>>* out) -> QCoro::Task<void> {
      *out = co_await vm->copyCode();
    }(fixture.viewModel.get(), &first));
    QCOMPARE(fixture.state().copyStatus, InvitationCopyStatus::copying);
    // Comes back at once with nullopt although the gate is closed, so it does not wait for the
    // running copy.
    QCOMPARE(runTask(fixture.viewModel->copyCode()), std::nullopt);
    fixture.viewModel->beginDetailsVisit();
    QCOMPARE(fixture.state().copyStatus, InvitationCopyStatus::idle);
    fixture.clipboard->gate->open();
    QVERIFY(waitUntil([&] { return first.has_value(); }));
    // The clipboard did succeed, but the visit that asked is over, so the caller is told nothing
    // and the status stays idle.
    QCOMPARE(*first, std::nullopt);
    QCOMPARE(fixture.clipboard->copied.size(), 1);
    QCOMPARE(fixture.state().copyStatus, InvitationCopyStatus::idle);
    // The new visit copies again.
    QCOMPARE(runTask(fixture.viewModel->copyCode()), std::optional(InvitationCopyStatus::success));
    QCOMPARE(fixture.clipboard->copied.size(), 2);
  }

  void visitResetsTheFeedback() {
    Fixture fixture;
    fixture.loadOnce();
    runTask(fixture.viewModel->copyCode());
    QCOMPARE(fixture.state().copyStatus, InvitationCopyStatus::success);
    // Created after the copy, whose own changes are therefore not counted.
    QSignalSpy changes(fixture.viewModel.get(), &InvitationDetailsViewModel::changed);
    fixture.viewModel->beginDetailsVisit();
    QCOMPARE(fixture.state().copyStatus, InvitationCopyStatus::idle);
    // The reset is silent, so whoever calls beginDetailsVisit has to read the state afterwards
    // instead of waiting for changed.
    QCOMPARE(changes.count(), 0);
  }

  void disposedViewModelIgnoresLateAnswers() {
    Fixture fixture;
    fixture.repository->gate = std::make_shared<AsyncGate>();
    runDetached(fixture.viewModel->refreshForDetails());
    fixture.viewModel->dispose();
    fixture.repository->gate->open();
    QTest::qWait(20);
    // The state stays as it was at the moment of dispose, even though the load was answered
    // afterwards.
    QCOMPARE(fixture.state().status, InvitationDetailsStatus::loading);
    // Returns without asking the repository, so the one request is still the one held above.
    runTask(fixture.viewModel->retry());
    QCOMPARE(fixture.repository->requests, 1);
  }

  void platformClipboardErrors_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("expected");
    QTest::newRow("not available") << u"ClipboardError"_s << u"The clipboard is not available"_s
                                   << int(InvitationClipboardWriteResult::unavailable);
    QTest::newRow("security exception") << u"SecurityException"_s << QString()
                                        << int(InvitationClipboardWriteResult::permissionDenied);
    // A mention of permission in the message outweighs the code.
    QTest::newRow("permission wins") << u"unsupported"_s << u"Permission denied"_s
                                     << int(InvitationClipboardWriteResult::permissionDenied);
    QTest::newRow("neither") << u"E42"_s << u"Something broke"_s << int(InvitationClipboardWriteResult::failure);
  }

  void platformClipboardErrors() {
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(int, expected);
    // A null column becomes a missing message, so the security row has to be sorted by its code
    // alone.
    const ClipboardPlatformError error(code, message.isNull() ? std::nullopt : std::optional(message));
    QCOMPARE(SystemInvitationClipboardService::classify(error), InvitationClipboardWriteResult(expected));
  }

  // The registration code: only the four invitation codes are taken, a repeated one notifies once.
  void registrationErrors() {
    InvitationRegistrationViewModel viewModel;
    // Done before the spy exists, so this change is not part of the counts below.
    viewModel.updateCode(u"ABC123"_s);
    QSignalSpy changes(&viewModel, &InvitationRegistrationViewModel::changed);
    QVERIFY(!viewModel.applyServerError(u"2041"_s));
    QCOMPARE(changes.count(), 0);
    QVERIFY(viewModel.applyServerError(u"2038"_s));
    // Still returns true, because the code is one that the view model handles, although the state
    // does not change and no signal is sent.
    QVERIFY(viewModel.applyServerError(u"2038"_s));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(viewModel.errorMessage(), u"邀请码格式不正确"_s);
    QCOMPARE(viewModel.code(), u"ABC123"_s);
    // Entering the same code again is enough to clear the message, and that counts as the second
    // change.
    viewModel.updateCode(u"ABC123"_s);
    QCOMPARE(viewModel.errorMessage(), QString());
    QCOMPARE(changes.count(), 2);
  }

  // The scope makes details only with a token, hands a new token's repository to them and drops them without one.
  void scopeFollowsTheToken() {
    QStringList tokens;
    // The scope calls this when it needs a repository, so tokens lists for which tokens, and how
    // often, one was made.
    auto repositories = [&tokens](const QString& token) {
      tokens << token;
      auto repository = std::make_shared<ScriptedInvitationRepository>();
      repository->answers = {demoInvitation()};
      return repository;
    };
    // No token, so the factory is not called; the list checked further down holds T1 alone.
    // Registration works without one.
    InvitationFeatureScope signedOut(u"anonymous"_s, std::nullopt, nullptr, repositories);
    QVERIFY(!signedOut.detailsViewModel());
    QVERIFY(signedOut.registrationViewModel());
    // The token is given with blanks around it and reaches the factory as T1.
    InvitationFeatureScope scope(u"u-1"_s, u" T1 "_s, nullptr, repositories);
    auto* child = new QWidget();
    scope.setChild(child);
    QCOMPARE(InvitationFeatureScope::maybeDetailsViewModelOf(child), scope.detailsViewModel());
    QCOMPARE(InvitationFeatureScope::maybeRegistrationViewModelOf(child), scope.registrationViewModel());
    QCOMPARE(tokens, QStringList{u"T1"_s});
    InvitationDetailsViewModel* details = scope.detailsViewModel();
    QSignalSpy replaced(&scope, &InvitationFeatureScope::viewModelsChanged);
    // The token already in use, so no second repository is made for it.
    scope.setAccessToken(u"T1"_s);
    scope.setAccessToken(u"T2"_s);
    QCOMPARE(tokens, (QStringList{u"T1"_s, u"T2"_s}));
    // The view model stays the same object and just gets another repository. Pointers to it remain
    // good, which is why viewModelsChanged is not sent.
    QCOMPARE(scope.detailsViewModel(), details);
    QCOMPARE(replaced.count(), 0);
    scope.setAccessToken(std::nullopt);
    QVERIFY(!scope.detailsViewModel());
    // The old object is still read after the scope has let go of it, so this check needs it to be
    // disposed at once but deleted later.
    QVERIFY(details->isDisposed());
    QCOMPARE(replaced.count(), 1);
    // The child is still in the scope, but the lookup now gives null, so callers have to cope with
    // details disappearing.
    QVERIFY(!InvitationFeatureScope::maybeDetailsViewModelOf(child));
  }
};

QTEST_MAIN(InvitationDetailsViewModelTest)
#include "tst_invitation_details_view_model.moc"
