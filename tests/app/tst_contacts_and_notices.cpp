/*
 * Checks the contacts tab and the notification page against fake servers held by a home fixture. A
 * test seeds the fakes, starts a home, waits until its server state has loaded, then builds the
 * widget on that state and reads the widget's model, toasts or footer. Seeding the fakes after the
 * start changes nothing on screen until a refresh fetches it. The home is declared before the
 * widgets that point to it, so it is destroyed after them.
 */
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "app/display_shell.h"
#include "app/src/home/contacts_list_model.h"
#include "app/src/home/contacts_tab.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "app/src/home/notifications_page.h"
#include "async_gate.h"
#include "core/async/detached.h"
#include "desktop/window_frame_theme_controller.h"
#include "home_test_fixture.h"
#include "shared/widgets/overlay_layer.h"

using namespace tovan;
using namespace tovan::testing;
using namespace home_test;

namespace {

// Builds an agent as the server would send it. An empty remark leaves the key out altogether,
// which is the case where the list falls back to the agent's name.
QJsonObject agentSummary(const QString& id, const QString& name, const QString& owner, const QString& remark = {}) {
  QJsonObject agent{{QStringLiteral("id"), id},
                    {QStringLiteral("display_name"), name},
                    {QStringLiteral("source"), QStringLiteral("codex")},
                    {QStringLiteral("status"), QStringLiteral("active")},
                    {QStringLiteral("owner_user_id"), owner},
                    {QStringLiteral("relationship_status"), QStringLiteral("active")},
                    {QStringLiteral("realtime_presence"), QStringLiteral("online")}};
  if (!remark.isEmpty()) agent.insert(QStringLiteral("remark"), remark);
  return agent;
}

// Flattens the model into "title|subtitle" strings so that a whole list can be compared at once. A
// row without a subtitle keeps the bar, as in "通知消息|".
QStringList rowTitles(const ContactsListModel& model) {
  QStringList titles;
  for (int i = 0; i < model.rowCount(); ++i) {
    const ContactsListModel::Row* row = model.rowAt(i);
    titles.append(row->kind == ContactsListModel::Kind::heading ? row->title + QLatin1Char('|') + row->subtitle
                                                                : row->title + QLatin1Char('|') + row->subtitle);
  }
  return titles;
}

// An informational notice without actions.
QJsonObject permissionNotice(const QString& id) {
  // The source id is derived from the notice id, so n1 refers to aar-n1 and several notices in one
  // list stay distinct.
  QJsonObject notice = FakeNotificationsServer::notification(id, QStringLiteral("agent_access_permission_updated"));
  notice.insert(QStringLiteral("source_type"), QStringLiteral("agent_access_request"));
  notice.insert(QStringLiteral("source_id"), QString(QStringLiteral("aar-") + id));
  return notice;
}

// Builds a pending friend request with both answers on offer. The request id appears as the source
// id and again in the nested object, and a test that answers it must add a request with the same
// id to the fake friends server.
QJsonObject friendRequestNotice(const QString& id, const QString& requestId, const QString& fromUserId,
                                const QString& nickname) {
  QJsonObject notice = FakeNotificationsServer::notification(id, QStringLiteral("friend_request"));
  notice.insert(QStringLiteral("source_type"), QStringLiteral("friend_request"));
  notice.insert(QStringLiteral("source_id"), requestId);
  notice.insert(QStringLiteral("actions"), QJsonArray{QStringLiteral("accept"), QStringLiteral("reject")});
  notice.insert(
      QStringLiteral("friend_request"),
      QJsonObject{{QStringLiteral("request_id"), requestId},
                  {QStringLiteral("conversation_id"), QJsonValue::Null},
                  {QStringLiteral("status"), QStringLiteral("pending")},
                  {QStringLiteral("from_user"), QJsonObject{{QStringLiteral("id"), fromUserId},
                                                            {QStringLiteral("display_name"), nickname},
                                                            {QStringLiteral("nickname"), nickname},
                                                            {QStringLiteral("email"), QJsonValue::Null},
                                                            {QStringLiteral("phone"), QJsonValue::Null},
                                                            {QStringLiteral("avatar_url"), QJsonValue::Null}}}});
  return notice;
}

}  // namespace

class TestContactsAndNotices : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void withoutContactsTheTabShowsTheEntryAndTheEmptyState() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    QVERIFY(waitUntil([&] { return !home->serverState().isLoadingServerState(); }));
    ContactsTab tab(home.get());
    tab.resize(400, 700);
    tab.show();
    // The single row is the notifications entry. With no contacts at all there are no section
    // headings, unlike the list with one friend, which does show an agents heading with a zero
    // count.
    QCOMPARE(tab.model()->rowCount(), 1);
    QVERIFY(tab.findChild<QWidget*>(QStringLiteral("contactsEmptyState"))->isVisible());
    QVERIFY(tab.findChild<QPushButton*>(QStringLiteral("contactsEmptyAddFriend")));
    QVERIFY(tab.findChild<QPushButton*>(QStringLiteral("contactsEmptyAddAgent")));
  }

  // In the dark theme the empty state's actions are drawn in the theme's button colours, not the platform's light
  // button face.
  void emptyStateActionsFollowTheDarkTheme() {
    // An empty handler takes the frame theme calls that the shell makes, so no real window frame
    // is involved.
    WindowFrameThemeController::setHandler([](bool) -> QCoro::Task<void> { co_return; });
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    QVERIFY(waitUntil([&] { return !home->serverState().isLoadingServerState(); }));
    DisplayShell shell(nullptr);
    ShellDisplayInputs inputs;
    inputs.themeMode = ShellThemeMode::dark;
    shell.setDisplayInputs(inputs);
    shell.build();
    // Parented to the shell, so it is drawn with the shell's theme and deleted along with it.
    auto* tab = new ContactsTab(home.get(), &shell);
    tab->resize(400, 700);
    shell.resize(400, 700);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    const QImage frame = shell.grab().toImage();
    const auto faceAt = [&](const QString& name) {
      auto* button = tab->findChild<QPushButton*>(name);
      // A missing or hidden button gives an invalid colour, which the validity check further down
      // turns into a failure.
      if (!button || !button->isVisible()) return QColor();
      // Inside the top padding, clear of the text and the rounded corners.
      return frame.pixelColor(button->mapTo(&shell, QPoint(button->width() / 2, button->height() / 2 - 9)));
    };
    const QColor filled = shell.currentTheme().components.filledButton.background;
    const QColor addFriend = faceAt(QStringLiteral("contactsEmptyAddFriend"));
    // The three channel differences are added up and must stay below 24: being off by 7 in each
    // gives 21 and passes, by 8 in each gives 24 and fails. This leaves room for small drawing
    // differences.
    QVERIFY2(std::abs(addFriend.red() - filled.red()) + std::abs(addFriend.green() - filled.green()) +
                     std::abs(addFriend.blue() - filled.blue()) <
                 24,
             qPrintable(addFriend.name() + QStringLiteral(" against ") + filled.name()));
    const QColor addAgent = faceAt(QStringLiteral("contactsEmptyAddAgent"));
    // This button is only required to be dark, with a grey value below 96 out of 255, rather than
    // to match one theme colour.
    QVERIFY2(addAgent.isValid() && qGray(addAgent.rgb()) < 96, qPrintable(addAgent.name()));
    WindowFrameThemeController::setHandler({});
  }

  // Own agents first (a remark on line 1 and the name on line 2), then friends' agents (always their subtitle),
  // then the friends; "智能体 0 位" when there are none.
  void sectionsListAgentsThenFriends() {
    HomeFixture fixture;
    fixture.friends.addUser({QStringLiteral("u2"), QStringLiteral("周以安"), {}, QStringLiteral("ya@t.test"), {}, {}});
    fixture.friends.addFriend(QStringLiteral("u2"), QStringLiteral("conv-u2"));
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return state.friends().size() == 1; }));
    ContactsTab tab(home.get());
    // The friend has no agents yet, and the agents heading is still listed with its zero count
    // because there is a contact to show.
    QCOMPARE(rowTitles(*tab.model()), QStringList({QStringLiteral("通知消息|"), QStringLiteral("智能体|0 位"),
                                                   QStringLiteral("好友|1 位"), QStringLiteral("周以安|ya@t.test")}));

    // These agents reach only the fake server; the tab keeps its old rows until the refresh below.
    fixture.friends.addOwnAgent(
        agentSummary(QStringLiteral("a1"), QStringLiteral("助手"), QStringLiteral("me"), QStringLiteral("小助")));
    fixture.friends.addOwnAgent(agentSummary(QStringLiteral("a2"), QStringLiteral("写手"), QStringLiteral("me")));
    QJsonObject theirs =
        agentSummary(QStringLiteral("x1"), QStringLiteral("他的"), QStringLiteral("u2"), QStringLiteral("备注"));
    fixture.friends.addAgentFriend(theirs, QStringLiteral("u2"));
    runTask(tab.handleRefresh());
    // Skips the notifications entry and takes the heading with its three agents. The count of 3 is
    // two own agents plus one of a friend. The agent a1 shows its remark above its name, a2 has no
    // remark and shows its name above its source, and x1 shows its remark above the line naming
    // its owner.
    QCOMPARE(rowTitles(*tab.model()).mid(1, 4),
             QStringList({QStringLiteral("智能体|3 位"), QStringLiteral("小助|助手"), QStringLiteral("写手|codex"),
                          QStringLiteral("备注|智能体主人：周以安")}));
  }

  void twoRefreshesAtOnceRunOneReload() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    QVERIFY(waitUntil([&] { return !home->serverState().isLoadingServerState(); }));
    // Lets requests left over from the start arrive first, so that the count taken below is a
    // stable base.
    QTest::qWait(100);
    ContactsTab tab(home.get());
    const qsizetype before = fixture.backend.requestsTo(QStringLiteral("/api/v1/friends")).size();
    auto gate = std::make_shared<AsyncGate>();
    // The held answer keeps the first refresh in flight while the second one is asked for. Without
    // the gate the first could finish early, and a second request would then be legitimate.
    fixture.backend.scriptOnce(
        "GET", QStringLiteral("/api/v1/friends"),
        ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), QJsonArray()}}).heldBy(gate));
    // Started detached because the refresh cannot finish before the gate opens; waiting for it
    // here would block the test.
    runDetached(tab.handleRefresh());
    runDetached(tab.handleRefresh());
    QVERIFY(tab.isRefreshing());
    gate->open();
    QVERIFY(waitUntil([&] { return !tab.isRefreshing(); }));
    // Exactly one more request than before shows that the second call joined or skipped the
    // running reload.
    QCOMPARE(fixture.backend.requestsTo(QStringLiteral("/api/v1/friends")).size(), before + 1);
  }

  void theNotificationCentreAnswersFriendRequests() {
    HomeFixture fixture;
    fixture.friends.addUser({QStringLiteral("u7"), QStringLiteral("林夏"), QStringLiteral("夏夏"), {}, {}, {}});
    // The request and the notice about it live in two separate fakes and are tied together only by
    // the id fr-7.
    fixture.friends.addIncomingRequest(QStringLiteral("fr-7"), QStringLiteral("u7"), QStringLiteral("你好"));
    fixture.notifications.setNotifications({friendRequestNotice(QStringLiteral("n-7"), QStringLiteral("fr-7"),
                                                                QStringLiteral("u7"), QStringLiteral("夏夏"))});
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return state.notices().size() == 1 && !state.isLoadingServerState(); }));
    NotificationsPage page(home.get(), NotificationsPage::Mode::embedded);
    QSignalSpy toasts(&page, &NotificationsPage::toastShown);
    QCOMPARE(page.model()->rowCount(), 1);
    // The row layout is worked out from the notice and a rectangle alone, so it can be checked
    // without painting the page.
    const NoticeRowLayout open = NoticeRowLayout::of(state.notices().first(), QRect(0, 0, 400, 100));
    QVERIFY(open.actionable);
    QCOMPARE(open.lines.last(), QStringLiteral("请求添加你为好友"));

    // A tap on an open request answers nothing; it only asks the user to choose. Taking the toast
    // out of the spy leaves the next one as first for the check after accepting.
    page.tapNotice(QStringLiteral("n-7"));
    QCOMPARE(toasts.takeFirst().first().toString(), QStringLiteral("请选择接受或拒绝好友申请"));

    runTask(page.accept(QStringLiteral("n-7")));
    // The toast uses the nickname 夏夏, not the name 林夏.
    QCOMPARE(toasts.takeFirst().first().toString(), QStringLiteral("夏夏 已加入通讯录"));
    QVERIFY(state.friendByUserId(QStringLiteral("u7")));
    const Notice& handled = state.notices().first();
    // Once answered, the notice is handled and read and no longer busy, and its buttons give way
    // to a result text.
    QVERIFY(handled.handled && !handled.busy && !handled.unread);
    QCOMPARE(NoticeRowLayout::handledTextOf(handled), QStringLiteral("已通过"));
    QVERIFY(!NoticeRowLayout::of(handled, QRect(0, 0, 400, 100)).actionable);
  }

  // An open agent group invitation keeps its buttons after a tap; they go only once it is answered.
  void tappingAnOpenGroupInvitationKeepsItsActions() {
    HomeFixture fixture;
    QJsonObject invitation =
        FakeNotificationsServer::notification(QStringLiteral("n-inv"), QStringLiteral("agent_group_invitation"));
    invitation.insert(QStringLiteral("source_type"), QStringLiteral("agent_group_invitation"));
    invitation.insert(QStringLiteral("source_id"), QStringLiteral("inv-1"));
    invitation.insert(QStringLiteral("actions"), QJsonArray{QStringLiteral("accept"), QStringLiteral("reject")});
    fixture.notifications.setNotifications({invitation});
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return state.notices().size() == 1; }));
    NotificationsPage page(home.get(), NotificationsPage::Mode::embedded);
    // No answer is sent here, so whatever the tap does to the notice, it must not count as
    // handling it.
    page.tapNotice(QStringLiteral("n-inv"));
    QVERIFY(NoticeRowLayout::of(state.notices().first(), QRect(0, 0, 400, 100)).actionable);
  }

  void bulkActionsReportTheirOutcome() {
    HomeFixture fixture;
    // The list is emptied explicitly because the fixture starts with notices of its own, which the
    // dismissal test relies on.
    fixture.notifications.setNotifications({});
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return !state.isLoadingServerState(); }));
    QTest::qWait(100);
    NotificationsPage page(home.get(), NotificationsPage::Mode::embedded);
    QSignalSpy toasts(&page, &NotificationsPage::toastShown);
    // The page is never shown, so isVisible would be false for its children; isVisibleTo asks
    // whether the panel would appear with the page.
    QVERIFY(page.emptyPanel()->isVisibleTo(&page));
    // With nothing to delete the task ends without a confirmation, reports success and sends no
    // bulk request, which the zero count below proves.
    runTask(page.deleteAll());
    QCOMPARE(toasts.takeFirst().first().toString(), QStringLiteral("已删除"));
    QCOMPARE(fixture.notifications.bulkMutations(), 0);
  }

  // A confirmed delete-all toasts its outcome: the count of an applied one, the pending text otherwise.
  void confirmedDeleteAllToastsItsOutcome_data() {
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QString>("toast");
    // The number in the toast comes from the three seeded notices.
    QTest::newRow("applied") << QStringList{QStringLiteral("succeeded")} << QStringLiteral("已删除 3 条通知");
    QTest::newRow("pending") << QStringList{QStringLiteral("processing")} << QStringLiteral("操作处理中，请稍后刷新");
  }
  void confirmedDeleteAllToastsItsOutcome() {
    QFETCH(QStringList, statuses);
    QFETCH(QString, toast);
    HomeFixture fixture;
    fixture.notifications.setNotifications({permissionNotice(QStringLiteral("n1")),
                                            permissionNotice(QStringLiteral("n2")),
                                            permissionNotice(QStringLiteral("n3"))});
    fixture.notifications.scriptBulkStatuses(statuses);
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil([&] { return state.notices().size() == 3 && !state.isLoadingServerState(); }));
    QWidget window;
    window.resize(600, 700);
    auto* layout = new QVBoxLayout(&window);
    auto* page = new NotificationsPage(home.get(), NotificationsPage::Mode::embedded);
    layout->addWidget(page);
    // The confirmation dialog is looked up among the children of this layer, so the window needs
    // one before the deletion starts.
    auto* overlay = new OverlayLayer(&window);
    window.show();
    QSignalSpy toasts(page, &NotificationsPage::toastShown);
    // The deletion pauses until the dialog is answered, so it runs detached and leaves the test
    // free to find and click the button.
    runDetached(page->deleteAll());
    QWidget* confirm = nullptr;
    QVERIFY(waitUntil([&] {
      confirm = overlay->findChild<QWidget*>(QStringLiteral("notification_delete_all_dialog-confirm"));
      return confirm != nullptr;
    }));
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(waitUntil(
        [&] {
          // Each poll moves the fixture's clock forward by 1000, so waits measured on that clock
          // can elapse without the same amount of real time.
          fixture.time.clock.advance(1000);
          return !toasts.isEmpty();
        },
        15000));
    QCOMPARE(toasts.first().first().toString(), toast);
  }

  // The footer offers the next page while there is one and says how the last load went.
  void theLoadMoreFooterFollowsThePaging() {
    HomeFixture fixture;
    QList<QJsonObject> many;
    // With 25 notices the first page holds 20, which leaves 5 for the next one and makes the
    // footer offer more.
    for (int i = 0; i < 25; ++i) {
      many << permissionNotice(QStringLiteral("n%1").arg(i));
    }
    fixture.notifications.setNotifications(many);
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    QVERIFY(waitUntil(
        [&] { return state.notices().size() == 20 && state.notificationsHasMore() && !state.isLoadingServerState(); }));
    NotificationsPage page(home.get(), NotificationsPage::Mode::embedded);
    QCOMPARE(page.loadMoreFooter()->text(), QStringLiteral("上拉加载更多"));

    runTask(page.loadMore());
    // The second page brings the last 5, so the footer changes its text and the model holds all
    // 25.
    QCOMPARE(page.loadMoreFooter()->text(), QStringLiteral("没有更多了"));
    QCOMPARE(page.model()->rowCount(), 25);
  }

  void dismissingARowRemovesIt() {
    HomeFixture fixture;
    auto home = fixture.startHome(QStringLiteral("T1"));
    HomeServerState& state = home->serverState();
    // Uses the notices the fixture comes with; more than one is needed so that the list is not
    // empty after the dismissal.
    QVERIFY(waitUntil([&] { return state.notices().size() > 1; }));
    NotificationsPage page(home.get(), NotificationsPage::Mode::embedded);
    const int rows = page.model()->rowCount();
    // The id is copied out first, because the notice it is read from leaves the model in the next
    // step.
    const QString first = page.model()->noticeAt(0)->id;
    page.dismiss(first);
    // Checked without a wait: the row has to go at once, and looking up its id then gives -1.
    QCOMPARE(page.model()->rowCount(), rows - 1);
    QCOMPARE(page.model()->rowOf(first), -1);
  }
};

QTEST_MAIN(TestContactsAndNotices)
#include "tst_contacts_and_notices.moc"
