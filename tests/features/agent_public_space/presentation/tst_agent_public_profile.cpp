/*
 * Checks what a viewer sees and can do on an agent's profile page, with every server answer
 * scripted. Page tests build a Host, which queues one profile, shows the window and waits for the
 * load to end; outcomes for adding a friend are pushed into `adds` before the click that takes
 * them. The tests for texts pass a bare profile to static functions and need no window, and the
 * permission page is built straight from a permission value. One test leaves out the widgets and
 * calls the view model directly, holding its answer open to get two adds at once.
 */
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/async/detached.h"
#include "features/agent_public_space/presentation/pages/agent_public_permission_page.h"
#include "features/agent_public_space/presentation/providers/agent_public_profile_view_model.h"
#include "features/agent_public_space/presentation/widgets/agent_public_profile_view.h"
#include "scripted_public_space_repository.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/profile_detail_info_row.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

using Action = AgentPublicProfileAction;
using AddOutcome = Scripted<AddAgentFriendResult>;

// The defaults describe a stranger looking at a published, online agent with full access, so a
// test changes just the fields it is about. A conversation id is set only together with
// `canOpenChat`; otherwise a test that expects an id must get it from somewhere else.
AgentPublicProfile profileOf(const QString& viewer = u"visitor"_s, bool canOpenChat = false,
                             const QString& relationship = u"none"_s) {
  AgentPublicProfile profile;
  profile.id = u"agent-1"_s;
  profile.displayName = u"翻译官"_s;
  profile.nickname = u"译"_s;
  profile.source = u"openclaw"_s;
  profile.onlineState = u"online"_s;
  profile.ownerDisplayName = u"宋听雨"_s;
  profile.viewerContext = viewer;
  profile.relationshipStatus = relationship;
  profile.publicationStatus = u"published"_s;
  profile.permissionMode = u"full_access"_s;
  profile.permissionEntryLabel = u"全权开放"_s;
  profile.canViewPermission = true;
  profile.action.canOpenChat = canOpenChat;
  if (canOpenChat) profile.action.chatConversationId = u"conv-agent-1"_s;
  return profile;
}

// Empty while no toast exists, so QTRY_COMPARE can poll this before the toast appears.
QString toastText() { return AppToast::current() ? AppToast::current()->accessibleName() : QString(); }

// The profile page in a window with an overlay; adds answer from `adds` in turn.
struct Host {
  // The profile has to be queued before the view model exists, because a load that finds the queue
  // empty is refused with -1.
  explicit Host(AgentPublicProfile profile) {
    repository->profiles.push_back(std::move(profile));
    window.resize(420, 760);
    new OverlayLayer(&window);
    // The lambda shares the deque through its own pointer, so outcomes a test pushes after
    // construction are still found.
    auto queue = adds;
    auto* viewModel = new AgentPublicProfileViewModel(
        [queue](QString) {
          // The front is copied before it is popped, and an empty queue is never popped, which
          // would be undefined for a deque. With no outcome left an add fails with -1 rather than
          // hanging.
          AddOutcome outcome = queue->empty() ? AddOutcome(std::pair<int, QString>(-1, u"失败"_s)) : queue->front();
          if (!queue->empty()) queue->pop_front();
          return scriptedResult(outcome);
        },
        u"agent-1"_s, repository);
    view = new AgentPublicProfileView(
        viewModel, [this](std::optional<QString> id) { chats.append(id.value_or(u"<none>"_s)); }, &window);
    view->setGeometry(0, 0, 420, 760);
    window.show();
    QVERIFY2(QTest::qWaitForWindowExposed(&window), "window shown");
    // Either result ends the wait, so a refused load doesn't run into the timeout.
    QTRY_VERIFY(view->viewModel()->state().profile || view->viewModel()->state().errorMessage);
    QCoreApplication::processEvents();
  }
  // Finds the row by object name and gives null when there is none.
  ProfileDetailInfoRow* row(const QString& key) const { return view->findChild<ProfileDetailInfoRow*>(key); }

  std::shared_ptr<ScriptedPublicSpaceRepository> repository = std::make_shared<ScriptedPublicSpaceRepository>();
  std::shared_ptr<std::deque<AddOutcome>> adds = std::make_shared<std::deque<AddOutcome>>();
  QWidget window;
  AgentPublicProfileView* view = nullptr;
  QStringList chats;
};

}  // namespace

class AgentPublicProfileTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs after each test and each data row. The current toast is global, so one left over could
  // satisfy the next test's wait for its text; deleting null is harmless when none was shown.
  void cleanup() { delete AppToast::current(); }

  // An empty label stands for a page without a primary button. The owner row has `canOpenChat`
  // false and still leads to a chat label, so the viewer decides there and not the chat flag.
  void thePrimaryActionFollowsTheViewer_data() {
    QTest::addColumn<QString>("viewer");
    QTest::addColumn<bool>("canOpenChat");
    QTest::addColumn<QString>("relationship");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("label");
    QTest::newRow("owner") << u"owner"_s << false << u"none"_s << int(Action::openOwnerDetail) << u"发起智能体私聊"_s;
    QTest::newRow("friend") << u"visitor"_s << true << u"accepted"_s << int(Action::openChat) << u"发起 Agent 私聊"_s;
    // The blanks and capitals check that the status is trimmed and compared without case: "
    // PENDING " must count as pending.
    QTest::newRow("pending in capitals") << u"visitor"_s << false << u"  PENDING "_s << int(Action::waitingApproval)
                                         << QString();
    QTest::newRow("stranger") << u"visitor"_s << false << u"none"_s << int(Action::requestAccess)
                              << u"添加智能体为好友"_s;
  }
  void thePrimaryActionFollowsTheViewer() {
    QFETCH(QString, viewer);
    QFETCH(bool, canOpenChat);
    QFETCH(QString, relationship);
    QFETCH(int, action);
    QFETCH(QString, label);
    const AgentPublicProfile profile = profileOf(viewer, canOpenChat, relationship);
    QCOMPARE(int(AgentPublicProfileView::actionFor(profile)), action);
    Host host(profile);
    // While waiting for approval the button is absent, not disabled, and a label takes its place.
    // The early return keeps the last line from using a null button.
    if (label.isEmpty()) {
      QVERIFY(!host.view->primaryButton());
      QVERIFY(host.view->findChild<QLabel*>(u"agentPublicProfileWaiting"_s));
      return;
    }
    QCOMPARE(host.view->primaryButton()->text(), label);
  }

  void theOwnerSeesThePublishedStatusAndOpensTheChat() {
    Host host(profileOf(u"owner"_s));
    QCOMPARE(host.row(u"agentPublicProfilePermission"_s)->shownLabel(), u"对外权限"_s);
    QCOMPARE(AgentPublicProfileViewModel::statusLabelFor(host.view->viewModel()->state().profile.value()),
             u"公开-在线"_s);
    QTest::mouseClick(host.view->primaryButton(), Qt::LeftButton);
    QCOMPARE(host.chats, QStringList{u"<none>"_s});
  }

  void statusAndPermissionTexts_data() {
    QTest::addColumn<QString>("online");
    QTest::addColumn<QString>("publication");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("permission");
    // Published adds the prefix "公开-" to the online text, and a filled entry label wins over the
    // mode.
    QTest::newRow("published offline") << u"offline"_s << u"published"_s << u"按 Skill"_s << u"skill_limited"_s
                                       << u"公开-离线"_s << u"按 Skill"_s;
    // Only lower case "online" counts, so "Online" gives "离线", without a prefix because the agent
    // is unpublished. With no entry label the raw mode is shown.
    QTest::newRow("capital Online counts as offline")
        << u"Online"_s << u"unpublished"_s << QString() << u"full_access"_s << u"离线"_s << u"full_access"_s;
    // "Published" with a capital earns no prefix either. A label of blanks counts as empty, and
    // with the mode empty too the text ends at "未配置".
    QTest::newRow("nothing configured") << u"online"_s << u"Published"_s << u"  "_s << QString() << u"在线"_s
                                        << u"未配置"_s;
  }
  void statusAndPermissionTexts() {
    QFETCH(QString, online);
    QFETCH(QString, publication);
    QFETCH(QString, label);
    QFETCH(QString, mode);
    QFETCH(QString, status);
    QFETCH(QString, permission);
    AgentPublicProfile profile = profileOf();
    profile.onlineState = online;
    profile.publicationStatus = publication;
    profile.permissionEntryLabel = label;
    profile.permissionMode = mode;
    QCOMPARE(AgentPublicProfileViewModel::statusLabelFor(profile), status);
    QCOMPARE(AgentPublicProfileView::permissionValueFor(profile), permission);
    QCOMPARE(AgentPublicProfileViewModel::permissionTitleFor(profile), u"权限"_s);
  }

  // The first profile has no conversation id and no second one is queued, so the id handed to the
  // chat callback can only come from the result of the add.
  void addingTurnsTheButtonIntoTheChat() {
    Host host(profileOf());
    host.adds->push_back(AddAgentFriendResult{AgentFriendAddOutcome::added, u"conv-agent-1"_s});
    QTest::mouseClick(host.view->primaryButton(), Qt::LeftButton);
    QTRY_COMPARE(toastText(), u"添加成功"_s);
    QTRY_COMPARE(host.view->primaryButton()->text(), u"发起 Agent 私聊"_s);
    QTest::mouseClick(host.view->primaryButton(), Qt::LeftButton);
    QCOMPARE(host.chats, QStringList{u"conv-agent-1"_s});
  }

  // The loaded profile stays, the button is back, and the user is told why.
  void aFailedAddTellsTheUser() {
    // The refusal carries a code and a message; the toast must show the message alone.
    Host host(profileOf());
    host.adds->push_back(std::pair<int, QString>(2041, u"需要主人同意后才能添加"_s));
    QTest::mouseClick(host.view->primaryButton(), Qt::LeftButton);
    QTRY_COMPARE(toastText(), u"需要主人同意后才能添加"_s);
    QVERIFY(host.view->viewModel()->state().profile);
    QCOMPARE(host.view->primaryButton()->text(), u"添加智能体为好友"_s);
    QVERIFY(host.view->primaryButton()->isEnabled());
  }

  // The held answer keeps the first add suspended, so the second call surely arrives while it
  // runs.
  void aSecondAddWhileOneRunsDoesNothing() {
    auto repository = std::make_shared<ScriptedPublicSpaceRepository>();
    auto held = std::make_shared<HeldAnswer<AddAgentFriendResult>>();
    int calls = 0;
    AgentPublicProfileViewModel viewModel(
        [held, &calls](QString) {
          ++calls;
          return heldResult(held);
        },
        u"agent-1"_s, repository);
    bool firstDone = false;
    // Starts filled on purpose: it becomes empty only if the second call really finishes and
    // returns nothing.
    std::optional<AddAgentFriendResult> second = AddAgentFriendResult{};
    // Pointers go in as parameters, not captures. Parameters are copied into the coroutine frame,
    // while captures would die with the temporary lambda at the end of this statement, before the
    // coroutine resumes.
    runDetached([](AgentPublicProfileViewModel* model, bool* done) -> QCoro::Task<void> {
      co_await model->addAgent();
      *done = true;
    }(&viewModel, &firstDone));
    runDetached([](AgentPublicProfileViewModel* model, std::optional<AddAgentFriendResult>* out) -> QCoro::Task<void> {
      *out = co_await model->addAgent();
    }(&viewModel, &second));
    // Checked without waiting: the second call has to return at once, before the first is
    // answered, and without reaching the add function.
    QCOMPARE(calls, 1);
    QVERIFY(!second);
    held->answer({AgentFriendAddOutcome::requestSent, std::nullopt});
    QTRY_VERIFY(firstDone);
    QVERIFY(!viewModel.state().isSubmitting);
  }

  void aProfileThatFailsToLoadOffersRetry() {
    // Host has used up its only profile by the time it returns, so the refusal pushed next is what
    // the reload gets.
    Host host(profileOf());
    // A failing reload keeps the loaded profile.
    host.repository->profiles.push_back(std::pair<int, QString>(404, u"智能体不存在"_s));
    runDetached(host.view->viewModel()->load());
    QTRY_VERIFY(!host.view->viewModel()->state().isLoading);
    QVERIFY(host.view->viewModel()->state().profile);

    // Built without Host, whose queue starts with a profile, since here the first load must fail.
    // The first load takes the 404 and the retry takes the profile behind it.
    std::shared_ptr<ScriptedPublicSpaceRepository> repository = std::make_shared<ScriptedPublicSpaceRepository>();
    repository->profiles.push_back(std::pair<int, QString>(404, u"智能体不存在"_s));
    repository->profiles.push_back(profileOf());
    QWidget window;
    // The add and chat functions stay empty because this path calls neither.
    auto* view = new AgentPublicProfileView(new AgentPublicProfileViewModel({}, u"agent-1"_s, repository), {}, &window);
    window.resize(420, 700);
    view->resize(420, 700);
    window.show();
    QLabel* error = nullptr;
    // The label is looked up again on each poll, as it may not exist until the load has failed.
    QTRY_VERIFY((error = view->findChild<QLabel*>(u"agentPublicProfileError"_s)) && error->isVisible());
    QCOMPARE(error->text(), u"智能体不存在"_s);
    QTest::mouseClick(view->findChild<QPushButton*>(u"agentPublicProfileRetry"_s), Qt::LeftButton);
    QTRY_VERIFY(view->primaryButton());
  }

  void thePermissionPageListsOpenSkills_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("skills");
    QTest::addColumn<QString>("modeLabel");
    QTest::addColumn<QString>("note");
    // The same four skills are given in every row, so 0 here means that full access lists none of
    // them and shows the note instead.
    QTest::newRow("full access") << u"full_access"_s << 0 << u"全权开放"_s << u"当前关系可使用 Agent 的全部能力。"_s;
    QTest::newRow("skills") << u"skill_limited"_s << 2 << u"按 Skill 开放"_s << QString();
    // An unknown mode takes the label of the skill mode but the note of full access; the two texts
    // fall back separately.
    QTest::newRow("unknown mode") << u""_s << 0 << u"按 Skill 开放"_s << u"当前关系可使用 Agent 的全部能力。"_s;
  }
  void thePermissionPageListsOpenSkills() {
    QFETCH(QString, mode);
    QFETCH(int, skills);
    QFETCH(QString, modeLabel);
    QFETCH(QString, note);
    AgentPublicPermission permission;
    permission.permissionMode = mode;
    // A skill is listed only when both flags are true. "停用" and "未授权" each miss one, which leaves
    // "搜索" and "总结", the 2 expected in skill mode.
    permission.skills = {{u"搜索"_s, u"搜索网页"_s, true, true},
                         {u"停用"_s, QString(), true, false},
                         {u"未授权"_s, QString(), false, true},
                         {u"总结"_s, QString(), true, true}};
    AgentPublicPermissionPage page(permission);
    QCOMPARE(AgentPublicPermissionPage::modeLabel(mode), modeLabel);
    QCOMPARE(page.findChildren<QWidget*>(u"agentPublicPermissionSkill"_s).size(), skills);
    auto* shownNote = page.findChild<QLabel*>(u"agentPublicPermissionNote"_s);
    QCOMPARE(shownNote ? shownNote->text() : QString(), note);
  }

  // Each skill fails on a different flag, so nothing is left to list and the note must name the
  // built-in abilities rather than full access.
  void skillLimitedWithoutOpenSkillsSaysSo() {
    AgentPublicPermission permission;
    permission.permissionMode = u"skill_limited"_s;
    permission.skills = {{u"停用"_s, QString(), true, false}, {u"未授权"_s, QString(), false, true}};
    AgentPublicPermissionPage page(permission);
    QCOMPARE(page.findChild<QLabel*>(u"agentPublicPermissionNote"_s)->text(), u"当前仅开放内置默认能力"_s);
  }
};

// The .moc include is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_MAIN(AgentPublicProfileTest)
#include "tst_agent_public_profile.moc"
