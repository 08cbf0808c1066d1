/*
 * Drives the swipe actions of the conversation list through a whole home screen on fake services:
 * dragging, the trackpad, and the pin and delete buttons behind a row. Input is sent as events to
 * the list's viewport, and the results are read from the swipe object, the conversations held by
 * the home state and the current toast. Offsets are animated and server work is asynchronous, so a
 * test waits for the rows to load and for the swipe to settle before it compares. The release rule
 * is also checked alone, as a plain function of offset and velocity.
 */
#include <QListView>
#include <QtTest>

#include "app/src/home/conversation_list_model.h"
#include "app/src/home/conversation_swipe_actions.h"
#include "app/src/home/conversations_tab.h"
#include "app/src/home/home_screen.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "home_test_fixture.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/overlay_layer.h"

using namespace home_test;

namespace {

QJsonObject conversationJson(const QString& id, const QString& title, const QString& updatedAt) {
  return FakeChatConversations::conversation(id, QStringLiteral("group"), title, updatedAt);
}

// The home screen in a window of its own, with the overlay the dialogs appear in. The window owns
// both, so they go when it goes. Declare the fixture first: it is then destroyed last, after the
// screen that was given its services.
struct ShownList {
  explicit ShownList(HomeFixture& fixture) {
    window.resize(1100, 720);
    overlay = new OverlayLayer(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    home = new HomeScreen(fixture.inputs(QStringLiteral("T1")), fixture.services(), &window);
    layout->addWidget(home);
    window.show();
  }
  ConversationsTab* tab() const { return home->conversationsTab(); }
  QWidget* viewport() const { return tab()->listView()->viewport(); }
  ConversationSwipeActions* swipe() const { return tab()->swipeActions(); }
  QRect rowRect(int row) const { return tab()->listView()->visualRect(tab()->model()->index(row)); }
  // Empty while no toast is up, so that a wait can poll it before the toast appears.
  QString toast() const { return AppToast::current() ? AppToast::current()->accessibleName() : QString(); }
  QWidget window;
  OverlayLayer* overlay;
  HomeScreen* home;
};

// The event is handled before this returns. As in Qt's own events, buttons is the state after the
// event: the left button for a press or a move, none for the release. A move names no button as
// its cause.
void send(QWidget* target, QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Drags the row left by distance in steps; waits before releasing when slow (no fling).
void drag(QWidget* viewport, const QPoint& from, int distance, bool slow) {
  send(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton);
  // Pass a multiple of 10: the last move then lies on the release point, as 50 gives moves at 10,
  // 20, 30, 40 and 50. Another distance would end with a jump at the release.
  for (int moved = 10; moved <= distance; moved += 10) {
    send(viewport, QEvent::MouseMove, from - QPoint(moved, 0), Qt::LeftButton);
  }
  if (slow) QTest::qWait(150);
  send(viewport, QEvent::MouseButtonRelease, from - QPoint(distance, 0), Qt::NoButton);
}

}  // namespace

class tst_ConversationSwipeActions : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before each test function. The appearance is shared by the whole process, so each test
  // sets the theme it starts from.
  void init() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  // The offset is how far the row is pulled left out of a width of 144, and a negative velocity
  // goes left. At rest the choice turns somewhere between 60 and 80. From 5, a speed of 400 to the
  // left opens the row, while 200 is no fling and the small offset decides. A fling to the right
  // at 100 does not close the row.
  void releaseRule_data() {
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("velocity");
    QTest::addColumn<bool>("opens");
    QTest::newRow("80 of 144") << 80.0 << 0.0 << true;
    QTest::newRow("60 of 144") << 60.0 << 0.0 << false;
    QTest::newRow("fling left from 5") << 5.0 << -400.0 << true;
    QTest::newRow("slow left from 5") << 5.0 << -200.0 << false;
    QTest::newRow("fling right at 100") << 100.0 << 900.0 << true;
  }
  void releaseRule() {
    QFETCH(double, offset);
    QFETCH(double, velocity);
    QFETCH(bool, opens);
    QCOMPARE(ConversationSwipeActions::shouldOpen(offset, velocity, 144), opens);
  }

  // A mouse drag opens or closes a row by the release rule, a trackpad swipe does too, and the pin button
  // pins; no click reaches the row after a drag.
  void dragOpensAndPinRuns() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("新群"), QStringLiteral("2026-01-03T00:00:00Z")),
         conversationJson(QStringLiteral("c2"), QStringLiteral("旧群"), QStringLiteral("2026-01-01T00:00:00Z"))});
    ShownList shown(fixture);
    QVERIFY(waitUntil([&] { return shown.home->state()->conversations().size() == 2; }));
    QTest::qWait(50);
    const auto second = shown.home->state()->conversations().at(1);
    // Starting 100 right of the centre keeps the whole pull to the left inside the row.
    const QPoint start = shown.rowRect(1).center() + QPoint(100, 0);
    QSignalSpy opened(shown.tab(), &ConversationsTab::conversationActivated);

    drag(shown.viewport(), start, 50, true);
    // The row glides to its end position after the release, so its offset means something once it
    // has settled.
    QVERIFY(waitUntil([&] { return !shown.swipe()->isSettling(); }, 1000));
    QCOMPARE(shown.swipe()->offsetFor(*second), 0.0);

    drag(shown.viewport(), start, 80, true);
    QVERIFY(waitUntil([&] { return !shown.swipe()->isSettling(); }, 1000));
    QCOMPARE(shown.swipe()->offsetFor(*second), 144.0);
    QCOMPARE(opened.size(), 0);
    // The open row's buttons are real ones for the keyboard and assistive technology.
    QAbstractButton* pinButton = shown.swipe()->pinButton();
    QAbstractButton* deleteButton = shown.swipe()->deleteButton();
    QVERIFY(pinButton->isVisible() && deleteButton->isVisible());
    QCOMPARE(pinButton->objectName(), QStringLiteral("conversation-swipe-pin-action-") + second->id);
    QCOMPARE(deleteButton->objectName(), QStringLiteral("conversation-swipe-delete-action-") + second->id);
    QCOMPARE(pinButton->text(), QStringLiteral("置顶"));
    QCOMPARE(deleteButton->text(), QStringLiteral("删除"));
    // Both rectangles are in the viewport's coordinates, which is why the presses below can be
    // aimed at their centres.
    QCOMPARE(pinButton->geometry(), shown.swipe()->pinButtonRect());
    QCOMPARE(deleteButton->geometry(), shown.swipe()->deleteButtonRect());

    // The pin button runs the pin and the row snaps shut.
    const QRect pin = shown.swipe()->pinButtonRect();
    QVERIFY(!pin.isEmpty());
    // Sent straight to the viewport, the press does not reach the button widget lying at that
    // point. This tries the viewport's own handling; the button's click() is tried further down.
    send(shown.viewport(), QEvent::MouseButtonPress, pin.center(), Qt::LeftButton);
    send(shown.viewport(), QEvent::MouseButtonRelease, pin.center(), Qt::NoButton);
    // Read with no wait in between: the row has to be shut at once, while the pin itself goes on
    // and is awaited below.
    QCOMPARE(shown.swipe()->offsetFor(*second), 0.0);
    QVERIFY(!pinButton->isVisible() && !deleteButton->isVisible());
    QVERIFY(waitUntil([&] { return shown.toast() == QStringLiteral("已置顶「旧群」"); }));
    QVERIFY(second->isPinned);

    // A horizontal trackpad swipe on a row opens it after its pause.
    const auto row = shown.home->state()->conversations().at(1);
    // Without a scroll phase no event tells that the swipe has ended, so the row has to settle by
    // itself once the events stop.
    QWheelEvent wheel(QPointF(shown.rowRect(1).center()), shown.viewport()->mapToGlobal(shown.rowRect(1).center()),
                      QPoint(-100, 0), QPoint(-800, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(shown.viewport(), &wheel);
    QVERIFY(waitUntil([&] { return shown.swipe()->offsetFor(*row) == 144.0 && !shown.swipe()->isSettling(); }, 1000));
    // Pressed as assistive technology does, the button runs its action.
    QVERIFY(waitUntil([&] { return pinButton->isVisible(); }));
    // The row was looked up again after the first pin, which may have changed the order. Either
    // state is therefore accepted here, and the label and the outcome are compared with it.
    const bool wasPinned = row->isPinned;
    QCOMPARE(pinButton->text(), wasPinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"));
    QCOMPARE(pinButton->objectName(), QStringLiteral("conversation-swipe-pin-action-") + row->id);
    pinButton->click();
    QCOMPARE(shown.swipe()->offsetFor(*row), 0.0);
    QVERIFY(waitUntil([&] { return row->isPinned != wasPinned; }));
  }

  // Delete asks first; while it runs, pin does nothing; a pending delete keeps the row.
  void deleteRunsAloneAndPendingKeepsTheRow() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("新群"), QStringLiteral("2026-01-03T00:00:00Z"))});
    ShownList shown(fixture);
    QVERIFY(waitUntil([&] { return shown.home->state()->conversations().size() == 1; }));
    QTest::qWait(50);
    const auto row = shown.home->state()->conversations().first();
    drag(shown.viewport(), shown.rowRect(0).center() + QPoint(100, 0), 100, true);
    QVERIFY(waitUntil([&] { return !shown.swipe()->isSettling(); }, 1000));
    const QRect remove = shown.swipe()->deleteButtonRect();
    send(shown.viewport(), QEvent::MouseButtonPress, remove.center(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return shown.overlay->findChild<QWidget*>(QStringLiteral("conversationDeleteDialog")); }));
    // The delete counts as running from the question on, before it is confirmed.
    QVERIFY(shown.swipe()->isRunning());
    const bool pinnedBefore = row->isPinned;
    shown.swipe()->runPin();
    // A pin that is refused gives no signal to wait for, so it gets some time in which it could
    // have shown.
    QTest::qWait(50);
    QCOMPARE(row->isPinned, pinnedBefore);

    // Set before the confirmation, so that the delete already meets this status.
    fixture.account.setMutationStatus(QStringLiteral("processing"));
    QTest::mouseClick(shown.overlay->findChild<QWidget*>(QStringLiteral("conversationDeleteDialog-confirm")),
                      Qt::LeftButton);
    // The condition also moves the fixture's clock on by a second at each poll, so that waits
    // which run on that clock can end without the real time passing.
    QVERIFY(waitUntil(
        [&] {
          fixture.time.clock.advance(1000);
          return shown.toast() == QStringLiteral("操作已提交，将自动同步");
        },
        15000));
    QCOMPARE(shown.home->state()->conversations().size(), 1);
    // A pending result has to end the run too, or the row's actions would stay blocked.
    QVERIFY(waitUntil([&] { return !shown.swipe()->isRunning(); }));
  }

  // A delete confirmed after the tab was hidden (another tab chosen meanwhile) still runs.
  void aConfirmedDeleteRunsWhenTheTabIsHidden() {
    HomeFixture fixture;
    fixture.conversations.setConversations(
        {conversationJson(QStringLiteral("c1"), QStringLiteral("新群"), QStringLiteral("2026-01-03T00:00:00Z"))});
    ShownList shown(fixture);
    QVERIFY(waitUntil([&] { return shown.home->state()->conversations().size() == 1; }));
    shown.tab()->requestDelete(shown.home->state()->conversations().first());
    QVERIFY(waitUntil([&] { return shown.overlay->findChild<QWidget*>(QStringLiteral("conversationDeleteDialog")); }));
    shown.tab()->hide();
    fixture.account.setMutationStatus(QStringLiteral("succeeded"));
    // The server's list loses the row as well, so that loading it again does not bring c1 back.
    fixture.conversations.removeConversation(QStringLiteral("c1"));
    QTest::mouseClick(shown.overlay->findChild<QWidget*>(QStringLiteral("conversationDeleteDialog-confirm")),
                      Qt::LeftButton);
    QVERIFY(waitUntil([&] { return shown.toast() == QStringLiteral("已删除「新群」会话"); }));
    QVERIFY(shown.home->state()->conversations().isEmpty());
  }
};

QTEST_MAIN(tst_ConversationSwipeActions)
#include "tst_conversation_swipe_actions.moc"
