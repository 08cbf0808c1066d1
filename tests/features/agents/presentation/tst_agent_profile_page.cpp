/*
 * Checks the agent profile page and the view model behind its add button. The page is driven by a
 * config alone: tests build one, change it, hand it back through setConfig and look up the
 * resulting widgets by object name. The view model calls an add callback and turns its outcome
 * into the next action, an error text and a conversation id. A scripted callback can be held at a
 * gate, which lets a test look at the state while the add is still running.
 */
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "core/errors/error.h"
#include "features/agents/presentation/pages/agent_profile_page.h"
#include "features/agents/presentation/providers/agent_profile_action_view_model.h"
#include "shared/widgets/profile_detail_info_row.h"
#include "async_gate.h"
#include "core/async/detached.h"
#include "core/async/one_shot.h"
#include "task_runner.h"

// Registers the action enum as a metatype for the table columns that carry it, under its full name
// because the using directives come later.
Q_DECLARE_METATYPE(tovan::AgentProfileAction)

using namespace tovan;
using namespace tovan::testing;

namespace {

// Sets no callbacks, so a page built from it has a disabled primary button, an untappable
// description row and no delete button until a test adds them.
AgentProfilePageConfig pageConfig(AgentProfileAction action) {
  AgentProfilePageConfig config;
  config.data.name = QStringLiteral("小助");
  config.data.sourceLabel = QStringLiteral("Codex");
  config.data.statusLabel = QStringLiteral("在线");
  config.data.online = true;
  config.data.descriptionSummary = QStringLiteral("暂无简介");
  config.data.permissionSummary = QStringLiteral("全权开放");
  config.action = action;
  return config;
}

QPushButton* primaryButton(QWidget& page) {
  return page.findChild<QPushButton*>(QStringLiteral("agent-profile-primary-action"));
}

// Answers what the test scripts, after the gate opens when one is given.
struct ScriptedAdd {
  // Counts the call before waiting, so an add held at the gate is already visible in the count.
  // The failure is checked before the result, so a scripted failure wins even when a result is
  // set.
  QCoro::Task<AddAgentFriendResult> add(AgentProfileActionViewModel::AccessNoteRequest) {
    ++calls;
    if (gate) co_await gate->wait();
    if (failure) throw Error(*failure);
    co_return result;
  }
  // The callback holds a pointer to this object, so the object must stay in place and outlive the
  // view model. The tests declare it first, which destroys it last.
  AgentProfileActionViewModel::AddFriend callback() {
    return [this](AgentProfileActionViewModel::AccessNoteRequest note) { return add(std::move(note)); };
  }
  int calls = 0;
  AddAgentFriendResult result;
  std::optional<QString> failure;
  // Empty means that the add answers without waiting.
  std::optional<OneShot<bool>> gate;
};

}  // namespace

class TestAgentProfilePage : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void fromRelationshipStatus_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<AgentProfileAction>("action");
    // The status is trimmed and compared without regard to case: "  AcCePtEd " counts as accepted.
    QTest::newRow("accepted, any case and blanks") << QStringLiteral("  AcCePtEd ") << AgentProfileAction::openChat;
    QTest::newRow("OWNER") << QStringLiteral("OWNER") << AgentProfileAction::openOwnerDetail;
    QTest::newRow("pending") << QStringLiteral("pending") << AgentProfileAction::waitingApproval;
    // Rejected, empty and not_added all lead back to asking for access, so a refused viewer may
    // try again.
    QTest::newRow("rejected") << QStringLiteral("rejected") << AgentProfileAction::requestAccess;
    QTest::newRow("empty") << QString() << AgentProfileAction::requestAccess;
    QTest::newRow("not_added") << QStringLiteral("not_added") << AgentProfileAction::requestAccess;
  }
  void fromRelationshipStatus() {
    QFETCH(QString, status);
    QFETCH(AgentProfileAction, action);
    QCOMPARE(agent_profile_action::fromRelationshipStatus(status), action);
  }

  void unconfiguredSummary() {
    // Blanks around the text are ignored, but the rest must match as a whole: a longer text that
    // begins with the same characters does not count.
    QVERIFY(isUnconfiguredPermissionSummary(QStringLiteral("  未配置 ")));
    QVERIFY(!isUnconfiguredPermissionSummary(QStringLiteral("未配置权限")));
    QVERIFY(!isUnconfiguredPermissionSummary(QStringLiteral("全权开放")));
  }

  void primaryAction_data() {
    QTest::addColumn<AgentProfileAction>("action");
    QTest::addColumn<bool>("submitting");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("enabled");
    // The two chat actions differ in their wording, so their labels are not interchangeable. While
    // submitting, a chat action and an add action each have their own progress text and are both
    // disabled.
    QTest::newRow("chat") << AgentProfileAction::openChat << false << QStringLiteral("发起 Agent 私聊") << true;
    QTest::newRow("owner's chat") << AgentProfileAction::openOwnerDetail << false << QStringLiteral("发起智能体私聊") << true;
    QTest::newRow("chat opening") << AgentProfileAction::openChat << true << QStringLiteral("打开中...") << false;
    QTest::newRow("request") << AgentProfileAction::requestAccess << false << QStringLiteral("添加智能体为好友") << true;
    QTest::newRow("request again") << AgentProfileAction::requestAgain << false << QStringLiteral("添加智能体为好友") << true;
    QTest::newRow("adding") << AgentProfileAction::requestAgain << true << QStringLiteral("添加中...") << false;
  }
  void primaryAction() {
    QFETCH(AgentProfileAction, action);
    QFETCH(bool, submitting);
    QFETCH(QString, label);
    QFETCH(bool, enabled);
    int pressed = 0;
    AgentProfilePageConfig config = pageConfig(action);
    config.submitting = submitting;
    config.onPrimaryAction = [&pressed] { ++pressed; };
    AgentProfilePage page(config);
    QPushButton* button = primaryButton(page);
    QVERIFY(button);
    QCOMPARE(button->text(), label);
    QCOMPARE(button->isEnabled(), enabled);
    // Clicking a disabled button does nothing in Qt, so the counter stays at 0 for the submitting
    // rows and reaches 1 for the others.
    button->click();
    QCOMPARE(pressed, enabled ? 1 : 0);
    // Without a callback the button is there but disabled.
    config.onPrimaryAction = {};
    // Cleared so that the missing callback is the one remaining reason for the button to be
    // disabled.
    config.submitting = false;
    page.setConfig(config);
    QVERIFY(primaryButton(page) && !primaryButton(page)->isEnabled());
  }

  // Waiting shows the notice instead of a button; no primary action means neither; rows without a callback
  // are not tappable; the delete button exists only with its callback and is disabled while submitting.
  void layoutFollowsTheConfig() {
    AgentProfilePageConfig config = pageConfig(AgentProfileAction::waitingApproval);
    AgentProfilePage page(config);
    QVERIFY(page.findChild<QWidget*>(QStringLiteral("agentProfileWaitingApproval")));
    QVERIFY(!primaryButton(page));
    QVERIFY(!page.findChild<ProfileDetailInfoRow*>(QStringLiteral("agentProfileDescriptionRow"))->isTappable());
    QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("agentProfileDeleteButton")));

    int deleted = 0;
    int described = 0;
    config.action = AgentProfileAction::openChat;
    // The action would allow a chat button, and the waiting notice no longer applies, so neither
    // may be found once this config is set.
    config.showPrimaryAction = false;
    config.onDelete = [&deleted] { ++deleted; };
    config.onOpenDescription = [&described] { ++described; };
    page.setConfig(config);
    // Carries out pending deleteLater calls now. Until then a replaced widget would still be a
    // child of the page and findChild could return it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!page.findChild<QWidget*>(QStringLiteral("agentProfilePrimaryAction")));
    QVERIFY(!page.findChild<QWidget*>(QStringLiteral("agentProfileWaitingApproval")));
    page.findChild<ProfileDetailInfoRow*>(QStringLiteral("agentProfileDescriptionRow"))->click();
    QCOMPARE(described, 1);
    // Looked up after the config change, as the first config had no delete callback and so no such
    // button.
    auto* remove = page.findChild<QPushButton*>(QStringLiteral("agentProfileDeleteButton"));
    QVERIFY(remove && remove->isEnabled());
    remove->click();
    QCOMPARE(deleted, 1);

    // The callback stays set, so the button must still be there, but disabled.
    config.submitting = true;
    page.setConfig(config);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("agentProfileDeleteButton"))->isEnabled());
  }

  void addFriendOutcomes_data() {
    // Carried as a plain int and cast back where it is used.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<AgentProfileAction>("action");
    QTest::newRow("added") << int(AgentFriendAddOutcome::added) << false << AgentProfileAction::openChat;
    QTest::newRow("request sent") << int(AgentFriendAddOutcome::requestSent) << false << AgentProfileAction::waitingApproval;
    QTest::newRow("cancelled") << int(AgentFriendAddOutcome::cancelled) << false << AgentProfileAction::requestAgain;
    // The outcome column has no effect in this row, as the scripted add throws before it returns a
    // result.
    QTest::newRow("failure") << int(AgentFriendAddOutcome::added) << true << AgentProfileAction::requestAgain;
  }
  void addFriendOutcomes() {
    QFETCH(int, outcome);
    QFETCH(bool, fails);
    QFETCH(AgentProfileAction, action);
    ScriptedAdd scripted;
    scripted.result = {AgentFriendAddOutcome(outcome), QStringLiteral("conv-1")};
    if (fails) scripted.failure = QStringLiteral("boom");
    // The gate keeps the add open, so the submitting state can be checked before any outcome
    // arrives.
    scripted.gate = OneShot<bool>();
    // Starts at requestAgain, so the cancelled and failed rows have to end where they began, while
    // the other two have to move on.
    AgentProfileActionViewModel viewModel(scripted.callback(), true, AgentProfileAction::requestAgain);
    QSignalSpy changes(&viewModel, &AgentProfileActionViewModel::changed);
    // The outer optional tells whether addFriend has returned at all, the inner one is its answer,
    // which is empty after a failure.
    std::optional<std::optional<AddAgentFriendResult>> answer;
    // The pointers are passed as arguments and not captured. A coroutine keeps its parameters in
    // its own frame, whereas captures would die with the temporary lambda while the add is still
    // waiting.
    runDetached([](AgentProfileActionViewModel* vm, std::optional<std::optional<AddAgentFriendResult>>* out)
                    -> QCoro::Task<void> { *out = co_await vm->addFriend({}); }(&viewModel, &answer),
                QStringLiteral("add"));
    QVERIFY(viewModel.state().submitting);
    // A second add while one runs is ignored.
    QVERIFY(!runTask(viewModel.addFriend({})));
    QCOMPARE(scripted.calls, 1);
    // Lets the held add finish. It has to come after the checks above, which need the add still
    // running.
    scripted.gate->complete(true);
    QVERIFY(waitUntil([&] { return answer.has_value(); }));
    QCOMPARE(viewModel.state().action, action);
    QVERIFY(!viewModel.state().submitting);
    QCOMPARE(viewModel.state().errorText.has_value(), fails);
    // A failure is not thrown on to the caller: addFriend returns an empty answer and the error
    // text goes into the state.
    QCOMPARE(answer->has_value(), !fails);
    if (outcome != int(AgentFriendAddOutcome::cancelled) && !fails) {
      QCOMPARE(viewModel.state().chatConversationId, std::optional<QString>(QStringLiteral("conv-1")));
    }
    // One change when submitting starts and one when the outcome is in. The ignored second add
    // contributes none.
    QCOMPARE(changes.count(), 2);
  }

  // A viewer who may not request access gets nothing: no call, no change.
  void addFriendWithoutPermissionToRequest() {
    ScriptedAdd scripted;
    // The false is the missing right to request. The script itself has no failure set, so a count
    // of 0 calls shows that the view model stopped before reaching it.
    AgentProfileActionViewModel viewModel(scripted.callback(), false, AgentProfileAction::requestAccess);
    QSignalSpy changes(&viewModel, &AgentProfileActionViewModel::changed);
    QVERIFY(!runTask(viewModel.addFriend({})));
    QCOMPARE(scripted.calls, 0);
    QCOMPARE(changes.count(), 0);
  }
};

QTEST_MAIN(TestAgentProfilePage)
#include "tst_agent_profile_page.moc"
