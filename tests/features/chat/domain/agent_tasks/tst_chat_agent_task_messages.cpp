/*
 * Tests the functions that turn agent task events and reply deltas into chat messages. A
 * placeholder message tied to the task id is passed into a builder and a changed message comes
 * back, so a run of events is a chain of calls whose order matters. Routing decides what sort of
 * update an event is, other functions pick the status and how soon to persist, and finishing turns
 * the placeholder into a sent message or into nothing. Tool approvals get process event messages
 * of their own beside the placeholder. Event times are passed in as arguments, which keeps results
 * repeatable.
 */
#include <QtTest>

#include "agent_task_fixtures.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_metadata.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_placeholder_builder.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_update_route.h"
#include "features/chat/domain/agent_tasks/tool_call_trace_snapshot.h"
#include "features/chat/domain/messages/chat_json_clone.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

// The data tables store these enums in QVariant cells. The macros specialise a Qt template, so
// they must stay at global scope, outside the unnamed namespace, with full names.
Q_DECLARE_METATYPE(tovan::ChatAgentTaskUpdateRoute)
Q_DECLARE_METATYPE(tovan::ChatAgentTaskPersistence)
Q_DECLARE_METATYPE(tovan::ChatAgentTaskPhase)

namespace {

JsonObject agentOf(const DmMessage& message) {
  return message.metadata()->value(QLatin1StringView("agent")).toObject();
}

const char* const kProcessing = R"({"agent":{"task_id":"t1","task_status":"processing"}})";

}  // namespace

class ChatAgentTaskMessagesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void clientIds_data() {
    QTest::addColumn<QString>("requestId");
    QTest::addColumn<QString>("clientId");
    // The ends are trimmed, then a run of unsafe characters becomes one hyphen: " a :/ b " gives
    // a-b. Hyphens already in the id are not merged, so A_z-9--x stays as it is. Characters
    // outside ASCII are unsafe too, so the two in 审批1 shrink to one hyphen. A blank id becomes
    // unknown.
    QTest::newRow("blank and slash") << u"a b/c"_s << u"agent-event:t1:tool-approval:a-b-c"_s;
    QTest::newRow("run of unsafe characters") << u" a :/ b "_s << u"agent-event:t1:tool-approval:a-b"_s;
    QTest::newRow("safe characters kept") << u"A_z-9--x"_s << u"agent-event:t1:tool-approval:A_z-9--x"_s;
    QTest::newRow("not ASCII") << u"审批1"_s << u"agent-event:t1:tool-approval:-1"_s;
    QTest::newRow("blank") << u"  "_s << u"agent-event:t1:tool-approval:unknown"_s;
  }

  void clientIds() {
    QFETCH(QString, requestId);
    QFETCH(QString, clientId);
    QCOMPARE(agentToolApprovalEventClientMessageId(u" t1 "_s, requestId), clientId);
    QCOMPARE(agentTaskPlaceholderClientMessageId(u" t1 "_s), u"agent-task:t1"_s);
  }

  void answerContent_data() {
    QTest::addColumn<QString>("accumulated");
    QTest::addColumn<QString>("delta");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("content");
    // Accumulated text, when not blank, replaces what is there and is trimmed. Otherwise the delta
    // is appended as it came, because its leading space separates words: "Hello" plus " world"
    // must not become "Helloworld".
    QTest::newRow("accumulated trimmed") << u"  Hello  "_s << u" x"_s << u"old"_s << u"Hello"_s;
    QTest::newRow("delta appended untrimmed") << u"  "_s << u" world"_s << u"Hello"_s << u"Hello world"_s;
    QTest::newRow("empty delta keeps") << QString() << QString() << u"Hello"_s << u"Hello"_s;
    QTest::newRow("no placeholder") << QString() << u" Hi"_s << QString() << u" Hi"_s;
    QTest::newRow("empty existing") << QString() << u" Hi"_s << u""_s << u" Hi"_s;
    QTest::newRow("nothing") << QString() << QString() << QString() << QString();
  }

  void answerContent() {
    QFETCH(QString, accumulated);
    QFETCH(QString, delta);
    QFETCH(QString, existing);
    QFETCH(QString, content);
    // A QString column cannot hold a missing value, so a null string stands for one. The test is
    // isNull and not isEmpty, so that an empty text can still reach the function as a present
    // value.
    auto orNone = [](const QString& text) { return text.isNull() ? std::nullopt : std::optional(text); };
    QCOMPARE(nextAgentAnswerContent(orNone(accumulated), orNone(delta), orNone(existing)), content);
  }

  void agentMapKeepsItsKeyOrder() {
    const AgentTaskUpdatedEventData update =
        taskUpdate(R"({"origin":" web ","connection_id":"conn-payload","result_message_id":" ","last_error_code":"E1",)"
                   R"("cancel_status":"requested","source_message_id":"m1","client_action_id":"a1",)"
                   R"("agent":{"id":"agent-1","connection_id":"conn-agent","display_name":"助手","avatar_url":""}})");
    // Several merge rules meet here. task_id x is overwritten by t1, the blank result_message_id
    // leaves m9 in place, the empty avatar_url adds no key, and conn-agent from the agent object
    // wins over conn-payload. remark is not in the event and survives.
    const JsonObject metadata = agentTaskMetadata(
        jsonObjectOrNone(R"({"mentions":[],"agent":{"last_active_at":"old","task_id":"x","result_message_id":"m9",)"
                         R"("remark":"kept"}})"),
        {.status = u" processing "_s,
         .taskId = u"t1"_s,
         .origin = update.origin,
         .connectionId = update.connectionId,
         .resultMessageId = update.resultMessageId,
         .lastErrorCode = update.lastErrorCode,
         .event = &update,
         .eventAgent = update.agent,
         .lastActiveAt = Instant::parse(u"2026-01-05T16:30:00+08:00"_s),
         .playbackLiveRevision = agentPhaseLiveRevision(ChatAgentTaskPhase::processing, atSecond(0))});
    QCOMPARE(metadata.keys(), (QStringList{u"mentions"_s, u"agent"_s}));
    const JsonObject agent = metadata.value(QLatin1StringView("agent")).toObject();
    // Keys that were already there keep their place even when rewritten. New ones follow, and
    // those that the event's agent object alone supplies come last. The values are compared
    // separately below, since object equality ignores key order.
    QCOMPARE(agent.keys(), (QStringList{u"last_active_at"_s, u"task_id"_s, u"result_message_id"_s, u"remark"_s,
                                        u"task_status"_s, u"origin"_s, u"connection_id"_s, u"last_error_code"_s,
                                        u"cancel_status"_s, u"source_message_id"_s, u"client_action_id"_s,
                                        u"task_live_revision"_s, u"id"_s, u"display_name"_s}));
    // last_active_at is normalised to UTC with milliseconds: 16:30 at +08:00 becomes 08:30Z.
    QCOMPARE(JsonValue(agent),
             parseJsonText(R"({"last_active_at":"2026-01-05T08:30:00.000Z","task_id":"t1","result_message_id":"m9",)"
                           R"("remark":"kept","task_status":"processing","origin":"web","connection_id":"conn-agent",)"
                           R"("last_error_code":"E1","cancel_status":"requested","source_message_id":"m1",)"
                           R"("client_action_id":"a1","task_live_revision":"processing|2026-01-05T08:30:00.000Z",)"
                           R"("id":"agent-1","display_name":"助手"})"));
    QVERIFY(!metadata.contains(QLatin1StringView("guided_question")));
    QVERIFY(!metadata.contains(QLatin1StringView("tool_approval")));
  }

  void answerDeltaGrowsThePlaceholder() {
    const Instant now = atSecond(100);
    // With no placeholder and no text there is nothing to show, so no message is created.
    QCOMPARE(buildAgentAnswerPlaceholder(replyDelta(R"({"delta_text":""})"), std::nullopt, atSecond(5), now),
             std::nullopt);

    // Two times go in: second 5 becomes last_active_at, and second 100, now, becomes the creation
    // time. Sequence 12 gives the live revision answer|12, the ids are trimmed, and the
    // accumulated text becomes the content.
    const std::optional<DmMessage> first = buildAgentAnswerPlaceholder(
        replyDelta(R"({"conversation_id":" c1 ","task_id":" t1 ","accumulated_text":"  Hello  ","sequence":12})"),
        std::nullopt, atSecond(5), now);
    QVERIFY(first);
    QCOMPARE(first->clientMessageId(), u"agent-task:t1"_s);
    QCOMPARE(first->conversationId(), u"c1"_s);
    QCOMPARE(first->senderType(), u"agent"_s);
    QCOMPARE(first->status(), u"sending"_s);
    QCOMPARE(first->content(), u"Hello"_s);
    QCOMPARE(first->agentReplyType(), u"text"_s);
    QCOMPARE(first->createdAt(), now);
    QCOMPARE(first->avatarUrl(), QString());
    QCOMPARE(agentOf(*first),
             parseJsonText(R"({"task_id":"t1","task_status":"processing",)"
                           R"("last_active_at":"2026-01-05T08:30:05.000Z","task_live_revision":"answer|12"})")
                 .toObject());

    // The first result is fed back as the placeholder. The creation time stays at second 100
    // although now is 200, while the content and the revision move on.
    const std::optional<DmMessage> second = buildAgentAnswerPlaceholder(
        replyDelta(R"({"delta_text":" world","sequence":13})"), first, atSecond(6), atSecond(200));
    QCOMPARE(second->content(), u"Hello world"_s);
    QCOMPARE(second->createdAt(), now);
    QCOMPARE(agentOf(*second).value(QLatin1StringView("task_live_revision")), JsonValue(u"answer|13"_s));

    // An empty delta on an existing placeholder refreshes its activity only.
    const std::optional<DmMessage> touched =
        buildAgentAnswerPlaceholder(replyDelta(R"({"sequence":14})"), second, atSecond(7), atSecond(300));
    QCOMPARE(touched->content(), u"Hello world"_s);
    QCOMPARE(agentOf(*touched).value(QLatin1StringView("last_active_at")), JsonValue(u"2026-01-05T08:30:07.000Z"_s));
  }

  // A task update fills the sender's identity from the event, clears conversationSeq and
  // failedReasonCode, and keeps the content, reply type and creation time. The display name is
  // blank beforehand, so the event's name can be seen to take over. The delta that follows has no
  // identity to give and keeps the one already filled in.
  void deltasKeepTheIdentityUpdatesFillIt() {
    DmMessage::Fields fields = agentPlaceholder(kProcessing, u"hi"_s).fields();
    fields.messageId = std::nullopt;
    fields.displayName = u"  "_s;
    fields.conversationSeq = 4;
    fields.failedReasonCode = u"E"_s;
    fields.agentReplyType = u"markdown"_s;
    const DmMessage placeholder(fields);
    const AgentTaskUpdatedEventData update = taskUpdate(
        R"({"status":"processing","user_id":"u-agent","agent":{"display_name":"助手","avatar_url":"cdn.example/x.png"}})");
    const DmMessage updated =
        buildAgentTaskPlaceholder(update, placeholder, atSecond(9), u"processing"_s, u"processing|x"_s);
    QCOMPARE(updated.senderUserId(), u"u-agent"_s);
    QCOMPARE(updated.displayName(), u"助手"_s);
    QCOMPARE(updated.avatarUrl(), u"cdn.example/x.png"_s);
    QCOMPARE(updated.content(), u"hi"_s);
    QCOMPARE(updated.agentReplyType(), u"markdown"_s);
    QCOMPARE(updated.createdAt(), atSecond(0));
    QCOMPARE(updated.conversationSeq(), std::nullopt);
    QCOMPARE(updated.failedReasonCode(), std::nullopt);

    const std::optional<DmMessage> delta =
        buildAgentAnswerPlaceholder(replyDelta(R"({"delta_text":"!"})"), updated, atSecond(10), atSecond(10));
    QCOMPARE(delta->displayName(), u"助手"_s);
    // A delta sets the reply type to text, whereas the update before it kept markdown.
    QCOMPARE(delta->agentReplyType(), u"text"_s);

    // Without a placeholder the event time, second 3, becomes the creation time. The display name
    // stays unset, not empty, as the given JSON names no agent.
    const DmMessage created =
        buildAgentTaskPlaceholder(taskUpdate(R"({"status":"waiting"})"), std::nullopt, atSecond(3), u"waiting"_s);
    QCOMPARE(created.content(), QString());
    QCOMPARE(created.createdAt(), atSecond(3));
    QCOMPARE(created.avatarUrl(), QString());
    QCOMPARE(created.displayName(), std::nullopt);
  }

  void toolDeltaFoldsIntoTraces() {
    // Trace ids combine item_id and phase, so the input and output of call_1 become two traces and
    // the second does not overwrite the first. This result must go in as the next placeholder, or
    // the input trace would be lost.
    const DmMessage input = buildAgentToolPlaceholder(
        replyDelta(
            R"({"stream_phase":"tool","sequence":1,"tool_call":{"item_id":"call_1","phase":"input","name":"Bash"}})"),
        std::nullopt, atSecond(1));
    QCOMPARE(input.content(), QString());
    QCOMPARE(input.createdAt(), atSecond(1));
    const DmMessage output = buildAgentToolPlaceholder(
        replyDelta(
            R"({"stream_phase":"tool","sequence":2,"tool_call":{"item_id":"call_1","phase":"output","exit_code":2}})"),
        input, atSecond(2));
    const ToolCallTraceSnapshot traces = ToolCallTraceSnapshot::fromMetadata(output.metadata());
    QCOMPARE(traces.traces.size(), 2);
    QCOMPARE(traces.traces.at(0).id, u"call_1:input"_s);
    QCOMPARE(traces.traces.at(1).id, u"call_1:output"_s);
    // The delta has no status of its own; exit code 2 is what marks the call failed.
    QCOMPARE(traces.traces.at(1).status, ToolCallStatus::failed);
    QCOMPARE(agentOf(output).value(QLatin1StringView("task_status")), JsonValue(u"processing"_s));
    // Tool deltas set no live revision although they carry a sequence, unlike the answer deltas
    // above.
    QVERIFY(!agentOf(output).contains(QLatin1StringView("task_live_revision")));
  }

  void finishingThePlaceholder() {
    const AgentTaskUpdatedEventData failed = taskUpdate(R"({"status":"failed","last_error_code":"AGENT_TIMEOUT"})");
    // A failed task with no content still leaves a visible message: a fixed fallback text is used,
    // and the error code goes into both the message and its agent metadata. The message status
    // becomes sent even though the task failed.
    const std::optional<DmMessage> failedBlank =
        finishedAgentTaskPlaceholder(agentPlaceholder(kProcessing), failed, true, u"failed"_s, u"AGENT_TIMEOUT"_s);
    QCOMPARE(failedBlank->status(), u"sent"_s);
    QCOMPARE(failedBlank->content(), u"任务失败"_s);
    QCOMPARE(failedBlank->failedReasonCode(), u"AGENT_TIMEOUT"_s);
    QCOMPARE(agentOf(*failedBlank).value(QLatin1StringView("task_status")), JsonValue(u"failed"_s));
    QCOMPARE(agentOf(*failedBlank).value(QLatin1StringView("last_error_code")), JsonValue(u"AGENT_TIMEOUT"_s));

    const AgentTaskUpdatedEventData completed = taskUpdate(R"({"status":"completed"})");
    // A completed task with blank content yields no message, and whitespace counts as blank.
    QCOMPARE(finishedAgentTaskPlaceholder(agentPlaceholder(kProcessing, u"  "_s), completed, false, u"completed"_s,
                                          std::nullopt),
             std::nullopt);
    DmMessage::Fields withCode = agentPlaceholder(kProcessing, u"答案"_s).fields();
    withCode.failedReasonCode = u"OLD"_s;
    const std::optional<DmMessage> done =
        finishedAgentTaskPlaceholder(DmMessage(withCode), completed, false, u"completed"_s, std::nullopt);
    QCOMPARE(done->content(), u"答案"_s);
    QCOMPARE(done->status(), u"sent"_s);
    QCOMPARE(done->failedReasonCode(), std::nullopt);

    const QList<DmMessage> messages{chatMessage({.clientMessageId = u"u1"_s}), agentPlaceholder(kProcessing),
                                    chatMessage({.messageId = u"m9"_s, .clientMessageId = u"other"_s})};
    // The placeholder is removed, and so is a message that has the same message id. Without an id
    // the three messages drop to two; with m9 the third one matches as well and one remains.
    QCOMPARE(withoutAgentTaskPlaceholder(messages, agentPlaceholder(kProcessing)).size(), 2);
    QCOMPARE(withoutAgentTaskPlaceholder(messages, agentPlaceholder(kProcessing, {}, u"sending"_s, u"m9"_s)).size(), 1);
  }

  void toolApprovalProcessEvents() {
    const AgentTaskUpdatedEventData request =
        taskUpdate(R"({"type":"tool_approval_requested","approval_request_id":"a b/c","agent":{"display_name":"助手"},)"
                   R"("options":[{"label":"允许","decision":"approve"}]})");
    QCOMPARE(buildToolApprovalProcessEventMessage(taskUpdate(R"({"type":"tool_approval_requested"})"), std::nullopt,
                                                  atSecond(1), u"processing"_s),
             std::nullopt);
    const std::optional<DmMessage> first =
        buildToolApprovalProcessEventMessage(request, std::nullopt, atSecond(1), u"processing"_s);
    QCOMPARE(first->clientMessageId(), u"agent-event:t1:tool-approval:a-b-c"_s);
    QCOMPARE(first->status(), u"sending"_s);
    QCOMPARE(first->displayName(), u"助手"_s);
    QCOMPARE(first->metadata()->keys(), (QStringList{u"agent_event"_s, u"agent"_s, u"tool_approval"_s}));
    QCOMPARE(first->metadata()->value(QLatin1StringView("agent_event")),
             parseJsonText(R"({"task_id":"t1","kind":"tool_approval","occurred_at":"2026-01-05T08:30:01.000Z"})"));

    // The same request again keeps the first occurrence time and the creation time.
    const std::optional<DmMessage> again =
        buildToolApprovalProcessEventMessage(request, first, atSecond(50), u"failed"_s);
    QCOMPARE(again->metadata()->value(QLatin1StringView("agent_event")),
             first->metadata()->value(QLatin1StringView("agent_event")));
    QCOMPARE(again->createdAt(), atSecond(1));
    // The task status passed in decides the message status: processing leaves it sending, failed
    // makes it sent.
    QCOMPARE(again->status(), u"sent"_s);
    // The placeholder finders never take a process event.
    QCOMPARE(findAgentTaskMessage({*again}, u"t1"_s), std::nullopt);
    QCOMPARE(findAgentProcessEventMessages({agentPlaceholder(kProcessing), *again}, u" t1"_s),
             (QList<DmMessage>{*again}));

    // An approved request leaves the message sending while the task goes on, but the expired one
    // below is marked sent even though the status passed in is processing.
    const DmMessage resolved = resolvedToolApprovalProcessEventMessage(
        *first, taskUpdate(R"({"type":"tool_approval_resolved","tool_approval_status":"approved"})"), u"processing"_s);
    QCOMPARE(resolved.status(), u"sending"_s);
    QCOMPARE(resolved.metadata()
                 ->value(QLatin1StringView("tool_approval"))
                 .toObject()
                 .value(QLatin1StringView("tool_approval_status")),
             JsonValue(u"approved"_s));
    const DmMessage expired = resolvedToolApprovalProcessEventMessage(
        *first, taskUpdate(R"({"type":" tool_approval_expired "})"), u"processing"_s);
    QCOMPARE(expired.status(), u"sent"_s);

    const DmMessage finished =
        finishedAgentProcessEventMessage(*first, taskUpdate(R"({"status":"completed"})"), u"completed"_s, std::nullopt);
    QCOMPARE(finished.status(), u"sent"_s);
    QCOMPARE(finished.metadata()
                 ->value(QLatin1StringView("tool_approval"))
                 .toObject()
                 .value(QLatin1StringView("tool_approval_status")),
             JsonValue(u"completed"_s));
  }

  void findersAndReaders() {
    // This message carries agent metadata for t1 and comes first in the list, yet the finder
    // passes over it: matching task metadata is not enough.
    const DmMessage user = chatMessage({.clientMessageId = u"u1"_s, .metadata = jsonObjectOrNone(kProcessing)});
    const DmMessage cancelled = agentPlaceholder(
        R"({"agent":{"task_id":" t1","task_status":"cancelled","cancel_status":"cancelled","result_message_id":"m9"}})");
    const QList<DmMessage> messages{user, cancelled};
    QCOMPARE(findAgentTaskMessage(messages, u" t1 "_s), cancelled);
    QCOMPARE(findAgentTaskMessage(messages, u" "_s), std::nullopt);
    QCOMPARE(findAgentTaskMessageByResultMessageId(messages, u"m9 "_s), cancelled);
    QVERIFY(isAgentTaskCancelled(messages, u"t1"_s));
    // A cancelled task_status alone does not count. cancel_status must match exactly, and the
    // capital letter here makes it fail, unlike the task_status below, which is trimmed and
    // lower-cased.
    QVERIFY(!isAgentTaskCancelled({agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":"cancelled",)"
                                                    R"("cancel_status":"Cancelled"}})")},
                                  u"t1"_s));
    // cancelled is not an active status, so the fallback waiting is returned; the next call shows
    // that the caller can choose another fallback.
    QCOMPARE(activeAgentTaskStatus(cancelled), u"waiting"_s);
    QCOMPARE(activeAgentTaskStatus(std::nullopt, QLatin1StringView("processing")), u"processing"_s);
    QCOMPARE(activeAgentTaskStatus(agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":" QUEUED "}})")),
             u"queued"_s);
    QCOMPARE(firstNonBlank({std::nullopt, u"  "_s, u" b "_s}), u"b"_s);
  }

  void routes_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("taskCancelled");
    QTest::addColumn<ChatAgentTaskUpdateRoute>("route");
    using R = ChatAgentTaskUpdateRoute;
    // The rows fix the order of the checks. A cancelling type wins over a cancelled status, and a
    // cancelled status wins over an approval type.
    QTest::newRow("cancelling") << R"({"type":"Cancelling","status":"cancelled"})"_ba << false << R::cancelling;
    QTest::newRow("cancelled by status") << R"({"status":"cancelled","type":"tool_approval_requested"})"_ba << false
                                         << R::cancelled;
    QTest::newRow("cancel failed") << R"({"cancel_status":"failed"})"_ba << false << R::cancelFailed;
    // The approval request is routed even though the task is cancelled, while the processing
    // update of a cancelled task further down is ignored.
    QTest::newRow("approval requested") << R"({"type":"tool_approval_requested"})"_ba << true
                                        << R::toolApprovalRequested;
    QTest::newRow("approval expired") << R"({"type":"TOOL_APPROVAL_EXPIRED"})"_ba << false << R::toolApprovalUpdated;
    QTest::newRow("follow-up") << R"({"type":"followup_appended","status":""})"_ba << false << R::guidedQuestion;
    QTest::newRow("lifecycle") << R"({"status":"Processing"})"_ba << false << R::lifecycle;
    // An unrecognised status does not end the search: the type completed qualifies here, and the
    // padded display event type does in the next row. interrupted is no lifecycle value in either
    // field, so that last row is ignored.
    QTest::newRow("lifecycle by type") << R"({"status":"running","type":"completed"})"_ba << false << R::lifecycle;
    QTest::newRow("lifecycle by event") << R"({"status":"x","display_event_type":" agent_queue.queued"})"_ba << false
                                        << R::lifecycle;
    QTest::newRow("cancelled task") << R"({"status":"processing"})"_ba << true << R::ignored;
    QTest::newRow("not lifecycle") << R"({"status":"interrupted","type":"interrupted"})"_ba << false << R::ignored;
  }

  void routes() {
    QFETCH(QByteArray, payload);
    QFETCH(bool, taskCancelled);
    QFETCH(ChatAgentTaskUpdateRoute, route);
    QCOMPARE(routeAgentTaskUpdate(taskUpdate(payload), taskCancelled), route);
  }

  void persistence_data() {
    QTest::addColumn<ChatAgentTaskPhase>("phase");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<ChatAgentTaskPersistence>("persistence");
    using P = ChatAgentTaskPersistence;
    using Phase = ChatAgentTaskPhase;
    QTest::newRow("running") << Phase::queued << R"({"status":"queued"})"_ba << P::scheduled;
    // A completed task that names a result is staged in both phases shown. A blank result id does
    // not count, and a failure is immediate even when it names a result.
    QTest::newRow("awaiting its result") << Phase::awaitingFinal
                                         << R"({"status":"completed","result_message_id":"m9"})"_ba << P::staged;
    QTest::newRow("completed naming a result")
        << Phase::terminal << R"({"status":"completed","result_message_id":"m9"})"_ba << P::staged;
    QTest::newRow("completed") << Phase::terminal << R"({"status":"completed","result_message_id":" "})"_ba
                               << P::immediate;
    QTest::newRow("failed") << Phase::terminal << R"({"type":"failed","result_message_id":"m9"})"_ba << P::immediate;
  }

  void persistence() {
    QFETCH(ChatAgentTaskPhase, phase);
    QFETCH(QByteArray, payload);
    QFETCH(ChatAgentTaskPersistence, persistence);
    QCOMPARE(persistenceOfLifecyclePhase(phase, taskUpdate(payload)), persistence);
  }

  void specialisedUpdates() {
    using R = ChatAgentTaskUpdateRoute;
    using P = ChatAgentTaskPersistence;
    QCOMPARE(persistenceOfSpecialisedUpdate(R::cancelling, false), P::immediate);
    QCOMPARE(persistenceOfSpecialisedUpdate(R::toolApprovalUpdated, false), P::none);
    QCOMPARE(persistenceOfSpecialisedUpdate(R::toolApprovalRequested, true), P::immediate);
    QCOMPARE(persistenceOfSpecialisedUpdate(R::guidedQuestion, true), P::scheduled);

    const DmMessage queued = agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":"queued"}})");
    // The result is the placeholder's queued status, not the event's cancelling. Without a
    // placeholder, a failed cancel falls back to processing and a guided question with a blank
    // status to waiting.
    QCOMPARE(specialisedAgentTaskUpdateStatus(R::cancelling, taskUpdate(R"({"status":"cancelling"})"), queued),
             u"queued"_s);
    QCOMPARE(specialisedAgentTaskUpdateStatus(R::cancelFailed, taskUpdate(), std::nullopt), u"processing"_s);
    QCOMPARE(specialisedAgentTaskUpdateStatus(R::guidedQuestion, taskUpdate(R"({"status":" "})"), std::nullopt),
             u"waiting"_s);
    // A guided question does take the event's own status, lower-cased, over the queued one of the
    // placeholder.
    QCOMPARE(specialisedAgentTaskUpdateStatus(R::guidedQuestion, taskUpdate(R"({"status":"Waiting"})"), queued),
             u"waiting"_s);

    // processing does not end a task, so the type failed is used. The error code is kept for a
    // failure and dropped for a completion, as the next case shows.
    QCOMPARE(agentTaskFinishOf(taskUpdate(R"({"status":"processing","type":"failed","last_error_code":"E"})")),
             (ChatAgentTaskFinish{u"failed"_s, true, u"E"_s}));
    QCOMPARE(agentTaskFinishOf(taskUpdate(R"({"status":"Completed","last_error_code":"E"})")),
             (ChatAgentTaskFinish{u"completed"_s, false, std::nullopt}));
    const ChatAgentTaskProgressionInput input =
        progressionInputOf(taskUpdate(R"({"conversation_id":" c1 ","reason":"r"})"), atSecond(4));
    QCOMPARE(input.key, (ChatAgentTaskKey{u"c1"_s, u"t1"_s}));
    QCOMPARE(input.reason, u"r"_s);
    QCOMPARE(input.occurredAt, atSecond(4));
  }

  // A clone keeps the key order and the integer/real distinction at every depth (object equality ignores key
  // order, so the texts are compared), and changing any level of it leaves the source as it was.
  void clonesAreIndependent() {
    // Serves as both input and expected output, so it must be written exactly as toJsonText writes
    // it, without spaces and with 2.0 kept as a real number.
    const QByteArray text = R"({"z":1,"agent":{"task_id":"t1","b":2.0,"a":[1,{"y":2,"x":3.5}]},"m":null})";
    const std::optional<JsonObject> source = jsonObjectOrNone(text);
    std::optional<JsonObject> copy = cloneChatJsonMap(source);
    QCOMPARE(toJsonText(*copy), text);
    QCOMPARE(toJsonText(cloneChatJsonValue(JsonValue(*source))), text);
    // Each level is copied into a local, changed and put back from the innermost outwards. Without
    // the inserts the nested edits would never reach copy, and the comparison with the source
    // would prove nothing about the deeper levels.
    JsonObject agent = copy->value(QLatin1StringView("agent")).toObject();
    agent.insert(u"task_id"_s, u"t2"_s);
    JsonArray list = agent.value(QLatin1StringView("a")).toArray();
    JsonObject inner = list[1].toObject();
    inner.insert(u"y"_s, 9);
    list[1] = inner;
    agent.insert(u"a"_s, list);
    copy->insert(u"agent"_s, agent);
    copy->remove(u"z");
    QCOMPARE(toJsonText(*source), text);
    QCOMPARE(cloneChatJsonMap(std::nullopt), std::nullopt);
    QCOMPARE(cloneChatJsonValue(JsonValue(3.0)), JsonValue(3.0));
  }
};

// A Qt Core application is enough, as no GUI is used. The moc include must follow the class,
// because Q_OBJECT is used inside a .cpp file.
QTEST_GUILESS_MAIN(ChatAgentTaskMessagesTest)
#include "tst_chat_agent_task_messages.moc"
