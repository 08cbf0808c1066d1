/*
 * Checks the relationship search and history view models, plus the time, label and subtitle texts
 * shown with them. A search waits for a debounce, then asks for friends and groups separately and
 * merges both answers into one result list. History starts with one page and loads older ones
 * against the snapshot time that page returned. The repository records the calls in order, and the
 * tests answer them by index, sometimes out of order, to see that superseded answers are not
 * applied.
 */
#include <QtTest>

#include "core/async/detached.h"
#include "features/agents/presentation/relationships/agent_relationship_history_page.h"
#include "features/agents/presentation/relationships/agent_relationship_history_view_model.h"
#include "features/agents/presentation/relationships/agent_relationship_search_page.h"
#include "features/agents/presentation/relationships/agent_relationship_search_view_model.h"
#include "scripted_relationship_repository.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

constexpr auto kFriend = AgentRelationshipType::friend_;
constexpr auto kGroup = AgentRelationshipType::group;

// Without a text the content is the id. A separate text lets a test send the same id twice and
// tell which copy was kept.
AgentRelationshipMessage historyMessage(const QString& id, const QString& createdAt, const QString& text = {}) {
  AgentRelationshipMessage m;
  m.id = id;
  m.createdAt = createdAt;
  m.contentType = u"text"_s;
  m.content = text.isEmpty() ? id : text;
  return m;
}

}  // namespace

class AgentRelationshipSearchAndHistoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void searchIsDebouncedNormalisedAndDeduplicated() {
    auto repository = std::make_shared<ScriptedRelationshipRepository>();
    AgentRelationshipSearchViewModel vm(u"a1"_s, {}, repository);
    // Both searches fall within one debounce period. The state shows the trimmed, lower-case query
    // at once, while requests wait for the timer.
    vm.search(u"  A"_s);
    vm.search(u"  ABC "_s);
    QCOMPARE(vm.state().query, u"abc"_s);
    QVERIFY(vm.debounce().isActive());
    QCOMPARE(repository->lists.size(), 0);
    // One request per type, for the last text only; had the first text been sent as well, there
    // would be four.
    QTRY_COMPARE(repository->lists.size(), 2);
    QCOMPARE(repository->lists.size(), 2);
    QCOMPARE(repository->lists[0].query, u"abc"_s);
    QVERIFY(vm.state().isLoading);
    // The numbers are the page and the page count: friends are on page 1 of 2, groups on 1 of 1.
    // So hasMore comes from the friends alone.
    AgentRelationshipPage friends{relationshipsOf(kFriend, 0, 2), 1, 2};
    AgentRelationshipPage groups{relationshipsOf(kGroup, 0, 1), 1, 1};
    // Two friends and two group entries, one of them a repeat of f0, leave 3 results.
    groups.relationships.append(friends.relationships.first());  // the same id for both types
    repository->lists[0].answer.complete(friends);
    repository->lists[1].answer.complete(groups);
    QTRY_COMPARE(vm.state().results.size(), 3);
    QCOMPARE(vm.state().results.first().relationshipId, u"f0"_s);
    QVERIFY(vm.state().hasMore);
    // Clearing shows nothing and asks for nothing.
    vm.search(u"  "_s);
    QVERIFY(vm.state().results.isEmpty());
    QVERIFY(!vm.debounce().isActive());
    QCOMPARE(repository->lists.size(), 2);
  }

  // A retry that supersedes a running next page never leaves "loading more" set; paging goes on after it.
  void retryNeverLeavesLoadingMoreStuck() {
    auto repository = std::make_shared<ScriptedRelationshipRepository>();
    AgentRelationshipSearchViewModel vm(u"a1"_s, {}, repository);
    vm.search(u"x"_s);
    QTRY_COMPARE(repository->lists.size(), 2);
    // One type succeeding is enough to show results; the failed type only adds the partial-failure
    // message.
    repository->lists[0].answer.complete({relationshipsOf(kFriend, 0, 20), 1, 2});
    repository->lists[1].answer.fail(std::make_exception_ptr(std::runtime_error("down")));
    QTRY_COMPARE(vm.state().loadMoreErrorMessage, u"部分关系搜索失败，请重试"_s);
    // loadMore loads the friends' next page and, in the same call, the groups' first page again.
    runDetached(vm.loadMore());
    QCOMPARE(repository->lists.size(), 4);
    QCOMPARE(repository->lists[2].page, 2);
    QCOMPARE(repository->lists[3].type, kGroup);
    repository->lists[3].answer.complete({relationshipsOf(kGroup, 0, 1), 1, 1});
    // The groups' answer settles the error on its own, while the friends' page 2, entry 2, is
    // still open and keeps isLoadingMore set.
    QTRY_VERIFY(!vm.state().loadMoreErrorMessage);
    QVERIFY(vm.state().isLoadingMore);
    // A retry supersedes the running next page; its flag is cleared when that page answers.
    runDetached(vm.retry());
    QCOMPARE(repository->lists.size(), 6);
    // Entry 2 is the superseded page. Its 5 friends must not be added: the retry's 20 friends and
    // 1 group make 21, where 26 would mean the old page got in.
    repository->lists[2].answer.complete({relationshipsOf(kFriend, 20, 5), 2, 2});
    repository->lists[4].answer.complete({relationshipsOf(kFriend, 0, 20), 1, 2});
    repository->lists[5].answer.complete({relationshipsOf(kGroup, 0, 1), 1, 1});
    QTRY_VERIFY(!vm.state().isLoadingMore);
    QCOMPARE(vm.state().results.size(), 21);
    QVERIFY(vm.state().hasMore);
    // Groups are complete at page 1 of 1, so just the friends' page 2 is requested, and now its 5
    // entries count: 21 and 5 make 26.
    runDetached(vm.loadMore());
    QCOMPARE(repository->lists.last().page, 2);
    repository->lists.last().answer.complete({relationshipsOf(kFriend, 20, 5), 2, 2});
    QTRY_COMPARE(vm.state().results.size(), 26);
    QVERIFY(!vm.state().isLoadingMore);
  }

  void historyPagesBackAgainstTheSnapshot() {
    auto repository = std::make_shared<ScriptedRelationshipRepository>();
    AgentRelationship relationship = relationshipsOf(kFriend, 0, 1).first();
    AgentRelationshipHistoryViewModel vm(u"a1"_s, relationship, repository);
    runDetached(vm.load());
    QVERIFY(vm.state().isLoading);
    // The messages are ordered by instant, not by text: as plain strings "10:00" would sort after
    // "09:00". The last field is the snapshot time that the request for older messages has to
    // repeat.
    repository->messages[0].answer.complete(
        {{historyMessage(u"m3"_s, u"2024-05-01T10:00:00+02:00"_s), historyMessage(u"m4"_s, u"2024-05-01T09:00:00Z"_s)},
         1,
         2,
         u"2024-05-02T00:00:00Z"_s});
    QTRY_COMPARE(vm.state().messages.size(), 2);
    QCOMPARE(vm.state().messages.first().id, u"m3"_s);  // 08:00Z before 09:00Z
    QVERIFY(vm.state().hasMore);
    runDetached(vm.loadOlder());
    runDetached(vm.loadOlder());  // refused while one runs
    QCOMPARE(repository->messages.size(), 2);
    QCOMPARE(repository->messages[1].snapshotAt, u"2024-05-02T00:00:00Z"_s);
    // The second m4 replaces the first instead of being added, so 2 and 2 give 3 messages. The
    // unreadable time of m1 puts it last, though it came with the older page.
    repository->messages[1].answer.complete(
        {{historyMessage(u"m4"_s, u"2024-05-01T09:00:00Z"_s, u"新"_s), historyMessage(u"m1"_s, u"bad time"_s)},
         2,
         2,
         {}});
    QTRY_COMPARE(vm.state().messages.size(), 3);
    QCOMPARE(vm.state().messages.at(1).displayText(), u"新"_s);
    QCOMPARE(vm.state().messages.last().id, u"m1"_s);
    QVERIFY(!vm.state().hasMore);
    // Page 2 of 2 was the last, so this returns without a request and runTask needs no answer to
    // finish.
    runTask(vm.loadOlder());
    QCOMPARE(repository->messages.size(), 2);
  }

  void historyFailuresAndUnavailability() {
    auto repository = std::make_shared<ScriptedRelationshipRepository>();
    AgentRelationshipHistoryViewModel vm(u"a1"_s, relationshipsOf(kGroup, 0, 1).first(), repository);
    runDetached(vm.load());
    // Code 1004 marks the relationship as unavailable and the server's text is shown. The next
    // load clears the mark at once, before its answer.
    repository->messages[0].answer.fail(ScriptedRelationshipRepository::apiFailure(u"已不可用"_s, u"1004"_s));
    QTRY_VERIFY(vm.state().isRelationshipUnavailable);
    QCOMPARE(vm.state().errorMessage, u"已不可用"_s);
    runDetached(vm.load());
    QVERIFY(!vm.state().isRelationshipUnavailable);
    repository->messages[1].answer.complete({{historyMessage(u"m1"_s, u"2024-05-01T09:00:00Z"_s)}, 1, 3, u"s"_s});
    QTRY_VERIFY(vm.state().hasMore);
    runDetached(vm.loadOlder());
    // An empty text gives the fallback. Unlike code 1004 above, this failure does not mark the
    // relationship unavailable, and the loaded message stays.
    repository->messages[2].answer.fail(ScriptedRelationshipRepository::apiFailure(QString(), u"0"_s, 404));
    QTRY_COMPARE(vm.state().loadOlderErrorMessage, u"更早的历史记录加载失败，请重试"_s);
    QVERIFY(!vm.state().isRelationshipUnavailable);
    QCOMPARE(vm.state().messages.size(), 1);
    // A load while an older page runs drops that page.
    runDetached(vm.loadOlder());
    runDetached(vm.load());
    // Entry 3 is the older page overtaken by the load in entry 4. It answers first, yet "old" must
    // not join the list, which ends with m1 alone.
    repository->messages[3].answer.complete({{historyMessage(u"old"_s, u"2024-04-01T09:00:00Z"_s)}, 2, 3, {}});
    repository->messages[4].answer.complete({{historyMessage(u"m1"_s, u"2024-05-01T09:00:00Z"_s)}, 1, 1, u"s"_s});
    QTRY_VERIFY(!vm.state().isLoading);
    QCOMPARE(vm.state().messages.size(), 1);
    // Deleting twice at once sends one request.
    auto first = vm.deleteRelationship();
    QVERIFY(vm.state().isDeleting);
    // Refused with an empty result while the first deletion is open, so runTask returns without an
    // answer.
    QVERIFY(!runTask(vm.deleteRelationship()));
    repository->deletions[0].answer.complete({true});
    QVERIFY(runTask(std::move(first))->hidden);
    QVERIFY(!vm.state().isDeleting);
  }

  void historyTimesAndLabels() {
    QCOMPARE(formatAgentRelationshipHistoryTime(u""_s), QString());
    QCOMPARE(formatAgentRelationshipHistoryTime(u"yesterday"_s), QString());
    const QDateTime utc(QDate(2024, 5, 1), QTime(9, 7), Qt::UTC);
    // The expected text is converted to local time in the same way, so the check holds in whatever
    // time zone the machine uses.
    QCOMPARE(formatAgentRelationshipHistoryTime(utc.toString(Qt::ISODate)), utc.toLocalTime().toString(u"HH:mm"_s));
    AgentRelationship r = relationshipsOf(kGroup, 0, 1).first();
    // For a group the label depends on the status: leaving the chat while active, deleting the
    // conversation once invalid.
    QCOMPARE(agentRelationshipDangerLabel(r), u"退出群聊"_s);
    r.status = AgentRelationshipStatus::invalid;
    QCOMPARE(agentRelationshipDangerLabel(r), u"删除会话"_s);
    AgentRelationship f = relationshipsOf(kFriend, 0, 1).first();
    // The account is trimmed before it is shown, and a blank one drops the whole account part
    // together with its separator.
    f.account = u"  123 "_s;
    QCOMPARE(AgentRelationshipSearchResultTile::subtitle(f), u"帐号：123 · 好友会话"_s);
    f.account = u" "_s;
    QCOMPARE(AgentRelationshipSearchResultTile::subtitle(f), u"好友会话"_s);
  }
};

QTEST_MAIN(AgentRelationshipSearchAndHistoryTest)
#include "tst_agent_relationship_search_and_history.moc"
