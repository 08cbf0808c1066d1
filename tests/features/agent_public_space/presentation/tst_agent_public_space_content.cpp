/*
 * Checks which of progress, cards or status the list area shows, when it asks for another page and
 * how a card is opened. Host waits for the first list request, so index 0 can be answered in every
 * test; typing a query or scrolling near the end adds the next request to the same list. Requests
 * stay open until a test answers or fails them by index, which lets it look at the state in
 * between.
 */
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include "features/agent_public_space/presentation/providers/agent_public_space_view_model.h"
#include "features/agent_public_space/presentation/widgets/agent_public_space_card.h"
#include "features/agent_public_space/presentation/widgets/agent_public_space_content.h"
#include "features/agent_public_space/presentation/widgets/agent_public_space_status_view.h"
#include "scripted_public_space_repository.h"
#include "shared/widgets/v4_search_box.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

using Shown = AgentPublicSpaceContent::Shown;
using Kind = AgentPublicSpaceStatusKind;

// The list view in a shown window; it asks for page 1 after its first frame.
struct Host {
  // The height decides how much can be scrolled: tests of paging pass 300 so that 20 cards
  // overflow, and 900 keeps 3 cards from scrolling at all.
  explicit Host(int height = 600) {
    window.resize(420, height);
    content = new AgentPublicSpaceContent(
        &viewModel, [this](QString id) { opened.append(id); }, &window);
    content->setGeometry(0, 0, 420, height);
    window.show();
    QVERIFY2(QTest::qWaitForWindowExposed(&window), "window shown");
    QTRY_COMPARE(repository->lists.size(), 1);
  }
  // The request at `index` must have been made already. Events are processed afterwards so that
  // the view has taken in the answer before the test looks at it.
  void answer(int index, AgentPublicPage page) {
    repository->lists[index].held->answer(std::move(page));
    QCoreApplication::processEvents();
  }
  void fail(int index) {
    repository->lists[index].held->fail(500, u"服务器开小差了"_s);
    QCoreApplication::processEvents();
  }
  // Sets the whole text in one change, so a query leads to one request and not to one for each
  // letter.
  void type(const QString& text) { content->searchBox()->lineEdit()->setText(text); }
  QScrollBar* bar() const { return content->listView()->verticalScrollBar(); }

  // Must stay above `viewModel`, which is initialised from it; members are built in the order of
  // declaration.
  std::shared_ptr<ScriptedPublicSpaceRepository> repository = std::make_shared<ScriptedPublicSpaceRepository>();
  AgentPublicSpaceViewModel viewModel{repository};
  QWidget window;
  AgentPublicSpaceContent* content = nullptr;
  QStringList opened;
};

}  // namespace

class AgentPublicSpaceContentTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void theProgressShowsOnlyWithoutCards() {
    Host host;
    QCOMPARE(host.content->shown(), Shown::progress);
    host.answer(0, pageOf(cards(0, 3)));
    QCOMPARE(host.content->shown(), Shown::list);
    // While a search runs the previous cards stay.
    host.type(u"智能"_s);
    // The second request is left unanswered, so the checks below see the view in the middle of a
    // search.
    QCOMPARE(host.repository->lists.size(), 2);
    QCOMPARE(host.content->shown(), Shown::list);
    QCOMPARE(host.content->model()->query(), u"智能"_s);
  }

  // The rows cover query or none against empty or failed. A failed search shows a fixed text,
  // while a failed load without a query passes on the server's message.
  void emptyAndFailedLoadsShowTheirState_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("retry");
    QTest::newRow("empty space") << QString() << false << int(Kind::initialEmpty) << u"公开空间暂时没有智能体"_s
                                 << false;
    QTest::newRow("no result") << u"zz"_s << false << int(Kind::searchEmpty)
                               << u"未找到相关 Agent\n换个 displayName 或昵称再试试"_s << false;
    QTest::newRow("search failed") << u"zz"_s << true << int(Kind::searchError) << u"搜索失败\n稍后重试"_s << true;
    QTest::newRow("load failed") << QString() << true << int(Kind::loadError) << u"服务器开小差了"_s << true;
  }
  void emptyAndFailedLoadsShowTheirState() {
    QFETCH(QString, query);
    QFETCH(bool, fails);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(bool, retry);
    Host host;
    int index = 0;
    // With a query, request 0 stays open and only request 1 is answered; that answer alone must
    // decide the state.
    if (!query.isEmpty()) {
      host.type(query);
      index = 1;
    }
    if (fails)
      host.fail(index);
    else
      host.answer(index, pageOf({}));
    QCOMPARE(host.content->shown(), Shown::status);
    AgentPublicSpaceStatusView* status = host.content->statusView();
    QVERIFY(status);
    QCOMPARE(int(status->kind()), kind);
    QCOMPARE(status->message(), message);
    QCOMPARE(status->retryButton() != nullptr, retry);
    if (retry) {
      // "重试" reloads page 1 for the same query.
      const int before = host.repository->lists.size();
      // The request is recorded during the click, so the count can be compared without waiting.
      QTest::mouseClick(status->retryButton(), Qt::LeftButton);
      QCOMPARE(host.repository->lists.size(), before + 1);
      QCOMPARE(host.repository->lists.last().query, query);
      QCOMPARE(host.repository->lists.last().page, 1);
    }
  }

  void aFailedNextPageReplacesTheListOnlyWithAQuery_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("shown");
    QTest::newRow("with a query") << u"智能体"_s << int(Shown::status);
    QTest::newRow("without a query") << QString() << int(Shown::list);
  }
  void aFailedNextPageReplacesTheListOnlyWithAQuery() {
    QFETCH(QString, query);
    QFETCH(int, shown);
    // A low window makes the 20 cards overflow, which the jump to the end below needs.
    Host host(300);
    int index = 0;
    if (!query.isEmpty()) {
      host.type(query);
      index = 1;
    }
    host.answer(index, pageOf(cards(0, 20), 1, true));
    host.bar()->setValue(host.bar()->maximum());
    // Counts the first load, the search if there is one, and page 2: 2 requests without a query, 3
    // with one. Page 2 is therefore at `index + 1`.
    QCOMPARE(host.repository->lists.size(), index + 2);
    host.fail(index + 1);
    QCOMPARE(int(host.content->shown()), shown);
  }

  void theNextPageIsAskedForOnceNearTheEnd() {
    Host host(300);
    host.answer(0, pageOf(cards(0, 20), 1, true));
    // With a shorter range the first position below would be clamped to 0 and prove nothing about
    // the distance.
    QVERIFY(host.bar()->maximum() > AgentPublicSpaceContent::kLoadMoreExtent);
    // Further than 160 px from the end: nothing.
    host.bar()->setValue(host.bar()->maximum() - AgentPublicSpaceContent::kLoadMoreExtent - 1);
    QCOMPARE(host.repository->lists.size(), 1);
    // With a maximum of 1000, for example, the step before stopped at 839, 161 px from the end;
    // this one goes to 841, 159 px away, and asks for page 2. The jump to 1000 comes while that
    // request is open and must not add another.
    host.bar()->setValue(host.bar()->maximum() - AgentPublicSpaceContent::kLoadMoreExtent + 1);
    host.bar()->setValue(host.bar()->maximum());
    QCOMPARE(host.repository->lists.size(), 2);
    QCOMPARE(host.repository->lists[1].page, 2);
    // The 20 new cards join the first 20, so the model must hold 40 and not just the latest page.
    host.answer(1, pageOf(cards(20, 20), 2, false));
    QCOMPARE(host.content->model()->cardCount(), 40);
  }

  // The page says there is more, but with nothing to scroll the maximum is 0 and no request may
  // follow by itself.
  void aShortFirstPageAsksForNoMore() {
    Host host(900);
    host.answer(0, pageOf(cards(0, 3), 1, true));
    QCoreApplication::processEvents();
    QCOMPARE(host.bar()->maximum(), 0);
    QCOMPARE(host.repository->lists.size(), 1);
  }

  void aCardOpensOnClickAndEnter() {
    Host host;
    host.answer(0, pageOf({card(u"a-1"_s, u"翻译官"_s, u"译"_s), card(u"a-2"_s, u"写作"_s)}));
    QListView* list = host.content->listView();
    // The rectangle is in viewport coordinates, so the click has to go to the viewport and not to
    // the list itself.
    const QRect second = list->visualRect(host.content->model()->index(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(host.opened, QStringList{u"a-2"_s});
    // Down from the search field reaches the first card; Enter opens it.
    host.content->searchBox()->lineEdit()->setFocus();
    QTest::keyClick(host.content->searchBox()->lineEdit(), Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    // The click was on the second card, so "a-1" shows that Down goes to the first card and
    // doesn't carry on from the clicked one.
    QCOMPARE(host.opened, (QStringList{u"a-2"_s, u"a-1"_s}));
    // The nickname "译" is read out in preference to the display name "翻译官".
    QCOMPARE(host.content->model()->index(0).data(Qt::AccessibleTextRole).toString(), u"查看 译 的公开资料"_s);
  }
};

QTEST_MAIN(AgentPublicSpaceContentTest)
#include "tst_agent_public_space_content.moc"
