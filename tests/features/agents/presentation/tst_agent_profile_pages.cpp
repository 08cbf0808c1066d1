#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <stdexcept>

#include "async_gate.h"
#include "core/async/detached.h"
#include "features/agent_public_space/data/public_space_agent_group_context_status_source.h"
#include "features/agent_public_space/domain/agent_public_space_repository.h"
#include "features/agents/presentation/profiles/agent_group_context_profile_page.h"
#include "features/agents/presentation/profiles/agent_group_context_profile_status.h"
#include "features/agents/presentation/profiles/agent_profile_action_view_model.h"
#include "features/agents/presentation/profiles/agent_profile_page.h"
#include "features/chat/model/chat_conversation_member.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

// These registrations let the table columns carry the enum and the optionals. An empty optional is
// how the tables below express a failure or a missing fallback.
Q_DECLARE_METATYPE(tovan::AgentProfileAction)
Q_DECLARE_METATYPE(std::optional<tovan::AgentFriendAddOutcome>)
Q_DECLARE_METATYPE(std::optional<tovan::AgentPublicProfile>)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// Answers the profile it holds (after the gate, when one is set), or fails.
class ScriptedPublicSpace final : public AgentPublicSpaceRepository {
 public:
  // The overrides marked unused hold no co_await or co_return, so they are plain functions and
  // throw at the call itself, not through the returned task. A test that strays into one fails at
  // once.
  QCoro::Task<AgentPublicPage> listAgents(QString, int) override { throw std::runtime_error("unused"); }
  // The arguments are taken by value, so they stay valid in the coroutine frame while it waits at
  // the gate.
  QCoro::Task<AgentPublicProfile> getProfile(QString agentId, std::optional<QString> conversationId) override {
    // Recorded before the gate, so a request can be seen while its answer is still held back. A
    // missing conversation is stored as an empty string.
    requests.append({agentId, conversationId.value_or(QString())});
    if (gate) co_await gate->wait();
    // An unset profile plays the part of a failed load. It is checked after the gate, so a failure
    // can be delayed as well.
    if (!profile) throw std::runtime_error("offline");
    co_return *profile;
  }
  QCoro::Task<AgentPublicAccessResult> addAgent(QString) override { throw std::runtime_error("unused"); }
  QCoro::Task<AgentPublication> getPublication(QString) override { throw std::runtime_error("unused"); }
  QCoro::Task<AgentPublication> publish(QString) override { throw std::runtime_error("unused"); }
  QCoro::Task<AgentPublication> unpublish(QString) override { throw std::runtime_error("unused"); }

  std::optional<AgentPublicProfile> profile;
  // Shared, so the test and the waiting coroutine use the same gate; null means no waiting.
  std::shared_ptr<AsyncGate> gate;
  QList<QPair<QString, QString>> requests;
};

AgentPublicProfile publicProfile(const QString& online, const QString& publication) {
  AgentPublicProfile profile;
  profile.onlineState = online;
  profile.publicationStatus = publication;
  return profile;
}

// The add callback of a test: counts its calls and answers the scripted outcome (after the gate), or fails.
struct ScriptedAdd {
  int calls = 0;
  // Left empty, the add fails; there is no separate failure switch.
  std::optional<AddAgentFriendResult> result;
  std::shared_ptr<AsyncGate> gate;
};

// Holds the script by shared pointer in the coroutine frame, so the script lives until a waiting
// add has finished, whatever happens to the callback. The call is counted before the gate.
QCoro::Task<AddAgentFriendResult> runScriptedAdd(std::shared_ptr<ScriptedAdd> add) {
  ++add->calls;
  if (add->gate) co_await add->gate->wait();
  if (!add->result) throw std::runtime_error("boom");
  co_return *add->result;
}

// The lambda is no coroutine itself. It passes its captured pointer on to the function above, so
// the running add does not depend on the lambda staying alive. The access note is ignored.
AgentProfileActionViewModel::AddCallback addCallback(const std::shared_ptr<ScriptedAdd>& add) {
  return [add](AddAgentFriendUseCase::AccessNoteRequest) { return runScriptedAdd(add); };
}

ChatConversationMember memberWithStatus(const QString& status) {
  ChatConversationMember member;
  member.memberType = QStringLiteral("agent");
  member.relationshipStatus = status;
  return member;
}

// A complete config with the right to request access. The initial action keeps its default, and
// groupAddOutcomes relies on that default leading to an add. Tests override the fields they are
// about.
AgentGroupContextProfileConfig groupConfig(const std::shared_ptr<ScriptedAdd>& add) {
  AgentGroupContextProfileConfig config;
  config.displayName = QStringLiteral("以安的助手");
  config.source = QStringLiteral("hermes");
  config.groupTitle = QStringLiteral("产品讨论组");
  config.conversationId = QStringLiteral("conv-g");
  config.agentId = QStringLiteral("agent-0123456789");
  config.mayRequestAccess = true;
  config.add = addCallback(add);
  return config;
}

}  // namespace

class TestAgentProfilePages : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Two rules share this table: the status alone, and the status together with whether the viewer
  // already has the agent. The last two columns are their expected results, and they part in one
  // row.
  void actionsByRelationship_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("viewerHasAgent");
    QTest::addColumn<AgentProfileAction>("fromStatus");
    QTest::addColumn<AgentProfileAction>("inGroup");
    QTest::newRow("accepted in any case")
        << QStringLiteral("  AcCePtEd ") << false << AgentProfileAction::openChat << AgentProfileAction::openChat;
    QTest::newRow("OWNER") << QStringLiteral("OWNER") << false << AgentProfileAction::openOwnerDetail
                           << AgentProfileAction::openOwnerDetail;
    QTest::newRow("pending with blanks") << QStringLiteral(" PENDING ") << false << AgentProfileAction::waitingApproval
                                         << AgentProfileAction::waitingApproval;
    // A clear refusal outweighs the viewer's own access: even with viewerHasAgent true the group
    // rule asks for access. The not_added row behaves the same.
    QTest::newRow("rejected, though the viewer has it")
        << QStringLiteral("rejected") << true << AgentProfileAction::requestAccess << AgentProfileAction::requestAccess;
    QTest::newRow("not_added") << QStringLiteral("not_added") << true << AgentProfileAction::requestAccess
                               << AgentProfileAction::requestAccess;
    // "friend" is no status that the rules know. The status alone falls back to requesting access,
    // while the group rule falls back to what the viewer has and opens the chat.
    QTest::newRow("other word, viewer has it")
        << QStringLiteral("friend") << true << AgentProfileAction::requestAccess << AgentProfileAction::openChat;
    QTest::newRow("empty, viewer has not")
        << QString() << false << AgentProfileAction::requestAccess << AgentProfileAction::requestAccess;
  }
  void actionsByRelationship() {
    QFETCH(QString, status);
    QFETCH(bool, viewerHasAgent);
    QFETCH(AgentProfileAction, fromStatus);
    QFETCH(AgentProfileAction, inGroup);
    QCOMPARE(agent_profile_action::fromRelationshipStatus(status), fromStatus);
    // The member is an agent with just a status set, so the difference between the two results
    // comes from viewerHasAgent.
    QCOMPARE(resolveGroupAgentProfileAction(viewerHasAgent, memberWithStatus(status)), inGroup);
  }

  // The page shows the primary action and its gap only when asked, and the delete button only with its callback,
  // disabled while submitting.
  void pageParts_data() {
    QTest::addColumn<bool>("showPrimary");
    QTest::addColumn<bool>("withDelete");
    QTest::addColumn<bool>("submitting");
    QTest::newRow("all") << true << true << false;
    QTest::newRow("no primary action") << false << true << false;
    QTest::newRow("no delete") << true << false << false;
    QTest::newRow("submitting") << true << true << true;
  }
  void pageParts() {
    QFETCH(bool, showPrimary);
    QFETCH(bool, withDelete);
    QFETCH(bool, submitting);
    int deletes = 0;
    AgentProfilePageConfig config;
    config.action = AgentProfileAction::openChat;
    config.showPrimaryAction = showPrimary;
    config.submitting = submitting;
    // An empty function body is enough: it makes the callback present, as the button would be
    // disabled without one.
    config.onPrimaryAction = [] {};
    if (withDelete) config.onDelete = [&deletes] { ++deletes; };
    AgentProfilePage page(config);
    auto* primary = page.findChild<QWidget*>(QStringLiteral("agent-profile-primary-action"));
    QCOMPARE(primary != nullptr, showPrimary);
    // Guarded because the row without a primary action finds no widget to ask.
    if (primary) QCOMPARE(primary->isEnabled(), !submitting);
    auto* remove = page.findChild<QPushButton*>(QStringLiteral("agentProfileDeleteButton"));
    QCOMPARE(remove != nullptr, withDelete);
    // The row without a delete callback ends here, as there is no button left to click.
    if (!remove) return;
    QCOMPARE(remove->isEnabled(), !submitting);
    // A click on a disabled button has no effect in Qt, so the submitting row must leave the
    // counter at 0.
    remove->click();
    QCOMPARE(deletes, submitting ? 0 : 1);
  }

  // Each outcome of the add moves the action; a failure keeps it and holds the error; a second add while the
  // first runs is ignored.
  void addingMovesTheAction_data() {
    QTest::addColumn<std::optional<AgentFriendAddOutcome>>("outcome");
    QTest::addColumn<AgentProfileAction>("after");
    QTest::addColumn<bool>("hasError");
    QTest::newRow("added") << std::optional(AgentFriendAddOutcome::added) << AgentProfileAction::openChat << false;
    QTest::newRow("request sent") << std::optional(AgentFriendAddOutcome::requestSent)
                                  << AgentProfileAction::waitingApproval << false;
    QTest::newRow("cancelled") << std::optional(AgentFriendAddOutcome::cancelled) << AgentProfileAction::requestAgain
                               << false;
    // The empty outcome leaves the script without a result, so the add throws. The action stays at
    // requestAgain, where the test starts it.
    QTest::newRow("failed") << std::optional<AgentFriendAddOutcome>() << AgentProfileAction::requestAgain << true;
  }
  void addingMovesTheAction() {
    QFETCH(std::optional<AgentFriendAddOutcome>, outcome);
    QFETCH(AgentProfileAction, after);
    QFETCH(bool, hasError);
    auto add = std::make_shared<ScriptedAdd>();
    // Set before the view model runs, so the add is sure to stop at the gate and the state during
    // the add can be read.
    add->gate = std::make_shared<AsyncGate>();
    if (outcome) add->result = AddAgentFriendResult{*outcome, QStringLiteral("conv-a")};
    AgentProfileActionViewModel model(addCallback(add), true, AgentProfileAction::requestAgain);
    // Two layers: the outer one is filled when addFriend returns, the inner one is the answer
    // itself. An empty answer is thus different from no answer yet.
    std::optional<std::optional<AddAgentFriendResult>> answered;
    // Model and output are passed as arguments, since the coroutine outlives the temporary lambda
    // and anything it captured.
    runDetached([](AgentProfileActionViewModel* m, auto* out) -> QCoro::Task<void> {
      *out = co_await m->addFriend({});
    }(&model, &answered));
    QVERIFY(model.state().submitting);
    // The first add is still held at the gate here, so this one must return empty at once. The
    // call count of 1 further down confirms that it never reached the callback.
    QCOMPARE(runTask(model.addFriend({})), std::optional<AddAgentFriendResult>());
    add->gate->open();
    QTRY_VERIFY(answered.has_value());
    QCOMPARE(add->calls, 1);
    QCOMPARE(model.state().action, after);
    QVERIFY(!model.state().submitting);
    QCOMPARE(model.state().errorText.has_value(), hasError);
    // A failure reaches the caller as an empty answer and not as an exception; the error text in
    // the state tells the reason.
    QCOMPARE(answered->has_value(), !hasError);
    if (outcome == AgentFriendAddOutcome::added) {
      QCOMPARE(model.state().chatConversationId, std::optional<QString>(QStringLiteral("conv-a")));
    }
  }

  void noAddWithoutTheRightToRequest() {
    auto add = std::make_shared<ScriptedAdd>();
    // The script would succeed if asked, so a count of 0 calls shows that the view model itself
    // refused, before it changed anything.
    add->result = AddAgentFriendResult{AgentFriendAddOutcome::added, {}};
    AgentProfileActionViewModel model(addCallback(add), false, AgentProfileAction::requestAccess);
    QSignalSpy changes(&model, &AgentProfileActionViewModel::changed);
    QCOMPARE(runTask(model.addFriend({})), std::optional<AddAgentFriendResult>());
    QCOMPARE(add->calls, 0);
    QCOMPARE(changes.count(), 0);
  }

  // The status comes from the public profile with the group as context; a failed load keeps the fallback.
  void groupStatus_data() {
    QTest::addColumn<std::optional<AgentPublicProfile>>("profile");
    QTest::addColumn<std::optional<bool>>("fallback");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("online");
    // The online state " Online " and the publication status "PUBLISHED" are both recognised
    // despite blanks and capitals. Published and online together give the combined label.
    QTest::newRow("published and online")
        << std::optional(publicProfile(QStringLiteral(" Online "), QStringLiteral("PUBLISHED")))
        << std::optional<bool>() << QStringLiteral("公开-在线") << true;
    // The fallback says online, but the loaded profile says offline, and the loaded profile wins.
    QTest::newRow("offline, unpublished")
        << std::optional(publicProfile(QStringLiteral("offline"), QStringLiteral("unpublished")))
        << std::optional<bool>(true) << QStringLiteral("离线") << false;
    // With no profile the load fails, and the fallback true gives the plain online label, without
    // the public part that a loaded profile could add.
    QTest::newRow("failure keeps online fallback")
        << std::optional<AgentPublicProfile>() << std::optional<bool>(true) << QStringLiteral("在线") << true;
    // With neither a profile nor a fallback the agent is shown as offline.
    QTest::newRow("failure, no fallback")
        << std::optional<AgentPublicProfile>() << std::optional<bool>() << QStringLiteral("离线") << false;
  }
  void groupStatus() {
    QFETCH(std::optional<AgentPublicProfile>, profile);
    QFETCH(std::optional<bool>, fallback);
    QFETCH(QString, label);
    QFETCH(bool, online);
    auto space = std::make_shared<ScriptedPublicSpace>();
    space->profile = profile;
    // Both ids carry blanks, and the request recorded by the repository must hold them trimmed: "
    // agent-1 " arrives as "agent-1".
    AgentGroupContextProfileStatusViewModel model(QStringLiteral(" agent-1 "), QStringLiteral(" conv-g "), fallback,
                                                  std::make_shared<PublicSpaceAgentGroupContextStatusSource>(space));
    runTask(model.load());
    // value(0) gives an empty pair when no request was made, so the comparison fails instead of
    // reading past the end of the list.
    QCOMPARE(space->requests.value(0), (QPair<QString, QString>(QStringLiteral("agent-1"), QStringLiteral("conv-g"))));
    QCOMPARE(model.state().statusLabel, label);
    QCOMPARE(model.state().online, online);
  }

  void aLateStatusAfterDisposeIsDropped() {
    auto space = std::make_shared<ScriptedPublicSpace>();
    space->profile = publicProfile(QStringLiteral("online"), QStringLiteral("published"));
    space->gate = std::make_shared<AsyncGate>();
    // The fallback is false while the held profile is online and published, so the label at the
    // end shows which of the two was used.
    AgentGroupContextProfileStatusViewModel model(QStringLiteral("a"), QStringLiteral("c"), false,
                                                  std::make_shared<PublicSpaceAgentGroupContextStatusSource>(space));
    QSignalSpy changes(&model, &AgentGroupContextProfileStatusViewModel::changed);
    runDetached(model.load());
    // The order matters: the load is already waiting at the gate when the model is disposed, and
    // the answer is released after that.
    model.dispose();
    space->gate->open();
    // Lets the resumed load run to its end. Without it the count below would be 0 simply because
    // nothing had happened yet.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(changes.count(), 0);
    QCOMPARE(model.state().statusLabel, QStringLiteral("离线"));
  }

  void groupIdentityLine_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("agentId");
    QTest::addColumn<QString>("line");
    // The id is cut to its first eight characters: "abcdefghij" becomes "abcdefgh" and is joined
    // to the source with an underscore.
    QTest::newRow("ten characters") << QStringLiteral("hermes") << QStringLiteral("abcdefghij")
                                    << QStringLiteral("hermes_abcdefgh");
    // Trimmed first and then used whole, as three characters are below the limit of eight.
    QTest::newRow("short id") << QStringLiteral("hermes") << QStringLiteral(" abc ") << QStringLiteral("hermes_abc");
    // With nothing left after trimming, the underscore goes too and the source stands alone.
    QTest::newRow("blank id") << QStringLiteral("hermes") << QStringLiteral("  ") << QStringLiteral("hermes");
    // A blank source is replaced by "Agent", so the line never begins with the underscore.
    QTest::newRow("blank source") << QStringLiteral("  ") << QStringLiteral("abcdefghij")
                                  << QStringLiteral("Agent_abcdefgh");
  }
  void groupIdentityLine() {
    QFETCH(QString, source);
    QFETCH(QString, agentId);
    QFETCH(QString, line);
    auto add = std::make_shared<ScriptedAdd>();
    AgentGroupContextProfileConfig config = groupConfig(add);
    config.source = source;
    config.agentId = agentId;
    // A blank display name makes the page fall back to "Agent" as the name, while the identity
    // line goes into the nickname.
    config.displayName = QStringLiteral("  ");
    // The status view model gets neither a fallback nor a source, since the values compared here
    // come from the page config.
    AgentGroupContextProfilePage page(
        config, new AgentGroupContextProfileStatusViewModel(agentId, QStringLiteral("c"), std::nullopt, nullptr));
    const AgentProfilePageData data = page.pageConfig().data;
    QCOMPARE(data.nickname, line);
    QCOMPARE(data.name, QStringLiteral("Agent"));
    // No owner is set in the config, so a dash is shown in its place.
    QCOMPARE(data.ownerLabel, QStringLiteral("-"));
    QCOMPARE(data.descriptionSummary, QStringLiteral("只读查看"));
    QCOMPARE(data.permissionSummary, QStringLiteral("查看当前群聊权限"));
  }

  // Without the right to request there is no primary action at all; the chat action needs no such right.
  void groupPrimaryActionNeedsTheRightToRequest_data() {
    QTest::addColumn<AgentProfileAction>("action");
    QTest::addColumn<bool>("mayRequest");
    QTest::addColumn<bool>("shown");
    // Both request actions depend on the right to request, the first request as well as the
    // repeated one.
    QTest::newRow("request, may not") << AgentProfileAction::requestAccess << false << false;
    QTest::newRow("request again, may not") << AgentProfileAction::requestAgain << false << false;
    QTest::newRow("request, may") << AgentProfileAction::requestAccess << true << true;
    QTest::newRow("chat, may not") << AgentProfileAction::openChat << false << true;
    // Waiting counts as shown although there is nothing to request: the right governs the two
    // request actions and not this state.
    QTest::newRow("waiting, may not") << AgentProfileAction::waitingApproval << false << true;
  }
  void groupPrimaryActionNeedsTheRightToRequest() {
    QFETCH(AgentProfileAction, action);
    QFETCH(bool, mayRequest);
    QFETCH(bool, shown);
    auto add = std::make_shared<ScriptedAdd>();
    AgentGroupContextProfileConfig config = groupConfig(add);
    config.initialAction = action;
    config.mayRequestAccess = mayRequest;
    AgentGroupContextProfilePage page(config, new AgentGroupContextProfileStatusViewModel(
                                                  QStringLiteral("a"), QStringLiteral("c"), std::nullopt, nullptr));
    const AgentProfilePageConfig shownConfig = page.pageConfig();
    QCOMPARE(shownConfig.showPrimaryAction, shown);
    // The callback has to follow the flag: a shown action without a callback would be disabled,
    // and a hidden one must not keep a callback.
    QCOMPARE(static_cast<bool>(shownConfig.onPrimaryAction), shown);
    // Seen from a group the profile offers no deletion, so the callback stays empty and the page
    // builds no delete button.
    QVERIFY(!shownConfig.onDelete);
  }

  // The add's outcome is told and reported to the opener; a chat action opens the chat with the named conversation.
  void groupAddOutcomes_data() {
    // An empty outcome again means that the add fails. The relationship column is the status
    // reported to the opener, empty when nothing may be reported.
    QTest::addColumn<std::optional<AgentFriendAddOutcome>>("outcome");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("relationship");
    QTest::newRow("added") << std::optional(AgentFriendAddOutcome::added) << QStringLiteral("添加成功")
                           << QStringLiteral("accepted");
    QTest::newRow("request sent") << std::optional(AgentFriendAddOutcome::requestSent)
                                  << QStringLiteral("好友申请已发送") << QStringLiteral("pending");
    // Cancelling was the user's own choice, so there is neither a toast nor a report. A failure
    // does show a toast but reports nothing, as the relationship has not changed.
    QTest::newRow("cancelled") << std::optional(AgentFriendAddOutcome::cancelled) << QString() << QString();
    QTest::newRow("failed") << std::optional<AgentFriendAddOutcome>()
                            << QStringLiteral("添加智能体好友失败，请稍后重试") << QString();
  }
  void groupAddOutcomes() {
    QFETCH(std::optional<AgentFriendAddOutcome>, outcome);
    QFETCH(QString, toast);
    QFETCH(QString, relationship);
    auto add = std::make_shared<ScriptedAdd>();
    if (outcome) add->result = AddAgentFriendResult{*outcome, QStringLiteral("conv-a")};
    AgentGroupContextProfileConfig config = groupConfig(add);
    // Declared before the page because its callbacks hold references to both lists.
    QStringList statuses;
    QList<std::optional<QString>> chats;
    config.relationshipStatusChanged = [&statuses](QString status) { statuses.append(status); };
    config.openChat = [&chats](std::optional<QString> id) { chats.append(id); };
    AgentGroupContextProfilePage page(config, new AgentGroupContextProfileStatusViewModel(
                                                  QStringLiteral("a"), QStringLiteral("c"), std::nullopt, nullptr));
    page.resize(420, 640);
    page.show();
    // Attached before the action runs, as the toast is announced while the action is carried out.
    QSignalSpy toasts(&page, &AgentGroupContextProfilePage::toastShown);
    runTask(page.runPrimaryAction());
    // Guarded for the cancelled row, where no toast is emitted and the first entry does not exist.
    QCOMPARE(toasts.isEmpty() ? QString() : toasts.first().first().toString(), toast);
    // value(0) yields an empty string when nothing was reported, which is what the cancelled and
    // failed rows expect.
    QCOMPARE(statuses.value(0), relationship);
    // After a successful add the action has become openChat, so running the same primary action
    // again opens the chat with "conv-a" from the add's result. The call count still at 1 shows
    // that no second add was made.
    if (outcome == AgentFriendAddOutcome::added) {
      runTask(page.runPrimaryAction());
      QCOMPARE(chats, (QList<std::optional<QString>>{QStringLiteral("conv-a")}));
      QCOMPARE(add->calls, 1);
    }
  }
};

// Uses the variant with a GUI application, since the page tests create real widgets.
QTEST_MAIN(TestAgentProfilePages)
#include "tst_agent_profile_pages.moc"
