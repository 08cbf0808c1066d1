/*
 * Tests how a tool approval is read, judged open or closed, updated by task events and answered.
 * An approval map in the message metadata is read into a snapshot, whose status, ids and options
 * decide whether it can be answered. Task updates are folded into that same map, each call taking
 * the earlier metadata and giving a new map or none. The map holds two statuses, the approval's
 * own and the task's, and several cases turn on keeping them apart.
 */
#include <QtTest>

#include "agent_task_fixtures.h"
#include "features/chat/domain/agent_interaction/tool_approval_answer_command.h"
#include "features/chat/domain/agent_interaction/tool_approval_metadata.h"
#include "features/chat/domain/agent_interaction/tool_approval_snapshot.h"
#include "features/chat/model/commands/chat_command_envelope.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

ToolApprovalSnapshot snapshotOf(QByteArrayView approval) {
  return ToolApprovalSnapshot::fromJson(parseJsonText(approval).toObject());
}

// Of the four option entries one survives: 拒绝 has no decision, 7 is not an object and the last
// label is blank. That single option is enough to make the approval answerable.
const char* const kAnswerable =
    R"({"task_id":"t1","conversation_id":"c1","approval_request_id":"r1",)"
    R"("options":[{"label":"允许","decision":"approve"},{"label":"拒绝"},7,{"label":" ","decision":"deny"}]})";

}  // namespace

class ToolApprovalsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void readingTheApprovalMap() {
    const ToolApprovalSnapshot snapshot = snapshotOf(kAnswerable);
    QCOMPARE(snapshot.toolApprovalStatus, u"pending"_s);
    QCOMPARE(snapshot.options, (QList<ToolApprovalOption>{{u"允许"_s, u"approve"_s, QString()}}));
    QVERIFY(snapshot.canAnswer());

    QCOMPARE(ToolApprovalSnapshot::fromMetadata(std::nullopt), std::nullopt);
    QCOMPARE(ToolApprovalSnapshot::fromMetadata(jsonObjectOrNone(R"({"tool_approval":[1]})")), std::nullopt);
    // With no tool_approval_status in the map, the snapshot falls back to status. Reading is
    // lenient about types: the number 5 becomes the text "5", null becomes empty text, and the
    // task id is trimmed.
    const auto fromMetadata = ToolApprovalSnapshot::fromMetadata(
        jsonObjectOrNone(R"({"tool_approval":{"task_id":" t1 ","title":5,"status":"processing","risk_level":null}})"));
    QVERIFY(fromMetadata);
    QCOMPARE(fromMetadata->taskId, u"t1"_s);
    QCOMPARE(fromMetadata->title, u"5"_s);
    QCOMPARE(fromMetadata->riskLevel, QString());
    QCOMPARE(fromMetadata->toolApprovalStatus, u"processing"_s);
    QVERIFY(!fromMetadata->canAnswer());  // no ids, no options
  }

  void whoCanAnswer_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("resolved");
    QTest::addColumn<bool>("expired");
    QTest::addColumn<bool>("canAnswer");
    // pending and processing are the open statuses in this table. A finished task closes the
    // approval without making it resolved or expired, so those two flags alone do not tell whether
    // it is closed.
    QTest::newRow("pending") << u"pending"_s << false << false << true;
    QTest::newRow("approved") << u"approved"_s << true << false << false;
    QTest::newRow("denied") << u"denied"_s << true << false << false;
    QTest::newRow("resolved") << u"resolved"_s << true << false << false;
    QTest::newRow("expired") << u"expired"_s << false << true << false;
    QTest::newRow("task completed") << u"completed"_s << false << false << false;
    QTest::newRow("task failed") << u"failed"_s << false << false << false;
    QTest::newRow("task processing") << u"processing"_s << false << false << true;
  }

  void whoCanAnswer() {
    QFETCH(QString, status);
    QFETCH(bool, resolved);
    QFETCH(bool, expired);
    QFETCH(bool, canAnswer);
    // Starts from an approval with its ids and an option, so the status is the one thing that
    // varies. Clearing the request id afterwards must block the answer even for pending.
    ToolApprovalSnapshot snapshot = snapshotOf(kAnswerable);
    snapshot.toolApprovalStatus = status;
    QCOMPARE(snapshot.isResolved(), resolved);
    QCOMPARE(snapshot.isExpired(), expired);
    QCOMPARE(snapshot.canAnswer(), canAnswer);
    snapshot.approvalRequestId.clear();
    QVERIFY(!snapshot.canAnswer());
  }

  void jsonForm() {
    ToolApprovalSnapshot snapshot = snapshotOf(kAnswerable);
    // Empty fields are left out of the JSON. The key lists are compared as well because object
    // equality ignores key order.
    QCOMPARE(snapshot.toJson().keys(), (QStringList{u"task_id"_s, u"conversation_id"_s, u"approval_request_id"_s,
                                                    u"tool_approval_status"_s, u"options"_s}));
    snapshot.title = u"运行命令"_s;
    snapshot.expiresAt = u"2026-01-05T08:40:00Z"_s;
    snapshot.options.first().description = u"仅此一次"_s;
    const JsonObject json = snapshot.toJson();
    // title lands before the status and expires_at after the options, so the writer fixes the
    // order, not the sequence of assignments.
    QCOMPARE(json.keys(), (QStringList{u"task_id"_s, u"conversation_id"_s, u"approval_request_id"_s, u"title"_s,
                                       u"tool_approval_status"_s, u"options"_s, u"expires_at"_s}));
    // Also covers the option's description, which the key list above cannot show.
    QCOMPARE(ToolApprovalSnapshot::fromJson(json), snapshot);
  }

  void writingTheApprovalMap() {
    const AgentTaskUpdatedEventData requested =
        taskUpdate(R"({"type":" tool_approval_requested ","approval_request_id":" r1 ","title":"运行命令","body":" ",)"
                   R"("options":[{"label":"允许","decision":"approve","extra":1}]})");
    // The type sets the approval's own status to pending, while the status argument goes into
    // status. Text is trimmed and the blank body is dropped, yet the options are stored as sent,
    // including the key extra.
    const std::optional<JsonObject> first = toolApprovalMetadata(&requested, std::nullopt, u"processing"_s, u"t1"_s);
    QVERIFY(first);
    QCOMPARE(JsonValue(*first),
             parseJsonText(R"({"task_id":"t1","conversation_id":"c1","approval_request_id":"r1","title":"运行命令",)"
                           R"("options":[{"label":"允许","decision":"approve","extra":1}],)"
                           R"("tool_approval_status":"pending","status":"processing"})"));

    // A lifecycle update rewrites "status" and keeps the approval's own status.
    const JsonObject metadata{{u"tool_approval"_s, *first}};
    // An ordinary update can still change the title; the options, absent from it, come from the
    // earlier map.
    const AgentTaskUpdatedEventData lifecycle = taskUpdate(R"({"status":"processing","title":"新标题"})");
    const std::optional<JsonObject> running = toolApprovalMetadata(&lifecycle, metadata, u" processing "_s, u"t1"_s);
    QCOMPARE(running->value(QLatin1StringView("tool_approval_status")), JsonValue(u"pending"_s));
    QCOMPARE(running->value(QLatin1StringView("title")), JsonValue(u"新标题"_s));
    QCOMPARE(running->value(QLatin1StringView("options")), first->value(QLatin1StringView("options")));

    // Completion ends an approval that is still open.
    const std::optional<JsonObject> completed = toolApprovalMetadata(nullptr, metadata, u"completed"_s, u"t1"_s);
    QCOMPARE(completed->value(QLatin1StringView("tool_approval_status")), JsonValue(u"completed"_s));
    QVERIFY(!ToolApprovalSnapshot::fromJson(*completed).canAnswer());

    // The server's resolution writes its own status, which a completion of the same event does not replace.
    const AgentTaskUpdatedEventData resolved = taskUpdate(
        R"({"type":"tool_approval_resolved","tool_approval_status":"approved","selected_decision":"approve"})");
    const std::optional<JsonObject> approved = toolApprovalMetadata(&resolved, metadata, u"completed"_s, u"t1"_s);
    QCOMPARE(approved->value(QLatin1StringView("tool_approval_status")), JsonValue(u"approved"_s));
    QCOMPARE(approved->value(QLatin1StringView("selected_decision")), JsonValue(u"approve"_s));

    const AgentTaskUpdatedEventData expired = taskUpdate(R"({"type":"tool_approval_expired"})");
    QCOMPARE(
        toolApprovalMetadata(&expired, metadata, QString(), u"t1"_s)->value(QLatin1StringView("tool_approval_status")),
        JsonValue(u"expired"_s));
  }

  void noApprovalNoMap() {
    const AgentTaskUpdatedEventData lifecycle = taskUpdate(R"({"status":"completed"})");
    // An empty earlier map counts as no approval, and an update of another kind does not create
    // one.
    QCOMPARE(toolApprovalMetadata(&lifecycle, jsonObjectOrNone(R"({"tool_approval":{}})"), u"completed"_s, u"t1"_s),
             std::nullopt);
    QCOMPARE(toolApprovalMetadata(nullptr, std::nullopt, u"processing"_s, u"t1"_s), std::nullopt);
    // An expiry with no map yet starts one without options.
    const AgentTaskUpdatedEventData expired = taskUpdate(R"({"type":"tool_approval_expired"})");
    const std::optional<JsonObject> started = toolApprovalMetadata(&expired, std::nullopt, QString(), u"t1"_s);
    QCOMPARE(started->value(QLatin1StringView("options")), JsonValue(JsonArray()));
    // A blank status argument is not written.
    QVERIFY(!started->contains(QLatin1StringView("status")));
  }

  void answerCommand() {
    // The five arguments are all strings, so swapped ones would still compile. Distinct values let
    // the comparison catch a mix-up: the order is request, conversation, decision, task, action,
    // which differs from the order in the JSON.
    const ChatCommandEnvelope command =
        agentToolApprovalAnswerCommand(u"r1"_s, u"c1"_s, u"approve"_s, u"t1"_s, u"action-1"_s);
    QVERIFY(command.isSealed());
    QCOMPARE(JsonValue(command.toJson()),
             parseJsonText(R"({"command":"agent_tool_approval.answer","data":{"conversation_id":"c1","task_id":"t1",)"
                           R"("approval_request_id":"r1","client_action_id":"action-1","decision":"approve"}})"));
  }
};

QTEST_GUILESS_MAIN(ToolApprovalsTest)
#include "tst_tool_approvals.moc"
