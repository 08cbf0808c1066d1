/*
 * Drives the public space list view model through a scripted repository that records each list
 * request and holds its answer until the test releases it. That makes the order of answers a free
 * choice, so the tests can let an old search or an old page arrive after a newer one. A request is
 * started detached, answered or failed through its index in the repository's lists, and then
 * settled by running the event loop before the state is checked. The last test is separate and
 * checks the pure function that finds the highlighted parts of a card's text.
 */
#include <QtTest>

#include "core/async/detached.h"
#include "features/agent_public_space/presentation/providers/agent_public_space_view_model.h"
#include "features/agent_public_space/presentation/widgets/agent_public_space_card.h"
#include "scripted_public_space_repository.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

struct Fixture {
  std::shared_ptr<ScriptedPublicSpaceRepository> repository = std::make_shared<ScriptedPublicSpaceRepository>();
  // Must stay below the repository, since members are initialized in declaration order and this
  // one is built from it.
  AgentPublicSpaceViewModel viewModel{repository};

  // Returns while the request is still unanswered. The task runs up to its first suspension at
  // once, which is why tests can look at lists right after this call.
  void start(QCoro::Task<void> task) { runDetached(std::move(task)); }
  // Settles the continuations of answered requests.
  static void settle() { QCoreApplication::processEvents(); }
  QStringList ids() const {
    QStringList result;
    for (const AgentPublicCard& item : viewModel.state().items) result.append(item.id);
    return result;
  }
};

using Ranges = QList<QPair<int, int>>;

}  // namespace

class AgentPublicSpaceViewModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void firstPageReplacesTheListAndKeepsItWhileTheNextSearchRuns() {
    Fixture f;
    f.start(f.viewModel.load());
    QCOMPARE(f.repository->lists.size(), 1);
    QVERIFY(f.viewModel.state().isLoading);
    // The arguments are the cards, the page number and whether more pages follow.
    f.repository->lists[0].held->answer(pageOf(cards(0, 20), 1, true));
    f.settle();
    QCOMPARE(f.viewModel.state().items.size(), 20);
    QVERIFY(f.viewModel.state().hasMore);

    // A query of spaces loads page 1 without a query; the old cards stay until the answer.
    f.start(f.viewModel.search(u"   "_s));
    QCOMPARE(f.repository->lists[1].query, QString());
    QCOMPARE(f.repository->lists[1].page, 1);
    QVERIFY(f.viewModel.state().isLoading);
    QCOMPARE(f.viewModel.state().items.size(), 20);
  }

  // The newest query wins, whatever order the answers come in.
  void anOlderAnswerNeverReplacesNewerResults() {
    Fixture f;
    f.start(f.viewModel.search(u"a"_s));
    f.start(f.viewModel.search(u"ab"_s));
    // Index 1 is the search for "ab". It is answered first, so the answer for "a" at index 0
    // arrives late and has to be dropped.
    f.repository->lists[1].held->answer(pageOf({card(u"ab-1"_s, u"AB"_s)}));
    f.settle();
    f.repository->lists[0].held->answer(pageOf({card(u"a-1"_s, u"A"_s)}));
    f.settle();
    QCOMPARE(f.ids(), QStringList{u"ab-1"_s});
    QCOMPARE(f.viewModel.state().query, u"ab"_s);
    QVERIFY(!f.viewModel.state().isLoading);

    // An older failure does not show either.
    f.start(f.viewModel.search(u"x"_s));
    f.start(f.viewModel.search(u"xy"_s));
    // Indexes go on counting over the whole test: 2 is "x" and 3 is "xy".
    f.repository->lists[3].held->answer(pageOf({card(u"xy-1"_s, u"XY"_s)}));
    f.repository->lists[2].held->fail(500, u"服务器错误"_s);
    f.settle();
    QCOMPARE(f.ids(), QStringList{u"xy-1"_s});
    QVERIFY(!f.viewModel.state().errorMessage);
  }

  void aNextPageIsNeverAppendedToAnotherQuerysList() {
    Fixture f;
    f.start(f.viewModel.search(u"a"_s));
    f.repository->lists[0].held->answer(pageOf(cards(0, 20), 1, true));
    f.settle();
    f.start(f.viewModel.loadMore());
    QCOMPARE(f.repository->lists[1].page, 2);
    QCOMPARE(f.repository->lists[1].query, u"a"_s);
    f.start(f.viewModel.search(u"b"_s));
    // Starting a search ends the loading-more state at once, although the request for page 2 is
    // still open.
    QVERIFY(!f.viewModel.state().isLoadingMore);
    f.repository->lists[2].held->answer(pageOf({card(u"b-1"_s, u"B"_s)}));
    f.settle();
    // The late page 2 of "a" would turn the single result into 21 cards and move the page to 2 if
    // it were accepted.
    f.repository->lists[1].held->answer(pageOf(cards(20, 20), 2, false));
    f.settle();
    QCOMPARE(f.ids(), QStringList{u"b-1"_s});
    QCOMPARE(f.viewModel.state().page, 1);
  }

  void loadMoreAppendsAndRunsOnlyWhenAllowed() {
    Fixture f;
    f.start(f.viewModel.load());
    // While the first page loads.
    f.start(f.viewModel.loadMore());
    // A count still at 1 shows that loadMore() returned without sending a request.
    QCOMPARE(f.repository->lists.size(), 1);
    f.repository->lists[0].held->answer(pageOf(cards(0, 20), 1, true));
    f.settle();
    f.start(f.viewModel.loadMore());
    f.start(f.viewModel.loadMore());  // while loading more
    // Two calls but one new request: the second call found the first still running.
    QCOMPARE(f.repository->lists.size(), 2);
    f.repository->lists[1].held->answer(pageOf(cards(20, 5), 2, false));
    f.settle();
    // 20 cards from page 1 and 5 from page 2. That answer also said there are no more pages, which
    // blocks the next call.
    QCOMPARE(f.viewModel.state().items.size(), 25);
    QCOMPARE(f.viewModel.state().page, 2);
    f.start(f.viewModel.loadMore());  // no more pages
    QCOMPARE(f.repository->lists.size(), 2);
  }

  void failuresKeepTheListAndTellTheMessage_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("server refusal") << 4001 << u"参数错误"_s;
    QTest::newRow("transport") << -1 << u"网络不可用"_s;
  }
  void failuresKeepTheListAndTellTheMessage() {
    QFETCH(int, code);
    QFETCH(QString, expected);
    Fixture f;
    f.start(f.viewModel.load());
    f.repository->lists[0].held->answer(pageOf(cards(0, 20), 1, true));
    f.settle();
    f.start(f.viewModel.loadMore());
    f.repository->lists[1].held->fail(code, expected);
    f.settle();
    QCOMPARE(f.viewModel.state().errorMessage, std::optional<QString>(expected));
    // A failed page 2 leaves the 20 cards of page 1 in place, so the user can go on reading and
    // retry.
    QCOMPARE(f.viewModel.state().items.size(), 20);
    QVERIFY(!f.viewModel.state().isLoadingMore);
    // A new load clears the error at once.
    f.start(f.viewModel.retry());
    QVERIFY(!f.viewModel.state().errorMessage);
  }

  void highlightRangesComeFromTheShownText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    // Each expected pair is a start position and a length, counted in UTF-16 code units of the
    // shown text.
    QTest::addColumn<Ranges>("expected");
    QTest::newRow("blank query") << u"CodeHelper"_s << u"  "_s << Ranges{};
    QTest::newRow("lower case finds capitals") << u"CodeHelper"_s << u"code"_s << Ranges{{0, 4}};
    // The query is trimmed before matching, so " ABC " finds three adjacent hits of length 3.
    QTest::newRow("every occurrence") << u"abcABCabc"_s << u" ABC "_s << Ranges{{0, 3}, {3, 3}, {6, 3}};
    // The search goes on behind the end of a hit: "aa" is found at 0 and 2, not at 1.
    QTest::newRow("no overlap") << u"aaaa"_s << u"aa"_s << Ranges{{0, 2}, {2, 2}};
    QTest::newRow("chinese") << u"翻译官翻译"_s << u"翻译"_s << Ranges{{0, 2}, {3, 2}};
    // "İ" lower-cases to two code units: positions must still point into the shown text.
    QTest::newRow("lower case longer than the text") << u"İİstanbul"_s << u"stan"_s << Ranges{{2, 4}};
    QTest::newRow("no match") << u"写作搭子"_s << u"code"_s << Ranges{};
  }
  void highlightRangesComeFromTheShownText() {
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(Ranges, expected);
    const Ranges ranges = agentSearchHighlightRanges(text, query);
    QCOMPARE(ranges, expected);
    // Checks the rule behind all rows: a range stays inside the text and cuts out the query
    // itself. In "İİstanbul", lower-casing the whole text first would move "stan" from 2 to 4, and
    // the range would then cut out the wrong letters.
    for (const auto& [start, length] : ranges) {
      QVERIFY(start + length <= text.size());
      QCOMPARE(text.mid(start, length).toLower(), query.trimmed().toLower());
    }
  }
};

QTEST_MAIN(AgentPublicSpaceViewModelTest)
#include "tst_agent_public_space_view_model.moc"
