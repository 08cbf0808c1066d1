/*
 * Drives the section listing an agent's friends and groups through real mouse, wheel and scroll
 * bar input, and checks what it shows and which callbacks it fires. A test builds a host window,
 * hands the section a complete state, acts on the widgets found by object name, then reads the
 * counters the callbacks increase. The section does no loading itself here: new rows appear only
 * when a test sets another state. Visibility checks depend on the host window being shown, which
 * its constructor does.
 */
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include "features/agents/presentation/relationships/agent_connection_management_section.h"
#include "features/agents/presentation/relationships/agent_connection_management_tile.h"
#include "features/agents/presentation/relationships/agent_relationship_collapsible_group.h"
#include "scripted_relationship_repository.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/overlay_layer.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

constexpr auto kFriend = AgentRelationshipType::friend_;
constexpr auto kGroup = AgentRelationshipType::group;

// One counter per callback, so a test can also show that a neighbouring callback was not called.
// The two lists keep relationship ids in call order.
struct Counts {
  int search = 0, retryAll = 0, retryFriends = 0, retryGroups = 0, moreFriends = 0, moreGroups = 0,
      retryMoreFriends = 0, retryMoreGroups = 0;
  QStringList deleted;
  QStringList opened;
};

// A window with an overlay holding the section.
struct Host {
  // The callbacks capture this object's address, so a host must stay where it was built and must
  // not be copied or moved.
  Host() {
    window.resize(480, 900);
    // The window owns the overlay as its child; the delete dialog is later looked up under this
    // same window.
    new OverlayLayer(&window);
    AgentConnectionManagementCallbacks callbacks;
    callbacks.onOpenSearch = [this] { ++counts.search; };
    callbacks.onRetryAll = [this] { ++counts.retryAll; };
    callbacks.onRetryFriends = [this] { ++counts.retryFriends; };
    callbacks.onRetryGroups = [this] { ++counts.retryGroups; };
    callbacks.onLoadMoreFriends = [this] { ++counts.moreFriends; };
    callbacks.onLoadMoreGroups = [this] { ++counts.moreGroups; };
    callbacks.onRetryLoadMoreFriends = [this] { ++counts.retryMoreFriends; };
    callbacks.onRetryLoadMoreGroups = [this] { ++counts.retryMoreGroups; };
    // This lambda is not a coroutine itself, so the id is recorded as soon as the callback is
    // called, whether or not the returned task is awaited.
    callbacks.onDelete = [this](AgentRelationship relationship) -> QCoro::Task<void> {
      counts.deleted.append(relationship.relationshipId);
      // The inner lambda captures nothing, so its coroutine frame does not refer to the temporary
      // closure once that is gone.
      return []() -> QCoro::Task<void> { co_return; }();
    };
    callbacks.onOpenHistory = [this](AgentRelationship relationship) {
      counts.opened.append(relationship.relationshipId);
    };
    section = new AgentConnectionManagementSection(u"演示智能体"_s, callbacks, &window);
    section->setGeometry(0, 0, 480, 900);
    // A widget reports itself visible only when its ancestors are shown too, so the window has to
    // be up before a test checks visibility.
    window.show();
    QVERIFY2(QTest::qWaitForWindowExposed(&window), "window shown");
  }
  AgentRelationshipCollapsibleGroup* friends() const { return section->friendsGroup(); }

  QWidget window;
  Counts counts;
  // Owned by the window through the parent passed at creation.
  AgentConnectionManagementSection* section;
};

// Builds a state with the first page of both kinds in place: friends f0, f1 and so on, groups g0,
// g1 and so on. Only the friends can be given a further page.
AgentRelationshipManagementState loaded(int friends, int groups, bool friendsHaveMore = false) {
  AgentRelationshipManagementState state;
  state.friendState.relationships = relationshipsOf(kFriend, 0, friends);
  state.friendState.page = 1;
  state.friendState.hasMore = friendsHaveMore;
  state.groupState.relationships = relationshipsOf(kGroup, 0, groups);
  state.groupState.page = 1;
  return state;
}

// Several buttons carry the same text, so callers pass the notice or error row they mean as root.
// Hidden buttons are skipped, and null comes back when none matches, which a test also uses to
// show that a button is absent.
QPushButton* buttonIn(QWidget* root, const QString& text) {
  for (QPushButton* button : root->findChildren<QPushButton*>()) {
    if (button->isVisibleTo(root) && button->text() == text) return button;
  }
  return nullptr;
}

}  // namespace

class AgentConnectionManagementSectionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each setState call replaces the whole picture, so the three states are checked one after
  // another on the same section.
  void loadingAndDeniedStatesReplaceTheGroups() {
    Host host;
    host.section->setState(AgentRelationshipManagementState::placeholder(true));
    QVERIFY(host.section->findChild<QWidget*>(u"agentRelationshipSectionLoading"_s)->isVisible());
    QVERIFY(!host.section->findChild<QWidget*>(u"agent-relationship-search-spacing"_s)->isVisible());

    AgentRelationshipManagementState denied;
    denied.permissionDeniedMessage = u"你无权查看该智能体的关系"_s;
    denied.isPermissionDenied = true;
    host.section->setState(denied);
    QWidget* notice = host.section->findChild<QWidget*>(u"agent-relationship-notice-padding-无权查看 Agent 关系"_s);
    QVERIFY(notice && notice->isVisible());
    // A denied permission offers no retry, unlike the load failure below.
    QVERIFY(!buttonIn(notice, u"重试"_s));
    QVERIFY(!host.friends()->isVisible());

    // The placeholder's message becomes part of the notice's object name, which is how the lookup
    // finds this notice and not the earlier one.
    host.section->setState(AgentRelationshipManagementState::placeholder(false, u"关系数据加载失败，请重试"_s));
    notice = host.section->findChild<QWidget*>(u"agent-relationship-notice-padding-关系数据加载失败，请重试"_s);
    QVERIFY(notice && notice->isVisible());
    QTest::mouseClick(buttonIn(notice, u"重试"_s), Qt::LeftButton);
    QCOMPARE(host.counts.retryAll, 1);
  }

  // An empty group has nothing to fold away, so its toggle is hidden while search stays usable.
  void emptyGroupsShowTheirNoticesWithoutToggle() {
    Host host;
    host.section->setState(loaded(0, 0));
    QVERIFY(host.section->findChild<QWidget*>(u"agent-relationship-notice-padding-暂无已绑定好友"_s)->isVisible());
    QVERIFY(host.section->findChild<QWidget*>(u"agent-relationship-notice-padding-暂无所在群聊"_s)->isVisible());
    QVERIFY(!host.section->findChild<QWidget*>(u"agent-relationship-toggle-friends"_s)->isVisible());
    QTest::mouseClick(host.section->findChild<QWidget*>(u"agent-relationship-search-spacing"_s), Qt::LeftButton);
    QCOMPARE(host.counts.search, 1);
  }

  // Rows are 62 px high, so 3 rows give 186 px and 10 give 620. From the eleventh row on the
  // height stays at 620 and the list scrolls instead.
  void listHeightAndScrolling_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("3") << 3 << 186 << false;
    QTest::newRow("10") << 10 << 620 << false;
    QTest::newRow("11") << 11 << 620 << true;
    QTest::newRow("40") << 40 << 620 << true;
  }
  void listHeightAndScrolling() {
    QFETCH(int, rows);
    QFETCH(int, height);
    QFETCH(bool, scrolls);
    Host host;
    host.section->setState(loaded(rows, 1));
    AgentRelationshipListView* list = host.friends()->list();
    QCOMPARE(list->height(), height);
    QCOMPARE(list->isScrollable(), scrolls);
    // The scroll range has to agree with the flag: ten rows fit exactly and leave a range of 0.
    QCOMPARE(list->verticalScrollBar()->maximum() > 0, scrolls);
    QVERIFY(list->builtRowCount() <= 12);  // rows are built for what is shown
  }

  // Dragging to within 124 px of the end asks for the next page once; again only after the count changed.
  void scrollingNearTheEndLoadsMoreOnce() {
    Host host;
    host.section->setState(loaded(20, 1, true));
    AgentRelationshipCollapsibleGroup* group = host.friends();
    QScrollBar* bar = group->list()->verticalScrollBar();
    // 20 rows of 62 px make 1240 px of content, of which 620 are in view, leaving 620 to scroll.
    QCOMPARE(bar->maximum(), 620);
    bar->setValue(400);  // programmatic: never loads
    QCOMPARE(host.counts.moreFriends, 0);
    // The argument is the distance left to the end. 125 lies one pixel outside the threshold and
    // 124 is the first value that loads; the following call at 10 is held back by the guard.
    group->handleUserScroll(125);
    QCOMPARE(host.counts.moreFriends, 0);
    group->handleUserScroll(124);
    group->handleUserScroll(10);
    QCOMPARE(host.counts.moreFriends, 1);
    // The scroll bar dragged by the user to its end.
    bar->setSliderDown(true);
    // Reaching the end through the bar takes the user path as well, and the count stays at 1
    // because the guard from the earlier request is still set.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(host.counts.moreFriends, 1);
    group->handleUserScroll(200);  // clears the guard
    group->handleUserScroll(100);
    QCOMPARE(host.counts.moreFriends, 2);
    // Going from 20 to 40 friends is the change of count that releases the guard, so the next
    // check starts from a clean guard.
    AgentRelationshipManagementState more = loaded(40, 1, false);
    more.friendState.page = 2;
    host.section->setState(more);
    QVERIFY(!group->loadMoreGuard());
    // At the very end with the guard released, only the missing further page prevents a request.
    group->handleUserScroll(0);
    QCOMPARE(host.counts.moreFriends, 2);  // no more pages
  }

  // The decision takes the wheel movement and the distance left before it, and judges the distance
  // after it. A movement of 60 with 180 left gives 120, near enough to check for loading. Moving
  // back 60 from 70 gives 130, beyond 124, so the guard is cleared. Moving back 10 from 100 gives
  // 110, still near the end, so nothing happens.
  void wheelDecisions() {
    using Kind = AgentRelationshipCollapsibleGroup::PointerDecision::Kind;
    QCOMPARE(AgentRelationshipCollapsibleGroup::pointerScrollDecision(0, 50).kind, Kind::none);
    const auto down = AgentRelationshipCollapsibleGroup::pointerScrollDecision(60, 180);
    QCOMPARE(down.kind, Kind::check);
    QCOMPARE(down.extent, 120.0);
    QCOMPARE(AgentRelationshipCollapsibleGroup::pointerScrollDecision(-60, 70).kind, Kind::clear);
    QCOMPARE(AgentRelationshipCollapsibleGroup::pointerScrollDecision(-10, 100).kind, Kind::none);

    Host host;
    host.section->setState(loaded(20, 1, true));
    AgentRelationshipListView* list = host.friends()->list();
    // 560 of 620 leaves 60 px, and setting it from code asks for nothing. The wheel step of 60
    // towards the end is what triggers the load.
    list->verticalScrollBar()->setValue(560);
    // Qt reports scrolling down as a negative delta, the opposite sign of the movement passed to
    // the decision above.
    QWheelEvent wheel(QPointF(10, 10), list->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(0, -60), QPoint(0, -60),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent straight to the viewport and handled before the call returns, so the counter can be
    // read at once.
    QCoreApplication::sendEvent(list->viewport(), &wheel);
    QCOMPARE(host.counts.moreFriends, 1);
  }

  void collapsingKeepsTheOffset() {
    Host host;
    host.section->setState(loaded(30, 1));
    AgentRelationshipCollapsibleGroup* group = host.friends();
    // 30 rows give a range of 1240, so 300 is a real position that is not clamped.
    group->list()->verticalScrollBar()->setValue(300);
    QWidget* toggle = host.section->findChild<QWidget*>(u"agent-relationship-toggle-friends"_s);
    QCOMPARE(toggle->accessibleName(), u"收起已绑定好友"_s);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!group->isExpanded());
    QVERIFY(!group->list()->isVisible());
    QCOMPARE(toggle->accessibleName(), u"展开已绑定好友"_s);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // Runs the work queued for the next frame, so that the offset is read after the reopened list
    // has been laid out.
    FrameScheduler::instance().flush();
    QCOMPARE(group->list()->verticalScrollBar()->value(), 300);
  }

  void rowsShowTheirStateAndOpenHistory() {
    Host host;
    // The two friends become f0, with an account, and f1, which is being deleted. The only group
    // is replaced by g7, which is both invalid and overridden, to see which badge wins.
    AgentRelationshipManagementState state = loaded(2, 0);
    AgentRelationship invalid = relationshipsOf(kGroup, 7, 1, AgentRelationshipStatus::invalid).first();
    invalid.invalidReason = AgentRelationshipInvalidReason::groupDisbanded;
    invalid.isOverridden = true;
    state.groupState.relationships = {invalid};
    state.friendState.relationships[0].account = u"  10086 "_s;
    state.friendState.relationships[1].isOverridden = true;
    state.deletingIds = {u"f1"_s};
    host.section->setState(state);
    AgentRelationshipListView* friends = host.friends()->list();
    auto* first = friends->rowFor(u"f0"_s);
    QCOMPARE(first->objectName(), u"agent-relationship-f0"_s);
    // The blanks around the account are trimmed before it is shown.
    QCOMPARE(AgentConnectionManagementTile::subtitle(first->tile()->relationship()), u"帐号：10086"_s);
    // For an invalid relationship the reason takes the place of the usual subtitle.
    QCOMPARE(AgentConnectionManagementTile::subtitle(invalid), u"群聊已解散"_s);
    auto* group = host.section->groupsGroup()->list()->rowFor(u"g7"_s);
    QVERIFY(group->tile()->findChild<QWidget*>(u"agentRelationshipInvalidBadge"_s)->isVisible());
    // The invalid badge displaces the overridden one when both would apply.
    QVERIFY(!group->tile()->findChild<QWidget*>(u"agentRelationshipOverriddenBadge"_s)->isVisible());
    QTest::mouseClick(first->tile(), Qt::LeftButton);
    QCOMPARE(host.counts.opened, QStringList{u"f0"_s});
    auto* deleting = friends->rowFor(u"f1"_s);
    QVERIFY(deleting->tile()->isDeleting());
    QTest::mouseClick(deleting->tile(), Qt::LeftButton);
    // Still 1 from the click on f0: a row being deleted does not open its history.
    QCOMPARE(host.counts.opened.size(), 1);
    deleting->open();
    QCOMPARE(deleting->offset(), 0.0);  // the action is off while deleting
  }

  void swipeDeleteConfirmsFirst_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("cancel") << false;
    QTest::newRow("confirm") << true;
  }
  // Swipes a row open, clicks the uncovered action and answers the dialog. The delete callback may
  // run only after confirmation.
  void swipeDeleteConfirmsFirst() {
    QFETCH(bool, confirm);
    Host host;
    host.section->setState(loaded(3, 0));
    auto* row = host.friends()->list()->rowFor(u"f1"_s);
    // The pointer goes 100 px to the left and 1 px down, so the gesture is clearly horizontal. It
    // is split into two moves so that the row sees a drag in progress and not a single jump.
    QTest::mousePress(row->tile(), Qt::LeftButton, {}, QPoint(300, 30));
    QTest::mouseMove(row->tile(), QPoint(260, 31));
    QTest::mouseMove(row->tile(), QPoint(200, 31));
    QTest::mouseRelease(row->tile(), Qt::LeftButton, {}, QPoint(200, 31));
    // The row settles at the width of the action some time after release, so the offset is polled.
    QTRY_COMPARE(row->offset(), AgentRelationshipSwipeDelete::kActionWidth);
    // A release that ends a swipe must not also count as a click on the tile.
    QVERIFY(host.counts.opened.isEmpty());
    // The click goes to the row and not the tile, since the delete area belongs to the row and is
    // given in its coordinates.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->deleteRect().center());
    QWidget* dialog = nullptr;
    QTRY_VERIFY((dialog = host.window.findChild<QWidget*>(u"agentRelationshipDeleteDialog"_s)));
    auto* text = host.window.findChild<QLabel*>(u"agentRelationshipDeleteDialog-text"_s);
    // The name in the text is the one the host passed to the section.
    QCOMPARE(text->text(), u"确认后将解除该用户与 演示智能体 的好友关系，并删除当前会话。对方侧历史不受影响。"_s);
    auto* button = host.window.findChild<QPushButton*>(confirm ? u"agentRelationshipDeleteDialog-confirm"_s
                                                               : u"agentRelationshipDeleteDialog-cancel"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    if (confirm) {
      QTRY_COMPARE(host.counts.deleted, QStringList{u"f1"_s});
    } else {
      // Nothing can be polled for when no call is expected, so a short wait gives a wrong call
      // time to arrive.
      QTest::qWait(20);
      QVERIFY(host.counts.deleted.isEmpty());
    }
  }

  // An active group's text names the agent that will leave, while an invalid one only loses its
  // card and history entry, so the name does not appear.
  void deleteTextsByKind() {
    AgentRelationship r = relationshipsOf(kGroup, 0, 1).first();
    QCOMPARE(agentRelationshipDeleteDialogContent(r, u"小助手"_s),
             u"确认后 小助手 将退出该群聊，并删除当前群聊会话。群成员侧历史不受影响。"_s);
    r.status = AgentRelationshipStatus::invalid;
    QCOMPARE(agentRelationshipDeleteDialogContent(r, u"小助手"_s), u"确认后只删除该会话卡片和当前可见历史入口。"_s);
  }

  // "重试" under rows retries the next page; with no rows and a first-page error it retries the type.
  void errorRowsRetryTheRightThing() {
    Host host;
    // Friends have rows and an error from a further page; groups have no rows and an error from
    // the first page. Both errors are set at once so that a mix-up between the two kinds would
    // show.
    AgentRelationshipManagementState state = loaded(2, 0);
    state.friendState.loadMoreErrorMessage = u"部分关系加载失败，请重试"_s;
    state.groupState.errorMessage = u"关系加载失败，请重试"_s;
    host.section->setState(state);
    QWidget* friendsError = host.section->findChild<QWidget*>(u"agent-relationship-error-friends"_s);
    QWidget* groupsError = host.section->findChild<QWidget*>(u"agent-relationship-error-groups"_s);
    QVERIFY(friendsError->isVisible() && groupsError->isVisible());
    // A failed further page leaves the rows already loaded in view.
    QVERIFY(host.friends()->list()->isVisible());
    QTest::mouseClick(buttonIn(friendsError, u"重试"_s), Qt::LeftButton);
    QTest::mouseClick(buttonIn(groupsError, u"重试"_s), Qt::LeftButton);
    QCOMPARE(host.counts.retryMoreFriends, 1);
    QCOMPARE(host.counts.retryGroups, 1);
    // Neither of the two other retry callbacks may have run.
    QCOMPARE(host.counts.retryFriends + host.counts.retryMoreGroups, 0);
  }
};

// The section is made of widgets, so the runner has to create a full QApplication.
QTEST_MAIN(AgentConnectionManagementSectionTest)
#include "tst_agent_connection_management_section.moc"
