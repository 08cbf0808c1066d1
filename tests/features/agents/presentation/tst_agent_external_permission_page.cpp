/*
 * Exercises the permission page from end to end: a fake backend serves the agent's skills and
 * permissions, the page is pushed on a navigator, and tests click, confirm and then look at the
 * requests sent and the page's result. The panel updates its widgets in a deferred step, so tests
 * flush it after a change before they look anything up. The result tells how the page ended: no
 * value while it is open, true after a save or restore, and an invalid value when the user just
 * leaves.
 */
#include <QVBoxLayout>
#include <QtTest>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "fake_agent_permissions_server.h"
#include "fake_backend.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/presentation/pages/agent_external_permission_page.h"
#include "features/agents/presentation/widgets/agent_external_permission_panel.h"
#include "features/agents/presentation/widgets/agent_permission_controls.h"
#include "features/chat/presentation/groups/group_confirm_dialog.h"
#include "scoped_network_settings.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The destination is shared, so the coroutine can still write to it after the code that started it
// has returned. It stays without a value until the page is popped.
QCoro::Task<void> pushAndKeep(Navigator* navigator, QWidget* page, std::shared_ptr<std::optional<QVariant>> into) {
  *into = co_await navigator->push(page);
}

// A window with a route stack and an overlay, the fake backend and a permission page pushed on the stack.
struct Fixture {
  Fixture() {
    // The backend has to run before its protection settings and address are read.
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    // Kept as a member so the deployment settings apply for as long as the fixture exists.
    deployment.emplace(settings);
    server = new FakeAgentPermissionsServer(&backend, nullptr, &backend);
    // Agent a1 has two skills but only s1 is allowed, so tests have a ticked and an unticked row.
    // The relationship and the group below both refer to this agent.
    server->setAgent(u"a1"_s,
                     {FakeAgentPermissionsServer::skill(u"s1"_s, u"笔记"_s, u"整理笔记"_s),
                      FakeAgentPermissionsServer::skill(u"s2"_s, u"待办"_s, QString())},
                     u"skill_limited"_s, {u"s1"_s});
    server->addRelationship(u"friend"_s, u"r1"_s, u"a1"_s, true);
    server->addGroupAgent(u"c1"_s, u"a1"_s, false);
    window.resize(420, 800);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(&window);
    column->addWidget(navigator);
    new OverlayLayer(&window);
    // A plain page at the bottom of the stack, so that closing the permission page returns to a
    // depth of 1.
    navigator->setFirstRoute(new QWidget);
  }

  // Pushes the page and waits until its permission has arrived. Null means that it did not load in
  // time, which lets a test stop at its QVERIFY.
  AgentExternalPermissionPage* open(AgentPermissionTarget target,
                                    std::optional<AgentPermissionTargetContext> context = {}, bool readOnly = false) {
    page = new AgentExternalPermissionPage(AgentExternalPermissionRepository::create(u"token"_s, backend.baseUrl()),
                                           std::move(target), std::move(context), readOnly);
    result = std::make_shared<std::optional<QVariant>>();
    runDetachedPush(page);
    window.show();
    const bool loaded = waitUntil([this] {
      // The page pointer is checked first because the page may already have been deleted while
      // waiting.
      return page && !page->viewModel()->state().loading && page->viewModel()->state().permission.has_value();
    });
    // Builds the widgets for the loaded state, so lookups work as soon as this returns.
    if (loaded) page->panel()->flush();
    return loaded ? page.data() : nullptr;
  }

  // The returned task is dropped, but the coroutine goes on until the page closes and then fills
  // the shared result.
  void runDetachedPush(QWidget* pushed) { pushAndKeep(navigator, pushed, result); }

  // Gives null both when no such child exists and when the page is already gone, so a negated
  // check proves absence only while the page is open.
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return page ? page->findChild<T*>(key) : nullptr;
  }

  // Counts writes among all requests, since loading the page sends requests of its own.
  int putCount() const {
    int count = 0;
    for (const auto& request : backend.requests()) count += request.method == "PUT";
    return count;
  }

  // Members are destroyed in reverse order, so the window with its pages goes before the
  // deployment settings and the backend they depend on.
  FakeBackend backend;
  std::optional<ScopedApiDeployment> deployment;
  FakeAgentPermissionsServer* server = nullptr;
  QWidget window;
  Navigator* navigator = nullptr;
  // Becomes null by itself when the navigator deletes the closed page.
  QPointer<AgentExternalPermissionPage> page;
  std::shared_ptr<std::optional<QVariant>> result;
};

// The dialog is searched under the whole window because it is shown outside the page. Null means
// that none is open.
GroupConfirmDialog* openDialog(const QWidget& window) { return window.findChild<GroupConfirmDialog*>(); }

}  // namespace

class AgentExternalPermissionPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  void fullAccessAsksFirstAndCancelSendsNothing() {
    Fixture fixture;
    QVERIFY(fixture.open(AgentPermissionTarget::defaultPolicy(u"a1"_s)));
    auto* segments = fixture.find<PermissionModeSegments>(u"agentPermissionModeSegments"_s);
    QVERIFY(segments);
    // The segments are one widget, so the click has to be aimed at the centre of the wanted
    // choice.
    QTest::mouseClick(segments, Qt::LeftButton, {}, segments->segmentRect(PermissionModeChoice::fullAccess).center());
    fixture.page->panel()->flush();
    QVERIFY(fixture.find(u"agentPermissionFullAccessSummary"_s));
    QTest::mouseClick(fixture.find(u"agentPermissionSave"_s), Qt::LeftButton);
    GroupConfirmDialog* dialog = openDialog(fixture.window);
    QVERIFY(dialog);
    QCOMPARE(dialog->titleText(), u"开启全权开放"_s);
    dialog->answer(false);
    // The dialog may take a moment to go away, and a leftover one would be found by the next
    // lookup.
    QTRY_VERIFY(!openDialog(fixture.window));
    QCOMPARE(fixture.putCount(), 0);
    // Cancelling rejects only the save; the chosen mode stays in the form for another try.
    QCOMPARE(fixture.page->viewModel()->state().mode, AgentPermissionMode::fullAccess);

    QTest::mouseClick(fixture.find(u"agentPermissionSave"_s), Qt::LeftButton);
    QVERIFY(openDialog(fixture.window));
    openDialog(fixture.window)->answer(true);
    // The saved page closes once, with true.
    QVERIFY(waitUntil([&] { return fixture.result->has_value(); }));
    QCOMPARE(**fixture.result, QVariant(true));
    // One PUT in total across both attempts, so the cancelled one sent nothing.
    QCOMPARE(fixture.putCount(), 1);
    QCOMPARE(fixture.navigator->depth(), 1);
    QCOMPARE(fixture.server->defaultPermission(u"a1"_s).value(u"permission_mode"_s).toString(), u"full_access"_s);
  }

  void editableSkillsToggleAndSave() {
    Fixture fixture;
    QVERIFY(fixture.open(AgentPermissionTarget::defaultPolicy(u"a1"_s)));
    auto* row = fixture.find<PermissionSkillRow>(u"agentPermissionSkill-s2"_s);
    QVERIFY(row && row->isChangeable() && !row->isTicked());
    // Toggled by keyboard so that the focus can be followed through the update.
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Space);
    fixture.page->panel()->flush();
    // Looked up again because the flush may have replaced the row; the earlier pointer must not be
    // used after it. The row now found has to be ticked and hold the focus, or keyboard users
    // would lose their place.
    auto* again = fixture.find<PermissionSkillRow>(u"agentPermissionSkill-s2"_s);
    QVERIFY(again->isTicked());
    QVERIFY(again->hasFocus());
    // The default policy has nothing above it to return to, so restoring is not offered.
    QVERIFY(!fixture.find(u"agentPermissionRestore"_s));
    QTest::mouseClick(fixture.find(u"agentPermissionSave"_s), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return fixture.result->has_value(); }));
    // The body carries the full selection, s1 from before and s2 just added, and not only the
    // change.
    QCOMPARE(fixture.backend.requests().last().json().toObject().value(u"skill_ids"_s).toArray(),
             (QJsonArray{u"s1"_s, u"s2"_s}));
  }

  void readOnlyListsOnlySelectedSkills() {
    Fixture fixture;
    QVERIFY(fixture.open(AgentPermissionTarget::relationship(u"friend"_s, u"r1"_s), std::nullopt, true));
    QVERIFY(fixture.find(u"agentPermissionReadOnly"_s));
    QVERIFY(fixture.find(u"agentPermissionModeRow"_s));
    QVERIFY(!fixture.find(u"agentPermissionSave"_s));
    auto* row = fixture.find<PermissionSkillRow>(u"agentPermissionSkill-s1"_s);
    QVERIFY(row && row->isTicked() && !row->isChangeable());
    // s2 is not allowed, so it is left out entirely and not shown as an unticked row.
    QVERIFY(!fixture.find(u"agentPermissionSkill-s2"_s));
    // A click on a fixed row must leave the selection as it was.
    QTest::mouseClick(row, Qt::LeftButton);
    QVERIFY(fixture.page->viewModel()->state().selectedSkillIds.contains(u"s1"_s));
  }

  void overriddenRelationshipOffersRestore() {
    Fixture fixture;
    // An override with no skills at all still counts as a separate configuration.
    fixture.server->overrideRelationship(u"friend"_s, u"r1"_s, u"skill_limited"_s, {});
    AgentPermissionTargetContext context{AgentPermissionTargetContextKind::user, u"周以安"_s, QString()};
    QVERIFY(fixture.open(AgentPermissionTarget::relationship(u"friend"_s, u"r1"_s), context));
    QCOMPARE(fixture.find<QLabel>(u"agentPermissionTargetSubtitle"_s)->text(), u"当前为单独配置"_s);
    QVERIFY(fixture.find(u"agentPermissionOverrideBadge"_s));
    QTest::mouseClick(fixture.find(u"agentPermissionRestore"_s), Qt::LeftButton);
    GroupConfirmDialog* dialog = openDialog(fixture.window);
    QVERIFY(dialog);
    QCOMPARE(dialog->titleText(), u"恢复默认权限"_s);
    // Restoring closes the page with true, the same result as a save.
    dialog->answer(true);
    QVERIFY(waitUntil([&] { return fixture.result->has_value(); }));
    QCOMPARE(**fixture.result, QVariant(true));
  }

  // The kind travels as an int and is cast back in the test, so the enum needs no registration as
  // a metatype.
  void targetAvatar_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    // The blanks around the address are ignored when deciding whether there is a picture to show.
    QTest::newRow("web address with blanks") << int(AgentPermissionTargetContextKind::group)
                                             << u"  https://img.test/a.png "_s << u"agentPermissionAvatarImage"_s;
    QTest::newRow("empty, group") << int(AgentPermissionTargetContextKind::group) << QString()
                                  << u"agentPermissionGroupPlaceholder"_s;
    QTest::newRow("empty, user") << int(AgentPermissionTargetContextKind::user) << QString()
                                 << u"agentPermissionUserPlaceholder"_s;
  }
  void targetAvatar() {
    QFETCH(int, kind);
    QFETCH(QString, url);
    QFETCH(QString, shown);
    Fixture fixture;
    AgentPermissionTargetContext context{AgentPermissionTargetContextKind(kind), u"产品讨论组"_s, url};
    QVERIFY(fixture.open(AgentPermissionTarget::groupConversationAgent(u"c1"_s, u"a1"_s), context, true));
    QWidget* card = fixture.find(u"agentPermissionTargetCard"_s);
    QVERIFY(card);
    QVERIFY(card->findChild<QWidget*>(shown));
    QCOMPARE(fixture.find<QLabel>(u"agentPermissionTargetSubtitle"_s)->text(), u"当前跟随对外权限"_s);
  }

  void noSkillsNoticeAndLeaving() {
    Fixture fixture;
    // A second agent without skills, added before the page asks for it.
    fixture.server->setAgent(u"a2"_s, {});
    QVERIFY(fixture.open(AgentPermissionTarget::defaultPolicy(u"a2"_s)));
    auto* notice = fixture.find<AgentStatusBanner>(u"agentPermissionNoSkills"_s);
    QVERIFY(notice);
    QCOMPARE(notice->text(), AgentExternalPermissionPanel::kNoSkillsNotice);
    QTest::keyClick(fixture.page, Qt::Key_Escape);
    QVERIFY(waitUntil([&] { return fixture.result->has_value(); }));
    // The outer optional has a value because the page closed, while the QVariant inside is invalid
    // because nothing was saved.
    QVERIFY(!(*fixture.result)->isValid());
  }

  // Pictures for looking at by eye: set TOVAN_GRAB_DIR to write them.
  void grabs() {
    const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR");
    if (out.isEmpty()) QSKIP("TOVAN_GRAB_DIR not set");
    for (const bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      Fixture fixture;
      fixture.server->overrideRelationship(u"friend"_s, u"r1"_s, u"skill_limited"_s, {u"s2"_s});
      AgentPermissionTargetContext context{AgentPermissionTargetContextKind::group, u"产品讨论组"_s, QString()};
      QVERIFY(fixture.open(AgentPermissionTarget::relationship(u"friend"_s, u"r1"_s), context));
      // Prepares one answer for the next PUT in which the permission is saved but the follow-up
      // step failed and can be retried. The page stays open in that state, so the pictures show
      // it.
      fixture.backend.scriptOnce("PUT", u"/api/v1/agent-relationships/{}/{}/permission"_s,
                                 ScriptedResponse::envelope(QJsonObject{{u"permission_saved"_s, true},
                                                                        {u"resume_status"_s, u"retryable_failed"_s}},
                                                            2028, u"续办失败"_s));
      // Saves through the view model without a dialog and waits for the scripted answer; the flush
      // then brings its outcome on screen.
      runTask(fixture.page->viewModel()->saveSkillLimited(u"k"_s));
      fixture.page->panel()->flush();
      for (const int dpr : {1, 2}) {
        // The window of 420 by 800 gives a picture of 840 by 1600 pixels at a ratio of 2, with the
        // same layout as at 1.
        QPixmap picture(fixture.window.size() * dpr);
        picture.setDevicePixelRatio(dpr);
        fixture.window.render(&picture);
        picture.save(QStringLiteral("%1/permission_%2_dpr%3.png").arg(out, dark ? u"dark"_s : u"light"_s).arg(dpr));
      }
    }
  }
};

QTEST_MAIN(AgentExternalPermissionPageTest)
#include "tst_agent_external_permission_page.moc"
