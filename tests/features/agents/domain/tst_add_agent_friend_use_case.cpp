/*
 * Checks the two-step way of adding an agent as a friend. A direct add comes first; if it fails in
 * a way the gateway calls approval-required, the caller is asked for a note and a friend request
 * is sent instead. Two fakes stand in for the gateways and record what reaches them, and Fixture
 * wires them to the use case. The outcome is either a result or an exception, so the tests check
 * which one arrives and that no request was sent where none should be.
 */
#include <QtTest>

#include "core/errors/argument_error.h"
#include "features/agents/domain/agent_access_note.h"
#include "features/agents/domain/use_cases/add_agent_friend_use_case.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The public space's error as the gateway raises it.
struct PublicSpaceFailure : std::exception {
  explicit PublicSpaceFailure(int code) : code(code) {}
  int code;
};

// The use case is never handed this number: it passes the failure to requiresApproval, and only
// the fake's side knows what the code means.
constexpr int kApprovalRequired = 2041;

class FakePublicSpace final : public AgentDirectAddGateway {
 public:
  QCoro::Task<AgentDirectAddAnswer> addAgent(QString agentId) override {
    // Recorded before the failure is raised, so a failed attempt is still visible to the test.
    added.append(agentId);
    // Thrown inside a coroutine, so the exception is stored in the task and comes out where the
    // task is awaited, not where addAgent is called.
    if (failureCode) throw PublicSpaceFailure(*failureCode);
    co_return answer;
  }
  // An exception_ptr can only be examined by throwing it again. Any type not known here counts as
  // "no approval needed", so it is left to the caller as a plain failure.
  bool requiresApproval(std::exception_ptr failure) const override {
    try {
      std::rethrow_exception(failure);
    } catch (const PublicSpaceFailure& error) {
      return error.code == kApprovalRequired;
    } catch (...) {
      return false;
    }
  }

  AgentDirectAddAnswer answer;
  // Unset lets the direct add succeed with the answer above.
  std::optional<int> failureCode;
  QStringList added;
};

class FakeAgents final : public AgentFriendRequestGateway {
 public:
  QCoro::Task<void> requestAgentFriend(QString agentId, QString note) override {
    // Checked before the request is recorded, so a refused request leaves no entry in the list.
    if (fail) throw std::runtime_error("request refused");
    requests.append({agentId, note});
    // Needed even with nothing to return: without it the function would not be a coroutine, and
    // the throw above would escape from the call itself.
    co_return;
  }

  bool fail = false;
  QList<QPair<QString, QString>> requests;
};

// Takes the note by value so that the coroutine owns its copy. A coroutine lambda would read its
// captures from the lambda object, which may be gone by the time it resumes.
QCoro::Task<std::optional<QString>> giveNote(std::optional<QString> note) { co_return note; }

struct Fixture {
  std::shared_ptr<FakePublicSpace> publicSpace = std::make_shared<FakePublicSpace>();
  std::shared_ptr<FakeAgents> agents = std::make_shared<FakeAgents>();
  // Built from the two fakes, so it must be declared after them. Sharing the pointers lets a test
  // set up answers and failures after construction.
  AddAgentFriendUseCase useCase{publicSpace, agents};

  // The two levels of optional mean different things: an unset outer one passes no note request at
  // all, while a set outer one with nothing inside is a request that was answered without a note.
  AddAgentFriendResult run(std::optional<std::optional<QString>> note) {
    AddAgentFriendUseCase::AccessNoteRequest request;
    if (note) request = [value = *note] { return giveNote(value); };
    // The id is padded here so that every test also checks that the gateways receive it as
    // "agent-1".
    return runTask(useCase.execute(u" agent-1 "_s, request));
  }
};

}  // namespace

class AddAgentFriendUseCaseTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void directAddNamesTheConversation_data() {
    QTest::addColumn<QString>("conversationId");
    QTest::addColumn<QString>("actionId");
    QTest::addColumn<QString>("expected");
    QTest::newRow("answer's own id, kept as sent") << u" conv-1"_s << u"conv-2"_s << u" conv-1"_s;
    QTest::newRow("blank id, the action's") << u"  "_s << u"conv-2"_s << u"conv-2"_s;
    QTest::newRow("neither") << QString() << QString() << QString();
  }
  void directAddNamesTheConversation() {
    QFETCH(QString, conversationId);
    QFETCH(QString, actionId);
    QFETCH(QString, expected);
    Fixture fixture;
    // The columns hold plain strings, so an empty one stands for an absent value, both for the
    // action's id here and for the expected conversation below.
    fixture.publicSpace->answer = {conversationId, actionId.isEmpty() ? std::nullopt : std::optional(actionId)};
    const AddAgentFriendResult result = fixture.run(std::nullopt);
    QCOMPARE(int(result.outcome), int(AgentFriendAddOutcome::added));
    QCOMPARE(result.chatConversationId, expected.isEmpty() ? std::nullopt : std::optional(expected));
    QCOMPARE(fixture.publicSpace->added, QStringList{u"agent-1"_s});
    QVERIFY(fixture.agents->requests.isEmpty());
  }

  // Approval required: the note decides; 20 characters (UTF-16 units) are the most a note may hold.
  void approvalRequiredAsksForANote_data() {
    QTest::addColumn<bool>("hasNote");
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("sent");
    QTest::newRow("no note") << false << QString() << int(AgentFriendAddOutcome::cancelled) << QString();
    QTest::newRow("empty note") << true << QString() << int(AgentFriendAddOutcome::requestSent) << QString();
    // 2 spaces, 20 characters and 1 space make 23 units, yet the note is accepted: the limit
    // applies after trimming.
    QTest::newRow("twenty characters, trimmed") << true << (u"  "_s + QString(20, u'聊') + u" "_s)
                                                << int(AgentFriendAddOutcome::requestSent) << QString(20, u'聊');
  }
  void approvalRequiredAsksForANote() {
    QFETCH(bool, hasNote);
    QFETCH(QString, note);
    QFETCH(int, outcome);
    QFETCH(QString, sent);
    Fixture fixture;
    fixture.publicSpace->failureCode = kApprovalRequired;
    // The conditional yields the inner optional, so the outer one is set in both cases. Without a
    // note the outcome is therefore cancelled, not the failure that comes when no note request was
    // passed.
    const AddAgentFriendResult result = fixture.run(hasNote ? std::optional(note) : std::nullopt);
    QCOMPARE(int(result.outcome), outcome);
    QVERIFY(!result.chatConversationId);
    if (result.outcome == AgentFriendAddOutcome::cancelled) {
      QVERIFY(fixture.agents->requests.isEmpty());
    } else {
      QCOMPARE(fixture.agents->requests, (QList<QPair<QString, QString>>{{u"agent-1"_s, sent}}));
    }
  }

  void overlongNoteFailsBeforeSending() {
    Fixture fixture;
    fixture.publicSpace->failureCode = kApprovalRequired;
    try {
      // One character over the limit. The add has failed and the note has been asked for by now,
      // but the request must not go out.
      fixture.run(std::optional(QString(21, u'聊')));
      QFAIL("the note was accepted");
    } catch (const ArgumentError& error) {
      QCOMPARE(error.message(), u"申请说明最多 20 字"_s);
    }
    QVERIFY(fixture.agents->requests.isEmpty());
    // Characters outside the basic plane count as two units, as the note field counts them.
    QVERIFY_THROWS_EXCEPTION(ArgumentError, AgentAccessNote::normalize(QString(10, u'聊') + u"😀😀😀😀😀😀"_s));
  }

  // Failures other than approval-required, and approval-required without a note request, pass unchanged.
  void otherFailuresPassUnchanged() {
    Fixture notFound;
    notFound.publicSpace->failureCode = 4004;
    try {
      // A note is on offer, but 4004 is not the approval code, so it must not turn into a request.
      notFound.run(std::optional(std::optional(u"你好"_s)));
      QFAIL("no failure");
    } catch (const PublicSpaceFailure& error) {
      QCOMPARE(error.code, 4004);
    }
    QVERIFY(notFound.agents->requests.isEmpty());

    Fixture withoutNoteRequest;
    withoutNoteRequest.publicSpace->failureCode = kApprovalRequired;
    try {
      withoutNoteRequest.run(std::nullopt);
      QFAIL("no failure");
    } catch (const PublicSpaceFailure& error) {
      QCOMPARE(error.code, kApprovalRequired);
    }

    Fixture refused;
    refused.publicSpace->failureCode = kApprovalRequired;
    refused.agents->fail = true;
    // The failure of the second step reaches the caller, not the approval failure that led to it.
    // The check can tell them apart because PublicSpaceFailure is not a runtime_error.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, refused.run(std::optional(std::optional(u"你好"_s))));
  }
};

QTEST_GUILESS_MAIN(AddAgentFriendUseCaseTest)
#include "tst_add_agent_friend_use_case.moc"
