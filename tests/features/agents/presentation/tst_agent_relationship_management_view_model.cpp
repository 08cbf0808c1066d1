/*
 * Checks the relationship management view model against a scripted repository that records its
 * list and delete calls and answers them when the test says so. With autoList set, calls answer
 * themselves and runTask can wait for a whole operation. Without it, a call is started with
 * runDetached and its entry in lists or deletions is completed or failed by index. Entries are in
 * call order, with friends before groups when a load or refresh asks for both types. Answers reach
 * the state through the event loop, so checks after an answer mostly use the QTRY_ macros, while
 * checks right after a call cover what changes before its first suspension.
 */
#include <QtTest>

#include "core/async/detached.h"
#include "features/agents/presentation/relationships/agent_relationship_management_view_model.h"
#include "scripted_relationship_repository.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

constexpr auto kFriend = AgentRelationshipType::friend_;
constexpr auto kGroup = AgentRelationshipType::group;

// Holds the repository and the view model that shares it. Tests set autoList before or after
// make(), since the repository exists from construction on.
struct Fixture {
  Fixture() : repository(std::make_shared<ScriptedRelationshipRepository>()) {}
  AgentRelationshipManagementViewModel& make(QList<AgentRelationshipFriendIdentity> identities = {}) {
    // The id carries spaces here while updateSignal() uses the bare "a1". The signal test passes
    // only if both count as the same agent.
    viewModel = std::make_unique<AgentRelationshipManagementViewModel>(u" a1 "_s, identities, repository);
    return *viewModel;
  }
  void autoPages(int friends, int groups) {
    // The two numbers are totals per type and pageOf cuts the requested page from them: a total of
    // 23 gives 20 entries on page 1 and 3 on page 2. The totals are captured by value because the
    // lambda outlives this call. Returning a page answers the call at once; std::nullopt would
    // leave it open for the test.
    repository->autoList = [friends, groups](AgentRelationshipType type, int page) {
      return std::optional(pageOf(type, page, type == kFriend ? friends : groups));
    };
  }
  void emitSignal(const AgentRelationshipRefreshSignal& signal) {
    // first() must not be called on an empty list, so the view model has to have opened its stream
    // before. The one test that emits signals loads first.
    Q_EMIT repository->streams.first()->signalReceived(signal);
  }

  std::shared_ptr<ScriptedRelationshipRepository> repository;
  std::unique_ptr<AgentRelationshipManagementViewModel> viewModel;
};

// Event id and revision are the parameters because those two decide whether an update is accepted:
// a repeated event is dropped, and so is a new event whose revision is not higher than the last
// one.
AgentRelationshipRefreshSignal updateSignal(const QString& eventId, qint64 revision) {
  AgentRelationshipRefreshSignal signal;
  signal.kind = AgentRelationshipRefreshKind::relationshipUpdated;
  signal.eventId = eventId;
  signal.agentId = u"a1"_s;
  signal.relationshipId = u"f0"_s;
  signal.revision = revision;
  return signal;
}

}  // namespace

class AgentRelationshipManagementViewModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void loadsBothTypesAndPagesEachOnDemand() {
    Fixture fixture;
    fixture.autoPages(23, 3);
    auto& vm = fixture.make();
    QCOMPARE(fixture.repository->lists.size(), 0);  // nothing before load
    // Load asks for page 1 of both types. The 23 friends do not fit a page of 20, so more remain;
    // the 3 groups fit and are finished.
    runTask(vm.load());
    QCOMPARE(vm.state().friendState.relationships.size(), 20);
    QVERIFY(vm.state().friendState.hasMore);
    QCOMPARE(vm.state().groupState.relationships.size(), 3);
    QVERIFY(!vm.state().groupState.hasMore);
    runTask(vm.loadMore(kFriend));
    QCOMPARE(vm.state().friends().size(), 23);
    QVERIFY(!vm.state().friendState.hasMore);
    QCOMPARE(vm.state().friendState.page, 2);
    // Without an argument loadMore considers both types. Neither has more, so the count stays at
    // 3: two first pages and the friends' second.
    runTask(vm.loadMore());  // nothing further to load
    QCOMPARE(fixture.repository->lists.size(), 3);
  }

  void activeRelationshipsListFirstAndPlaceholderStates() {
    // The list holds an invalid friend f0, an active friend f1 and a stray group. friends() has to
    // drop the group, leaving 2, and move f1 ahead of f0 although f0 was stored first.
    AgentRelationshipManagementState state;
    state.friendState.relationships = relationshipsOf(kFriend, 0, 1, AgentRelationshipStatus::invalid) +
                                      relationshipsOf(kFriend, 1, 1) + relationshipsOf(kGroup, 5, 1);
    QCOMPARE(state.friends().size(), 2);
    QCOMPARE(state.friends().first().relationshipId, u"f1"_s);
    // No first-page error is set, so friendErrorMessage() has to fall back to the load-more
    // message.
    state.friendState.loadMoreErrorMessage = u"x"_s;
    QCOMPARE(state.friendErrorMessage(), u"x"_s);
    const auto loading = AgentRelationshipManagementState::placeholder(true);
    QVERIFY(loading.friendState.isLoading && loading.groupState.isLoading);
    QVERIFY(loading.relationships().isEmpty());
  }

  // A "2004" on the groups while the friends still load drops the friends' answer; load clears the denial at once.
  void permissionDenialEmptiesBothTypesUntilLoad() {
    Fixture fixture;
    auto& vm = fixture.make();
    runDetached(vm.load());
    // Both first pages are requested at once, neither waiting for the other, so entry 0 is the
    // friends' and entry 1 the groups'.
    QCOMPARE(fixture.repository->lists.size(), 2);
    fixture.repository->lists[1].answer.fail(ScriptedRelationshipRepository::apiFailure(u" 你无权查看 "_s, u"2004"_s));
    QTRY_VERIFY(vm.state().isPermissionDenied);
    QCOMPARE(vm.state().permissionDeniedMessage, u"你无权查看"_s);
    fixture.repository->lists[0].answer.complete(pageOf(kFriend, 1, 5));
    // Nothing visible should happen now, so there is no condition to wait for. Letting the event
    // loop run gives the late friends' answer its chance to arrive; without this the emptiness
    // check would pass even if the answer were applied afterwards.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QVERIFY(vm.state().friendState.relationships.isEmpty());
    QVERIFY(!vm.state().friendState.isLoading);
    runDetached(vm.load());
    // Checked without waiting: the call runs up to its first suspension before runDetached
    // returns, so the reset must come before any answer.
    QVERIFY(!vm.state().isPermissionDenied);
    QVERIFY(vm.state().friendState.isLoading);
  }

  void failuresKeepWhatIsShown() {
    Fixture fixture;
    auto& vm = fixture.make();
    fixture.autoPages(23, 0);
    runTask(vm.load());
    // From here calls stay open, which makes the intermediate isLoadingMore state observable.
    fixture.repository->autoList = nullptr;
    runDetached(vm.loadMore(kFriend));
    QVERIFY(vm.state().friendState.isLoadingMore);
    // This exception carries no server text, so the fixed fallback message is expected. The 20
    // shown friends stay, and the page position does not advance, which is why the next loadMore
    // reaches 23.
    fixture.repository->lists.last().answer.fail(std::make_exception_ptr(std::runtime_error("down")));
    QTRY_VERIFY(!vm.state().friendState.isLoadingMore);
    QCOMPARE(vm.state().friendState.relationships.size(), 20);
    QCOMPARE(vm.state().friendState.loadMoreErrorMessage, u"部分关系加载失败，请重试"_s);
    fixture.autoPages(23, 0);
    runTask(vm.loadMore(kFriend));  // tries page 2 again
    QCOMPARE(vm.state().friendState.relationships.size(), 23);
    QVERIFY(!vm.state().friendState.loadMoreErrorMessage);

    // A visible first page that fails empties the list with the server's text or the fallback.
    fixture.repository->autoList = nullptr;
    runDetached(vm.retry(kGroup));
    // A server text of blanks counts as no text, so the fallback is shown instead of an
    // empty-looking error.
    fixture.repository->lists.last().answer.fail(ScriptedRelationshipRepository::apiFailure(u"  "_s, u"500"_s));
    QTRY_COMPARE(vm.state().groupState.errorMessage, u"关系加载失败，请重试"_s);
  }

  // After a failed silent refresh the list stays with "关系刷新失败，请重试"; "重试" (retry load-more) reloads page 1.
  void retryAfterAFailedSilentRefreshReloads() {
    Fixture fixture;
    fixture.autoPages(23, 2);
    auto& vm = fixture.make();
    runTask(vm.load());
    // Friends get no automatic answer, so their refresh can be failed by hand, while groups are
    // answered at once.
    fixture.repository->autoList = [](AgentRelationshipType type, int) -> std::optional<AgentRelationshipPage> {
      if (type == kFriend) return std::nullopt;
      return pageOf(type, 1, 2);
    };
    runDetached(vm.refresh());
    QTRY_COMPARE(fixture.repository->listCallsOf(kFriend, 1), 2);
    // The load made entries 0 and 1 and the refresh entries 2 and 3, friends first. With 4
    // entries, size minus 2 is index 2, the friends' refresh.
    fixture.repository->lists[fixture.repository->lists.size() - 2].answer.fail(
        ScriptedRelationshipRepository::apiFailure(QString(), u"500"_s));
    QTRY_COMPARE(vm.state().friendState.loadMoreErrorMessage, u"关系刷新失败，请重试"_s);
    QTRY_VERIFY(!vm.isRefreshing());
    QCOMPARE(vm.state().friendState.relationships.size(), 20);
    // The server has 23 friends, but after the failed refresh further paging is closed until page
    // 1 has been read again. The first retryLoadMore below does that, making the third call for
    // page 1; the second one then fetches page 2.
    QVERIFY(!vm.state().friendState.hasMore);
    fixture.autoPages(23, 2);
    runTask(vm.retryLoadMore(kFriend));
    QCOMPARE(fixture.repository->listCallsOf(kFriend, 1), 3);
    QVERIFY(!vm.state().friendState.loadMoreErrorMessage);
    QVERIFY(vm.state().friendState.hasMore);
    runTask(vm.retryLoadMore(kFriend));
    QCOMPARE(vm.state().friendState.relationships.size(), 23);
  }

  // A hidden card never comes back, also when the server still lists it; the paging is rebuilt from page 1.
  void deletionHidesTheCardForGood() {
    Fixture fixture;
    fixture.autoPages(23, 0);
    auto& vm = fixture.make();
    runTask(vm.load());
    const AgentRelationship target = vm.state().friends().at(3);
    std::optional<AgentRelationshipDeleteResult> first;
    // The coroutine takes its data as parameters, not captures: parameters are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement, before the answer resumes it. The out pointer needs first to live until then.
    runDetached([](AgentRelationshipManagementViewModel* vm, AgentRelationship target,
                   std::optional<AgentRelationshipDeleteResult>* out) -> QCoro::Task<void> {
      *out = co_await vm->deleteRelationship(target);
    }(&vm, target, &first));
    QVERIFY(vm.state().deletingIds.contains(target.relationshipId));
    // The same card is already being deleted, so this returns an empty result without a request.
    // That is why runTask can finish although the first deletion is still open.
    const std::optional<AgentRelationshipDeleteResult> second = runTask(vm.deleteRelationship(target));
    QVERIFY(!second);
    QCOMPARE(fixture.repository->deletions.size(), 1);
    fixture.repository->deletions[0].answer.complete({true});
    QTRY_VERIFY(first && first->hidden);
    QVERIFY(!vm.state().deletingIds.contains(target.relationshipId));
    QTRY_COMPARE(fixture.repository->listCallsOf(kFriend, 1), 2);  // the rebuild
    QTRY_COMPARE(vm.state().friendState.page, 1);
    // The server still sends 20 entries for page 1, the hidden card among them, so 19 remain. Page
    // 2 later adds 3, giving 22 instead of 23.
    QCOMPARE(vm.state().friendState.relationships.size(), 19);
    runTask(vm.refresh());
    runTask(vm.loadMore(kFriend));
    QCOMPARE(vm.state().friendState.relationships.size(), 22);
    for (const AgentRelationship& r : vm.state().relationships()) QVERIFY(r.relationshipId != target.relationshipId);

    // Not hidden: the list stays; a failure reaches the caller after the mark is cleared.
    fixture.repository->deletions.clear();
    // The recorded deletions were just cleared, so indexes restart: this call is entry 0 and the
    // failing one below is entry 1.
    runDetached([](AgentRelationshipManagementViewModel* vm, AgentRelationship target) -> QCoro::Task<void> {
      co_await vm->deleteRelationship(target);
    }(&vm, vm.state().friends().first()));
    fixture.repository->deletions[0].answer.complete({false});
    QTRY_VERIFY(vm.state().deletingIds.isEmpty());
    QCOMPARE(vm.state().friendState.relationships.size(), 22);
    // A QCoro task starts running when it is called, so the request is already recorded before
    // anything awaits it. The exception is kept in the task and thrown again by runTask.
    auto failing = vm.deleteRelationship(vm.state().friends().first());
    fixture.repository->deletions[1].answer.fail(std::make_exception_ptr(std::runtime_error("down")));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(std::move(failing)));
    QVERIFY(vm.state().deletingIds.isEmpty());
  }

  // The same update twice reloads once; three accepted signals during one silent refresh make exactly one more.
  void refreshSignalsCoalesce() {
    Fixture fixture;
    fixture.autoPages(3, 1);
    auto& vm = fixture.make();
    runTask(vm.load());
    QCOMPARE(fixture.repository->lists.size(), 2);
    // Calls must stay open here, otherwise the refresh would be over before the later signals
    // arrive and there would be nothing to coalesce.
    fixture.repository->autoList = nullptr;
    fixture.emitSignal(updateSignal(u"e1"_s, 5));
    fixture.emitSignal(updateSignal(u"e1"_s, 5));
    QTRY_COMPARE(fixture.repository->lists.size(), 4);
    QVERIFY(vm.isRefreshing());
    fixture.emitSignal(updateSignal(u"e2"_s, 6));
    fixture.emitSignal(AgentRelationshipRefreshSignal::reconnected());
    fixture.emitSignal(updateSignal(u"e3"_s, 7));
    fixture.emitSignal(updateSignal(u"e4"_s, 7));  // equal revision: not accepted
    // While a refresh runs, accepted signals send no request; they only cause one more round after
    // it.
    QCOMPARE(fixture.repository->lists.size(), 4);
    // Set before the two answers, so that the follow-up refresh answers itself.
    fixture.autoPages(3, 1);
    fixture.repository->lists[2].answer.complete(pageOf(kFriend, 1, 3));
    fixture.repository->lists[3].answer.complete(pageOf(kGroup, 1, 1));
    QTRY_VERIFY(!vm.isRefreshing());
    // Two calls each for the load, the refresh and the single follow-up make 6, or 3 per type.
    QCOMPARE(fixture.repository->lists.size(), 6);
    QCOMPARE(fixture.repository->listCallsOf(kFriend, 1), 3);
    QCOMPARE(fixture.repository->listCallsOf(kGroup, 1), 3);
  }

  // A refresh while the visible load waits supersedes it: the loading flag clears at once.
  void refreshSupersedesAVisibleLoad() {
    Fixture fixture;
    auto& vm = fixture.make();
    runDetached(vm.load());
    QVERIFY(vm.state().friendState.isLoading);
    runDetached(vm.refresh());
    QVERIFY(!vm.state().friendState.isLoading);
    // Entry 0 belongs to the superseded load and answers first with 9 friends; entry 2 belongs to
    // the refresh and brings 2. Only the 2 may show, also after another turn of the event loop.
    // The groups' entries stay unanswered, so friends are applied without waiting for them.
    fixture.repository->lists[0].answer.complete(pageOf(kFriend, 1, 9));
    fixture.repository->lists[2].answer.complete(pageOf(kFriend, 1, 2));
    QTRY_COMPARE(vm.state().friendState.relationships.size(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(vm.state().friendState.relationships.size(), 2);
  }

  void permissionMarkersComeFromTheSingleMatch() {
    AgentRelationship friendship;
    friendship.relationshipId = u"r1"_s;
    friendship.status = AgentRelationshipStatus::active;
    friendship.targetUserId = u"u1"_s;
    friendship.permissionRelationshipId = u"  "_s;
    const QList<AgentFriendPermissionVisitor> one{{u"u1"_s, u" req-1 "_s, true}};
    // The visitor matches by target user id. The blank permission id counts as missing and is
    // filled from the visitor, trimmed to "req-1".
    const AgentRelationship enriched = AgentRelationshipPermissionMetadataResolver::enrich({}, friendship, one);
    QCOMPARE(enriched.permissionRelationshipId, u"req-1"_s);
    QVERIFY(enriched.isOverridden);
    // " u1" equals "u1" once trimmed, so two visitors match. An ambiguous match gives no marker at
    // all instead of picking the first, and the blank id becomes unset.
    const QList<AgentFriendPermissionVisitor> two{{u"u1"_s, u"a"_s, true}, {u" u1"_s, u"b"_s, true}};
    const AgentRelationship twice = AgentRelationshipPermissionMetadataResolver::enrich({}, friendship, two);
    QVERIFY(!twice.permissionRelationshipId);
    QVERIFY(!twice.isOverridden);

    AgentRelationship group = friendship;
    group.type = kGroup;
    group.conversationId = u"c1"_s;
    // Groups are matched through the first argument by conversation id, again ignoring surrounding
    // spaces. As with friends, two matches give no marker, and an invalid relationship gets none
    // even with a single match.
    QVERIFY(AgentRelationshipPermissionMetadataResolver::enrich({{u" c1 "_s, true}}, group, {}).isOverridden);
    QVERIFY(!AgentRelationshipPermissionMetadataResolver::enrich({{u"c1"_s, true}, {u"c1"_s, true}}, group, {})
                 .isOverridden);
    group.status = AgentRelationshipStatus::invalid;
    QVERIFY(!AgentRelationshipPermissionMetadataResolver::enrich({{u"c1"_s, true}}, group, {}).isOverridden);
  }

  void identitiesAndPermissionsEnrichTheLists() {
    Fixture fixture;
    fixture.autoPages(2, 0);
    // The identity belongs to user u0, the first friend, and its name replaces the one from the
    // server.
    auto& vm = fixture.make({{u"u0"_s, u"小周"_s, {}, u"zhou"_s}});
    runTask(vm.load());
    QCOMPARE(vm.state().friends().first().name, u"小周"_s);
    // Applied to the lists already loaded, at once and without running a task.
    vm.setPermissionMetadata({}, {{u"u1"_s, u"req-1"_s, true}});
    QCOMPARE(vm.state().friends().at(1).permissionRelationshipId, u"req-1"_s);
    QVERIFY(vm.state().friends().at(1).isOverridden);
    // Dropping the identities brings the server's name back, so the replacement must not overwrite
    // the original for good. The permission data is separate input and its marker on the second
    // friend survives.
    vm.updateFriendIdentities({});
    QCOMPARE(vm.state().friends().first().name, u"名字 0"_s);
    QVERIFY(vm.state().friends().at(1).isOverridden);
    int notified = 0;
    // Connected before dispose(), so a signal sent by dispose() itself would be counted too.
    connect(&vm, &AgentRelationshipManagementViewModel::changed, this, [&] { ++notified; });
    vm.dispose();
    vm.updateFriendIdentities({});
    QCOMPARE(notified, 0);
  }
};

// The Q_OBJECT class is defined in this source file, so its generated moc code has to be included
// below, after the class definition.
QTEST_MAIN(AgentRelationshipManagementViewModelTest)
#include "tst_agent_relationship_management_view_model.moc"
