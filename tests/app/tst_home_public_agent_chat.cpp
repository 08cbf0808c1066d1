/*
 * Checks how a public agent's chat is opened from its profile, and how the space tab leads to such
 * a profile. Three tests run openPublicAgentConversation against a started home, with a plain
 * widget in place of the profile page. Success shows as an open request and a route depth of 1,
 * failure as a toast and a depth still at 2. The last test builds a whole HomeScreen over seeded
 * data and works it through clicks. Toast and theme are shared by the process, so they are reset
 * after use.
 */
#include <QSignalSpy>
#include <QtTest>

#include <QListView>
#include <QVBoxLayout>

#include "app/src/home/home_public_agent_chat_actions.h"
#include "app/src/home/home_screen.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/space/space_tab.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/agent_public_space/presentation/widgets/agent_public_profile_view.h"
#include "features/agent_public_space/presentation/widgets/agent_public_space_card.h"
#include "features/agent_public_space/presentation/widgets/agent_public_space_content.h"
#include "home_test_fixture.h"
#include "seeded_public_space.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"

using namespace tovan;
using namespace tovan::testing;
using namespace home_test;
using namespace Qt::StringLiterals;
namespace actions = home_public_agent_chat_actions;

namespace {

// Reads the message from the toast's accessible name; with no toast showing it gives an empty
// string, so a comparison fails instead of crashing.
QString toastText() { return AppToast::current() ? AppToast::current()->accessibleName() : QString(); }

// A window whose route stack shows a page (standing for the public profile) above the first route.
struct Routes {
  // Starts at depth 2, so a test can tell from the depth alone whether the profile was closed.
  Routes() {
    window.resize(400, 600);
    navigator = new Navigator(&window);
    navigator->resize(400, 600);
    navigator->setFirstRoute(new QWidget);
    profile = new QWidget;
    navigator->pushPage(profile);
    new OverlayLayer(&window);
    window.show();
  }
  QWidget window;
  Navigator* navigator = nullptr;
  // Guarded because a successful open takes this page off the stack; the pointer turns null if the
  // page is deleted.
  QPointer<QWidget> profile;
};

}  // namespace

class HomePublicAgentChatTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs this after each test function, so no test can read a toast left by the one
  // before. Deleting null is harmless when none is up.
  void cleanup() { delete AppToast::current(); }

  // The conversation the server named is fetched, listed and opened; the profile page goes.
  void aConversationMissingFromTheListIsFetchedAndOpened() {
    HomeFixture fixture;
    std::unique_ptr<HomeScreenState> home = fixture.startHome(u"token"_s);
    QVERIFY(fixture.waitForRows(*home));
    QVERIFY(!home->projection().conversationByRemoteId(u"conv-agent-x"_s));
    // Added to the backend only after the home has loaded its rows, so the row found later must
    // come from the action's own fetch.
    QList<QJsonObject> listed = fixture.conversations.conversations();
    listed.append(FakeChatConversations::conversation(u"conv-agent-x"_s, u"agent"_s, u"翻译官"_s));
    fixture.conversations.setConversations(listed);

    Routes routes;
    QSignalSpy opened(home.get(), &HomeScreenState::conversationOpenRequested);
    // The spaces around the id must be trimmed: the detail request is counted, and the row found,
    // under conv-agent-x.
    runTask(actions::openPublicAgentConversation(home.get(), u" conv-agent-x "_s, routes.profile, u"agent-x"_s));
    QCOMPARE(fixture.conversations.detailRequestCount(u"conv-agent-x"_s), 1);
    const std::shared_ptr<Conversation> row = home->projection().conversationByRemoteId(u"conv-agent-x"_s);
    QVERIFY(row);
    QCOMPARE(opened.size(), 1);
    // The request carries the row's own id, which is not the remote id the action was given.
    QCOMPARE(opened.first().first().toString(), row->id);
    QCOMPARE(routes.navigator->depth(), 1);
  }

  void aFetchThatBringsNothingKeepsTheProfile() {
    HomeFixture fixture;
    std::unique_ptr<HomeScreenState> home = fixture.startHome(u"token"_s);
    QVERIFY(fixture.waitForRows(*home));
    Routes routes;
    QSignalSpy opened(home.get(), &HomeScreenState::conversationOpenRequested);
    // The fake was given no conv-gone, so the fetch yields no row. The action must then request no
    // opening and leave the user on the profile.
    runTask(actions::openPublicAgentConversation(home.get(), u"conv-gone"_s, routes.profile, u"agent-x"_s));
    QCOMPARE(toastText(), actions::kOpenFailed);
    QCOMPARE(opened.size(), 0);
    QCOMPARE(routes.navigator->depth(), 2);
  }

  void withoutAnIdAnUnknownAgentIsNotSyncedYet() {
    HomeFixture fixture;
    std::unique_ptr<HomeScreenState> home = fixture.startHome(u"token"_s);
    QVERIFY(fixture.waitForRows(*home));
    Routes routes;
    // With no conversation id there is only the agent id to go by, and no row matches it. This has
    // its own message, distinct from that of a failed fetch.
    runTask(actions::openPublicAgentConversation(home.get(), std::nullopt, routes.profile, u"agent-unknown"_s));
    QCOMPARE(toastText(), actions::kAgentNotSynced);
    QCOMPARE(routes.navigator->depth(), 2);
  }

  // The space tab lists the published agents and opens a profile over the home; with TOVAN_GRAB_DIR set (and
  // QT_SCALE_FACTOR=2 for the 2x ones) it also saves pictures of both, light and dark.
  void theSpaceTabListsAgentsAndOpensTheirProfile() {
    const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR");
    const QString ratio = qEnvironmentVariableIntValue("QT_SCALE_FACTOR") > 1 ? u"2"_s : u"1"_s;
    // One light pass is enough for the checks; the dark one is added only when pictures are
    // wanted.
    const QList<bool> themes = out.isEmpty() ? QList<bool>{false} : QList<bool>{false, true};
    for (const bool dark : themes) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      // For example, the dark pass at a scale factor of 2 ends in _dark_dpr2.png.
      const QString suffix = (dark ? u"_dark_dpr"_s : u"_light_dpr"_s) + ratio + u".png"_s;
      HomeFixture fixture;
      seedPublicSpace(fixture.backend);
      QWidget window;
      window.resize(1200, 800);
      auto* layout = new QVBoxLayout(&window);
      layout->setContentsMargins(0, 0, 0, 0);
      auto* navigator = new Navigator(&window);
      layout->addWidget(navigator);
      new OverlayLayer(&window);
      auto* home = new HomeScreen(fixture.inputs(u"T1"_s), fixture.services());
      navigator->setFirstRoute(home);
      window.show();
      // The click further down needs real item positions, so the window has to be on screen first.
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      home->selectTab(HomeScreenState::kSpaceTab);
      QList<SpaceTab*> tabs = home->findChildren<SpaceTab*>();
      QCOMPARE(tabs.size(), 2);  // the tab and the wide pane beside it, over one list
      AgentPublicSpaceContent* content = tabs.first()->content();
      QTRY_COMPARE(content->model()->cardCount(), 20);
      QTRY_COMPARE(tabs.last()->content()->model()->cardCount(), 20);
      if (!out.isEmpty()) {
        QTest::qWait(300);
        window.grab().save(out + u"/home_space_tab"_s + suffix);
      }
      QListView* list = content->listView();
      // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
      // list itself.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(content->model()->index(0)).center());
      QTRY_COMPARE(navigator->depth(), 2);
      auto* profile = qobject_cast<AgentPublicProfileView*>(navigator->currentPage());
      QVERIFY(profile);
      // The route appears before its data; the profile is filled in once the backend has answered.
      QTRY_VERIFY(profile->viewModel()->state().profile);
      // Ties the page to the row that was clicked, not just to some profile.
      QCOMPARE(profile->viewModel()->agentId(),
               content->model()->index(0).data(AgentPublicSpaceListModel::CardIdRole).toString());
      if (!out.isEmpty()) {
        QTest::qWait(300);
        window.grab().save(out + u"/home_space_profile"_s + suffix);
      }
      // The add-agent page opens beside the list on the wide layout.
      navigator->pop();
      tabs.first()->setupButton()->click();
      QTRY_VERIFY(home->spaceDetail());
      // Opening the detail must not switch tabs, or the list beside it would be lost.
      QCOMPARE(home->state()->selectedTabIndex(), HomeScreenState::kSpaceTab);
    }
    // Later code in this process should find the light theme again after a dark pass.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

QTEST_MAIN(HomePublicAgentChatTest)
#include "tst_home_public_agent_chat.moc"
