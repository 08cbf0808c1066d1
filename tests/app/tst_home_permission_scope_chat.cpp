/*
 * Follows a permission-scope alert from the notification page to the read-only chat it opens, and
 * checks how a single message of that chat gets its kind. A fake backend serves the notices and
 * relationships; the harness then starts the home and puts the notification page at the bottom of
 * a route stack. Tapping a notice by its id ends in one of two ways: a second route and a
 * conversation row in the home's projection, or a toast with the depth still at 1. Fakes are
 * filled before the harness is built, and the tests wait for the notices to arrive before tapping,
 * because loading is asynchronous.
 */
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "app/src/home/home_permission_scope_chat.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "app/src/home/notifications_page.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "fake_agent_relationships.h"
#include "home_test_fixture.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/navigator.h"

using namespace home_test;
using namespace Qt::StringLiterals;

namespace {

// Turns the fixture's generic notification into a scope alert. The relationship id goes in
// untouched, so a test can pass a blank or unknown one. The connection is fixed to a1; a test that
// needs another agent has to replace the metadata, as pictures() does.
QJsonObject scopeNotice(const QString& id, const QString& relationshipId) {
  QJsonObject notice = FakeNotificationsServer::notification(id, u"agent_permission_scope_alert"_s);
  notice.insert(u"source_type"_s, u"agent_permission_scope"_s);
  notice.insert(u"metadata"_s, QJsonObject{{u"agent_connection_id"_s, u"a1"_s},
                                           {u"relationship_type"_s, u"agent_friend"_s},
                                           {u"relationship_id"_s, relationshipId}});
  return notice;
}

// The notification centre as the first route of a window's route stack, over a started home.
struct ScopeChatHarness {
  explicit ScopeChatHarness(HomeFixture& fixture) : home(fixture.startHome(u"T1"_s)) {
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(&window);
    layout->addWidget(navigator);
    page = new NotificationsPage(home.get(), NotificationsPage::Mode::embedded);
    navigator->setFirstRoute(page);
    home->setPageHost(page);
    window.show();
  }
  // Declared before the window so that it is destroyed after it: members die in reverse order, and
  // the page inside the window holds a raw pointer to this home.
  std::unique_ptr<HomeScreenState> home;
  QWidget window;
  Navigator* navigator;
  NotificationsPage* page;
};

}  // namespace

class TestHomePermissionScopeChat : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The two type columns are the input and the kind is the expected result, held as an int because
  // the test casts the message's kind the same way.
  void messagesTakeTheirKindFromTheSender_data() {
    QTest::addColumn<QString>("senderType");
    QTest::addColumn<QString>("relationshipType");
    QTest::addColumn<int>("kind");
    // The padding and the capital letter are deliberate: " Agent " must still count as agent.
    QTest::newRow("agent") << u" Agent "_s << u"friend"_s << int(MessageKind::agent);
    QTest::newRow("system") << u"system"_s << u"group"_s << int(MessageKind::system);
    // For a user the relationship decides: the same sender type gives mine in a friend
    // relationship and friend_ in a group.
    QTest::newRow("user of a friend") << u"user"_s << u"friend"_s << int(MessageKind::mine);
    QTest::newRow("user of a group") << u"USER"_s << u"group"_s << int(MessageKind::friend_);
    // A friend relationship alone does not make a message mine; an unrecognised sender type falls
    // back to friend_.
    QTest::newRow("unknown") << u"bot"_s << u"friend"_s << int(MessageKind::friend_);
  }
  void messagesTakeTheirKindFromTheSender() {
    QFETCH(QString, senderType);
    QFETCH(QString, relationshipType);
    QFETCH(int, kind);
    AgentRelationship relationship;
    relationship.type = relationshipType == u"group"_s ? AgentRelationshipType::group : AgentRelationshipType::friend_;
    AgentRelationshipMessage source;
    source.id = u"m1"_s;
    source.senderType = senderType;
    source.senderName = u"周以安"_s;
    source.contentType = u"text"_s;
    source.content = u"你好"_s;
    // A time that cannot be parsed must not lose the message; its time then reads as 0 ms since
    // the epoch.
    source.createdAt = u"not a time"_s;
    const std::shared_ptr<ChatMessage> message = home_permission_scope_chat::message(source, relationship);
    QCOMPARE(int(message->kind), kind);
    QCOMPARE(message->text, u"你好"_s);
    QCOMPARE(message->serverMessageId, u"m1"_s);
    QCOMPARE(message->time.toMSecsSinceEpoch(), 0);
  }

  // The alert opens the read-only chat of its relationship; closing it takes the row away again.
  void theAlertOpensAReadOnlyChatThatLeavesWithIt() {
    HomeFixture fixture;
    FakeAgentRelationships relationships(&fixture.backend);
    QJsonObject card = FakeAgentRelationships::card(u"rel-1"_s, u"friend"_s, u"周以安"_s);
    // This is the sender id of m1, which is expected as mine below, while m2 comes from agent-a1
    // and is expected as agent.
    card.insert(u"target_user_id"_s, u"u2"_s);
    relationships.addRelationship(u"a1"_s, card);
    relationships.addMessage(u"rel-1"_s, FakeAgentRelationships::message(u"m1"_s, u"u2"_s, u"周以安"_s, u"在吗"_s,
                                                                         u"2024-05-01T09:00:00Z"_s));
    relationships.addMessage(u"rel-1"_s, FakeAgentRelationships::message(u"m2"_s, u"agent-a1"_s, u"助手"_s, u"在的"_s,
                                                                         u"2024-05-01T09:01:00Z"_s));
    fixture.notifications.setNotifications({scopeNotice(u"n-scope"_s, u"rel-1"_s)});
    ScopeChatHarness harness(fixture);
    QVERIFY(waitUntil([&] { return harness.home->serverState().notices().size() == 1; }));

    harness.page->tapNotice(u"n-scope"_s);
    QTRY_COMPARE(harness.navigator->depth(), 2);
    QCOMPARE(harness.navigator->currentPage()->objectName(), u"permissionScopeChat"_s);
    // The row's id is built from the notice, not the relationship: notice n-scope gives
    // permission-scope:n-scope. That lets the test look it up again after the page has closed.
    const std::shared_ptr<Conversation> row =
        harness.home->projection().conversationById(u"permission-scope:n-scope"_s);
    QVERIFY(row);
    QCOMPARE(row->title, u"周以安"_s);
    QCOMPARE(row->subtitle, u"只读查看"_s);
    QCOMPARE(row->unavailableReason, u"OWNER_READ_ONLY"_s);
    // The row counts as unavailable although it opens and has its messages; the reason above is
    // what marks it as read-only.
    QVERIFY(!row->isAvailable);
    QCOMPARE(row->messages().size(), 2);
    QCOMPARE(row->messages()[0]->kind, MessageKind::mine);
    QCOMPARE(row->messages()[1]->kind, MessageKind::agent);
    // One title bar: the back arrow, the title and "只读查看" under it.
    QWidget* header = harness.navigator->currentPage()->findChild<QWidget*>(u"chat-page-header"_s);
    QVERIFY(header);
    QTRY_VERIFY(header->findChild<ElidedLabel*>(u"chat-page-subtitle"_s));
    QCOMPARE(header->findChild<ElidedLabel*>(u"chat-page-subtitle"_s)->text(), u"只读查看"_s);
    QVERIFY(header->findChild<QWidget*>(u"chat-page-back"_s));

    harness.navigator->pop();
    // Polled, since the row may go only after pop() has returned.
    QTRY_VERIFY(!harness.home->projection().conversationById(u"permission-scope:n-scope"_s));
    // A second tap builds it anew.
    harness.page->tapNotice(u"n-scope"_s);
    QTRY_COMPARE(harness.navigator->depth(), 2);
    QVERIFY(harness.home->projection().conversationById(u"permission-scope:n-scope"_s));
  }

  // Covers three kinds of dead alert: one the server marks as unavailable, one without a usable
  // relationship id, and one whose relationship the backend does not have. Each must answer with a
  // toast and push no route.
  void unusableAlertsOpenNothing() {
    HomeFixture fixture;
    FakeAgentRelationships relationships(&fixture.backend);
    QJsonObject closed = scopeNotice(u"n-closed"_s, u"rel-1"_s);
    closed.insert(u"target_available"_s, false);
    // The reason is trimmed and joined to the general sentence with a full-width colon. The other
    // two notices carry no reason and show the sentence alone.
    closed.insert(u"target_unavailable_reason"_s, u" 关系已解除 "_s);
    // Two spaces have to be treated like a missing id.
    QJsonObject blank = scopeNotice(u"n-blank"_s, u"  "_s);
    fixture.notifications.setNotifications({closed, blank, scopeNotice(u"n-missing"_s, u"rel-404"_s)});
    ScopeChatHarness harness(fixture);
    QVERIFY(waitUntil([&] { return harness.home->serverState().notices().size() == 3; }));
    // Takes are paired with taps: takeFirst() empties the spy again, so each wait for a size of 1
    // can be met only by the toast of the latest tap.
    QSignalSpy toasts(harness.page, &NotificationsPage::toastShown);

    harness.page->tapNotice(u"n-closed"_s);
    QTRY_COMPARE(toasts.size(), 1);
    QCOMPARE(toasts.takeFirst().first().toString(), u"对应聊天已不可用：关系已解除"_s);
    harness.page->tapNotice(u"n-blank"_s);
    QTRY_COMPARE(toasts.size(), 1);
    QCOMPARE(toasts.takeFirst().first().toString(), u"对应聊天已不可用"_s);
    harness.page->tapNotice(u"n-missing"_s);
    QTRY_COMPARE(toasts.size(), 1);
    QCOMPARE(toasts.takeFirst().first().toString(), u"对应聊天已不可用"_s);
    QCOMPARE(harness.navigator->depth(), 1);
  }

  // Pictures for looking at by eye: set TOVAN_GRAB_DIR (and QT_SCALE_FACTOR=2 for the 2x ones).
  void pictures() {
    const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR");
    if (out.isEmpty()) QSKIP("TOVAN_GRAB_DIR not set");
    // Only names the file; Qt itself reads the variable for the scaling.
    const QString ratio = qEnvironmentVariableIntValue("QT_SCALE_FACTOR") > 1 ? u"2"_s : u"1"_s;
    for (const bool dark : {false, true}) {
      // Set before the widgets exist, so they are built in the theme being pictured.
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      HomeFixture fixture;
      seedAgentRelationships(fixture.backend);
      // The seeded backend has its own ids, so both the relationship and the connection must name
      // entries from that seed.
      QJsonObject notice = scopeNotice(u"n-scope"_s, u"rel-f-u-1002"_s);
      // toObject() returns a copy, so the changed metadata has to be inserted back into the
      // notice.
      QJsonObject metadata = notice.value(u"metadata"_s).toObject();
      metadata.insert(u"agent_connection_id"_s, u"agent-demo"_s);
      notice.insert(u"metadata"_s, metadata);
      fixture.notifications.setNotifications({notice});
      ScopeChatHarness harness(fixture);
      QVERIFY(waitUntil([&] { return harness.home->serverState().notices().size() == 1; }));
      harness.page->tapNotice(u"n-scope"_s);
      QTRY_COMPARE(harness.navigator->depth(), 2);
      // A depth of 2 only says that the route is there; the pause gives its content time to settle
      // before the grab.
      QTest::qWait(500);
      harness.window.grab().save(out + u"/permission_scope_chat_"_s + (dark ? u"dark"_s : u"light"_s) + u"_dpr"_s +
                                 ratio + u".png"_s);
    }
    // The appearance is shared by the whole process, so the light theme is put back after the dark
    // pass.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

QTEST_MAIN(TestHomePermissionScopeChat)
#include "tst_home_permission_scope_chat.moc"
