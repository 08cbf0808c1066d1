/*
 * Drives the relationship history page in a real window and route stack, while a scripted
 * repository keeps requests open until the test answers them. A test builds a Shown, waits for the
 * request to appear in the repository's list, completes or fails it, and then polls the widgets,
 * because answers reach the page through the event loop. Navigator depth tells whether the page is
 * open: 2 while it is pushed, 1 once it has closed. The toast is shared by the whole process, so
 * it is deleted after each test.
 */
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "core/async/detached.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/agents/presentation/relationships/agent_relationship_history_page.h"
#include "features/agents/presentation/relationships/agent_relationship_history_view_model.h"
#include "scripted_relationship_repository.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_anchored_menu.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The enumerator ends in an underscore because friend is a C++ keyword.
constexpr auto kFriend = AgentRelationshipType::friend_;
constexpr auto kGroup = AgentRelationshipType::group;

// The index is padded to three digits, so 20 gives "m020", the id the tests look up in widget
// names. Each index is one minute later than the one before: 20 is sent at 00:20 UTC, so a higher
// index is a newer message.
AgentRelationshipMessage historyLine(int index) {
  AgentRelationshipMessage message;
  message.id = u"m%1"_s.arg(index, 3, 10, QLatin1Char('0'));
  message.senderId = u"u0"_s;
  message.senderName = u"名字"_s;
  message.contentType = u"text"_s;
  message.content = u"第 %1 条消息"_s.arg(index);
  message.createdAt = QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC).addSecs(index * 60).toString(Qt::ISODate);
  return message;
}

// Messages first..first+count-1 as one page of the history.
AgentRelationshipMessagePage linesPage(int first, int count, int page, int totalPages) {
  AgentRelationshipMessagePage answer;
  for (int i = first; i < first + count; ++i) answer.messages.append(historyLine(i));
  answer.page = page;
  answer.totalPages = totalPages;
  answer.snapshotAt = u"2024-06-01T00:00:00Z"_s;
  return answer;
}

// Its only use is to make the factory non-empty, which is what the menu looks at; no test here
// opens the permission page.
QCoro::Task<QWidget*> noPage() { co_return nullptr; }

// A window whose route stack has the history page of one relationship pushed on a first route.
struct Shown {
  explicit Shown(AgentRelationship relationship, bool withFactory = true)
      : repository(std::make_shared<ScriptedRelationshipRepository>()),
        viewModel(u"a1"_s, std::move(relationship), repository) {
    window.resize(420, 640);
    navigator = new Navigator(&window);
    navigator->setGeometry(0, 0, 420, 640);
    // The empty first route counts as depth 1, so pushing the page makes 2.
    navigator->setFirstRoute(new QWidget);
    // Created after the navigator, so it is stacked above it and dialogs are not covered by the
    // routes.
    new OverlayLayer(&window);
    // Stays empty unless withFactory is set, which stands for an app without a permission page.
    AgentRelationshipHistoryPage::PermissionPageFactory factory;
    if (withFactory) factory = [] { return noPage(); };
    page = new AgentRelationshipHistoryPage(
        &viewModel, u"演示智能体"_s, [this] { ++unavailableCalls; }, factory);
    window.show();
    navigator->pushPage(page);
  }
  // Keeps the order of the menu, so a comparison checks the order as well as the labels.
  QStringList menuLabels() const {
    QStringList labels;
    for (const auto& item : page->actions()->items()) labels.append(item.label);
    return labels;
  }

  // Must stay above viewModel: members are initialized in declaration order, and the view model's
  // initializer reads this one. The test keeps its own reference to script the answers.
  std::shared_ptr<ScriptedRelationshipRepository> repository;
  AgentRelationshipHistoryViewModel viewModel;
  // Declared after viewModel, so it is destroyed first and takes its child widgets with it while
  // the view model they point to still exists.
  QWidget window;
  Navigator* navigator;
  // Turns null if the page is deleted after closing, where a plain pointer would dangle.
  QPointer<AgentRelationshipHistoryPage> page;
  int unavailableCalls = 0;
};

}  // namespace

class AgentRelationshipHistoryPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs after every data row too. Deleting null does nothing, so tests without a toast need no
  // check.
  void cleanup() { delete AppToast::current(); }

  void menuItemsFollowTheRelationship_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("withFactory");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("active friend") << int(kFriend) << true << true << QStringList{u"修改权限"_s, u"解除好友"_s};
    QTest::newRow("active group") << int(kGroup) << true << true << QStringList{u"修改权限"_s, u"退出群聊"_s};
    QTest::newRow("ended friend") << int(kFriend) << false << true << QStringList{u"删除会话"_s};
    QTest::newRow("no permission page") << int(kGroup) << true << false << QStringList{u"退出群聊"_s};
  }
  void menuItemsFollowTheRelationship() {
    QFETCH(int, type);
    QFETCH(bool, active);
    QFETCH(bool, withFactory);
    QFETCH(QStringList, labels);
    // The type travels through the data table as an int and is cast back here.
    AgentRelationship relationship =
        relationshipsOf(AgentRelationshipType(type), 0, 1,
                        active ? AgentRelationshipStatus::active : AgentRelationshipStatus::invalid)
            .first();
    Shown shown(relationship, withFactory);
    QCOMPARE(shown.menuLabels(), labels);
  }

  // The page takes the focus when pushed; Escape closes it like its back arrow, without a refresh.
  void escapeClosesThePage() {
    Shown shown(relationshipsOf(kFriend, 0, 1).first());
    // Only an exposed, active window can give a widget the keyboard focus, so this wait comes
    // before the focus check.
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QTRY_VERIFY(shown.page->hasFocus());
    // The key goes to whichever widget has the focus, not to the page by name, so the test also
    // covers the way the key travels.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(shown.navigator->depth(), 1);
    QCOMPARE(shown.unavailableCalls, 0);
  }

  // A long message's bubble uses the room of a wide page (not a fixed narrow column) and keeps its side.
  void longMessagesUseTheWidthOfThePage_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("minimumBubble");
    QTest::newRow("phone width") << 420 << 280;
    QTest::newRow("desktop width") << 1000 << 600;
  }
  void longMessagesUseTheWidthOfThePage() {
    QFETCH(int, windowWidth);
    QFETCH(int, minimumBubble);
    Shown shown(relationshipsOf(kFriend, 0, 1).first());
    // The size is set before the answer arrives, so the message row is first laid out at the
    // tested width.
    shown.window.resize(windowWidth, 640);
    shown.navigator->setGeometry(0, 0, windowWidth, 640);
    QTRY_COMPARE(shown.repository->messages.size(), 1);
    AgentRelationshipMessagePage page = linesPage(0, 1, 1, 1);
    page.messages[0].senderId = u"agent"_s;
    page.messages[0].content = QString(200, QChar(0x5B57));
    shown.repository->messages[0].answer.complete(page);
    QTRY_VERIFY(shown.page->list());
    QWidget* row = shown.page->list()->widget()->findChild<QWidget*>(u"agentRelationshipHistoryMessage-m000"_s);
    QVERIFY(row);
    QTRY_VERIFY(row->width() > minimumBubble);
    // The bubble is painted from the left edge of its row: find its right border in a grab.
    const QImage image = row->grab().toImage();
    // Walks the middle pixel row and takes the last column as background. The last x that is not
    // transparent and differs from that background is the bubble's right border, so at window
    // width 420 it must lie at 280 or beyond.
    int right = 0;
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 0 && image.pixel(x, y) != image.pixel(image.width() - 1, y)) right = x;
    }
    QVERIFY2(right >= minimumBubble, qPrintable(QString::number(right)));
  }

  // Scrolling to 41 px loads nothing; 40 px loads the older page once, and the message that was at the top of
  // the view stays where it was on screen.
  void olderPagesKeepTheVisibleMessageInPlace() {
    Shown shown(relationshipsOf(kFriend, 0, 1).first());
    QTRY_COMPARE(shown.repository->messages.size(), 1);
    // The newest page comes first: m020 to m039, page 1 of 2, so one older page is left to load.
    shown.repository->messages[0].answer.complete(linesPage(20, 20, 1, 2));
    // Waits until the list can scroll well past 41; before layout the bar would clamp the values
    // set below.
    QTRY_VERIFY(shown.page->list() && shown.page->list()->verticalScrollBar()->maximum() > 200);
    QScrollBar* bar = shown.page->list()->verticalScrollBar();
    bar->setValue(41);
    shown.page->handleScroll();
    // Lets a request that was merely queued start, so the unchanged count really means nothing was
    // loaded.
    QCoreApplication::processEvents();
    QCOMPARE(shown.repository->messages.size(), 1);

    bar->setValue(40);
    QTRY_COMPARE(shown.repository->messages.size(), 2);
    // A second scroll at the same place while the request is still open must not send another one.
    shown.page->handleScroll();
    QCOMPARE(shown.repository->messages.size(), 2);
    QWidget* anchor = shown.page->list()->widget()->findChild<QWidget*>(u"agentRelationshipHistoryMessage-m020"_s);
    QVERIFY(anchor);
    // Measured in viewport coordinates, so it is the place on screen and not the place in the
    // scrolled content.
    const int before = anchor->mapTo(shown.page->list()->viewport(), QPoint(0, 0)).y();
    shown.repository->messages[1].answer.complete(linesPage(0, 20, 2, 2));
    QTRY_COMPARE(shown.viewModel.state().messages.size(), 40);
    // Twenty rows were added above m020, so the bar has to move down by their height to keep it in
    // place; a value over 40 shows that this has happened.
    QTRY_VERIFY(shown.page->list() && shown.page->list()->verticalScrollBar()->value() > 40);
    // Looked up again by name, so the check holds whether or not the rows were rebuilt.
    QWidget* moved = shown.page->list()->widget()->findChild<QWidget*>(u"agentRelationshipHistoryMessage-m020"_s);
    QVERIFY(moved);
    QTRY_COMPARE(moved->mapTo(shown.page->list()->viewport(), QPoint(0, 0)).y(), before);
  }

  void unavailableRelationshipRefreshesOnceAndCloses_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("status");
    // Each row carries only one of the two signs, code 1004 or status 404, so either must be
    // enough by itself.
    QTest::newRow("code 1004") << u"1004"_s << 400;
    QTest::newRow("HTTP 404") << u"0"_s << 404;
  }
  void unavailableRelationshipRefreshesOnceAndCloses() {
    QFETCH(QString, code);
    QFETCH(int, status);
    Shown shown(relationshipsOf(kGroup, 0, 1).first());
    QTRY_COMPARE(shown.repository->messages.size(), 1);
    shown.repository->messages[0].answer.fail(ScriptedRelationshipRepository::apiFailure(u"已不可用"_s, code, status));
    QTRY_COMPARE(shown.navigator->depth(), 1);
    QCOMPARE(shown.unavailableCalls, 1);
  }

  // A delete whose result is not hidden stays on the page; a hidden one toasts "已删除会话" and closes.
  void deletingFromTheMenu() {
    Shown shown(relationshipsOf(kFriend, 0, 1).first());
    QTRY_COMPARE(shown.repository->messages.size(), 1);
    shown.repository->messages[0].answer.complete(linesPage(0, 3, 1, 1));
    // Both passes use the same page: the first must leave it open for the second to delete again.
    for (const bool hidden : {false, true}) {
      shown.page->handleAction(AgentRelationshipHistoryAction::delete_);
      QPushButton* confirm = nullptr;
      QTRY_VERIFY((confirm = shown.window.findChild<QPushButton*>(u"agentRelationshipDeleteDialog-confirm"_s)));
      QTest::mouseClick(confirm, Qt::LeftButton);
      QTRY_COMPARE(shown.repository->deletions.size(), hidden ? 2 : 1);
      // The delete request is still unanswered here, and the menu is locked meanwhile so that no
      // second action can start.
      QVERIFY(!shown.page->actions()->isMenuEnabled());
      shown.repository->deletions.last().answer.complete({hidden});
      QTRY_VERIFY(AppToast::current());
      QCOMPARE(AppToast::current()->accessibleName(), hidden ? u"已删除会话"_s : u"删除会话失败，请稍后重试"_s);
      if (!hidden) {
        QCOMPARE(shown.navigator->depth(), 2);
        QTRY_VERIFY(shown.page->actions()->isMenuEnabled());
        // The next pass finds its confirm button by name, so the old dialog has to be gone or its
        // button could be clicked instead.
        QTRY_VERIFY(!shown.window.findChild<QWidget*>(u"agentRelationshipDeleteDialog"_s));
        // Otherwise the next pass would find this toast at once and compare the wrong text.
        delete AppToast::current();
      }
    }
    QTRY_COMPARE(shown.navigator->depth(), 1);
  }

  // Pictures for looking at by eye: set TOVAN_GRAB_DIR (and QT_SCALE_FACTOR=2 for the 2x ones).
  void pictures() {
    const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR");
    if (out.isEmpty()) QSKIP("TOVAN_GRAB_DIR not set");
    const QString ratio = qEnvironmentVariableIntValue("QT_SCALE_FACTOR") > 1 ? u"2"_s : u"1"_s;
    for (const bool dark : {false, true}) {
      // Set before the page is built, so its widgets start out in this theme.
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      Shown shown(relationshipsOf(kFriend, 0, 1).first());
      QTRY_COMPARE(shown.repository->messages.size(), 1);
      AgentRelationshipMessagePage page = linesPage(0, 3, 1, 1);
      page.messages[0].content =
          u"这是一条很长的消息，用来看看气泡在页面里换行的宽度是否合适，以及文字有没有被截断。"_s;
      page.messages[1].senderId = u"u0"_s;
      page.messages[2].senderName = u"演示智能体"_s;
      page.messages[2].senderId = u"agent"_s;
      page.messages[2].content = u"收到。\n第二行也在。"_s;
      shown.repository->messages[0].answer.complete(page);
      QTRY_VERIFY(shown.page->list());
      QTest::qWait(200);
      shown.window.grab().save(out + u"/relationship_history_"_s + (dark ? u"dark"_s : u"light"_s) + u"_dpr"_s + ratio +
                               u".png"_s);
    }
    // Appearance is one instance for the process, so the light theme is put back for whatever runs
    // next.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

QTEST_MAIN(AgentRelationshipHistoryPageTest)
#include "tst_agent_relationship_history_page.moc"
