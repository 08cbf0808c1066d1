/*
 * Checks how agent tasks are brought back from stored or fetched state and cleaned up at start. A
 * display is mapped to task events, these are planned into an ordered list of replay steps, and
 * the plan is admitted only if the progression, the terminal barrier and the mutation token all
 * allow it. Admission writes to those trackers, so calling it twice gives different answers. A
 * separate pass over the restored message snapshot removes placeholders that can no longer finish
 * and reports which tasks were cancelled. Cancellation has its own classifier, tested first.
 */
#include <QtTest>

#include "agent_task_fixtures.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_cancellation.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_mutation_generation.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_progression.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_restoration.h"
#include "features/chat/domain/agent_tasks/chat_agent_terminal_barrier.h"
#include "features/chat/model/chat_agent_task_display.h"
#include "features/chat/model/commands/chat_command_envelope.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

// Needed at global scope so that the cancellation class can be a column of a data-driven test.
Q_DECLARE_METATYPE(tovan::ChatAgentTaskCancellation)

namespace {

// Builds a failed display of task t1 with sequence 1 and lets the given JSON override or add
// fields. A test row thus shows only what makes its case special.
ChatAgentTaskDisplay display(QByteArrayView json) {
  return ChatAgentTaskDisplay::fromJson(
      jsonWithDefaults(json, {{u"task_id"_s, u"t1"_s}, {u"status"_s, u"failed"_s}, {u"display_sequence"_s, 1}}));
}

// Null means the field is absent. An empty but non-null text would still be passed on as a value.
std::optional<QString> orNone(const QString& text) { return text.isNull() ? std::nullopt : std::optional(text); }

// Turns a replay step into a short label, "update:" plus the event type or "delta:" plus the
// sequence, so that a whole plan can be compared as a list of strings. A step that is neither kind
// would make std::get throw.
QString typeOf(const ChatAgentTaskReplayStep& step) {
  if (const auto* update = std::get_if<AgentTaskUpdatedEventData>(&step)) {
    return u"update:"_s + update->type.value_or(QString());
  }
  return u"delta:"_s + QString::number(std::get<AgentReplyDeltaEventData>(step).sequence);
}

QStringList stepsOf(const ChatAgentTaskDisplayReplay& replay) {
  QStringList steps;
  for (const ChatAgentTaskReplayStep& step : agentTaskDisplayReplaySteps(replay)) steps.append(typeOf(step));
  return steps;
}

// Builds a placeholder of a cancelled task with the given text. The padded and upper-case statuses
// make the clean-up trim them and ignore case. The task id goes into both the client message id
// and the metadata, so the two agree.
DmMessage cancelledPlaceholder(const QString& conversationId, const QString& taskId, const QString& content) {
  DmMessage::Fields fields =
      agentPlaceholder(R"({"agent":{"task_status":" Cancelled","cancel_status":"CANCELLED"}})", content, u"sent"_s)
          .fields();
  fields.conversationId = conversationId;
  fields.clientMessageId = u"agent-task:"_s + taskId;
  // This is a copy of the nested object. Changing it does not touch the metadata, so it has to be
  // inserted again afterwards.
  JsonObject agent = fields.metadata->value(QLatin1StringView("agent")).toObject();
  agent.insert(u"task_id"_s, taskId);
  fields.metadata->insert(u"agent"_s, agent);
  return DmMessage(fields);
}

// Builds a placeholder that shows only tool activity: processing, with one trace and no text
// passed in. The last activity time is what decides later whether it is still alive.
DmMessage toolPlaceholder(const QString& taskId, qint64 lastActiveSecond) {
  DmMessage::Fields fields =
      agentPlaceholder(R"({"agent":{"task_status":"processing"},"agent_tool_traces":[{"id":"a"}]})").fields();
  fields.clientMessageId = u"agent-task:"_s + taskId;
  JsonObject agent = fields.metadata->value(QLatin1StringView("agent")).toObject();
  agent.insert(u"task_id"_s, taskId);
  agent.insert(u"last_active_at"_s, atSecond(lastActiveSecond).toIso8601());
  fields.metadata->insert(u"agent"_s, agent);
  return DmMessage(fields);
}

// The stamp of second -10 differs from the time the tests pass as now, so it shows whether the
// clean-up returned a new snapshot or the old one.
FriendDmSnapshot snapshotOf(FriendDmSnapshot::MessagesByConversation messages) {
  return FriendDmSnapshot(
      FriendDmSnapshot::Fields{.messagesByConversation = std::move(messages), .updatedAt = atSecond(-10)});
}

}  // namespace

// Each slot works on its own trackers and messages. The classifier, mapper and planner are called
// without any tracker, so only the admission tests depend on the order of calls.
class ChatAgentTaskRestorationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The rows fix the order in which the fields are asked: type, then cancel status, then display
  // event, then status. A field that does not decide, such as a type of cancelling or a cancel
  // status of pending, passes the question on to the next.
  void cancellationClasses_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("cancelStatus");
    QTest::addColumn<QString>("displayEventType");
    QTest::addColumn<QString>("status");
    QTest::addColumn<ChatAgentTaskCancellation>("cancellation");
    using C = ChatAgentTaskCancellation;
    // Type and cancel status contradict each other here and the type wins. The spelling with one l
    // counts the same as the one with two.
    QTest::newRow("type canceled") << u" Canceled "_s << u"failed"_s << QString() << u"processing"_s << C::cancelled;
    QTest::newRow("type cancel_failed") << u"cancel_failed"_s << QString() << QString() << u"cancelled"_s
                                        << C::cancelFailed;
    QTest::newRow("cancel status failed")
        << u"cancelling"_s << u"FAILED"_s << QString() << u"cancelled"_s << C::cancelFailed;
    QTest::newRow("cancel status cancelled")
        << QString() << u"cancelled"_s << u"agent_task.cancel_failed"_s << QString() << C::cancelled;
    // Pending is undecided, so the event is asked next, and its failure outranks the cancelled
    // status.
    QTest::newRow("pending, event failed")
        << QString() << u"pending"_s << u"agent_task.cancel_failed"_s << u"cancelled"_s << C::cancelFailed;
    QTest::newRow("event canceled") << QString() << QString() << u"Agent_Task.Canceled"_s << QString() << C::cancelled;
    QTest::newRow("event bare word") << QString() << QString() << u"cancel_failed"_s << QString() << C::cancelFailed;
    QTest::newRow("status alone") << QString() << QString() << QString() << u"cancelled"_s << C::cancelled;
    // A cancellation that is still under way is neither done nor failed, so it yields none.
    QTest::newRow("cancelling event") << QString() << QString() << u"agent_task.cancelling"_s << QString() << C::none;
    QTest::newRow("status cancel_failed")
        << QString() << QString() << QString() << u"cancel_failed"_s << C::cancelFailed;
    QTest::newRow("nothing") << QString() << QString() << QString() << QString() << C::none;
  }

  void cancellationClasses() {
    QFETCH(QString, type);
    QFETCH(QString, cancelStatus);
    QFETCH(QString, displayEventType);
    QFETCH(QString, status);
    QFETCH(ChatAgentTaskCancellation, cancellation);
    QCOMPARE(classifyAgentTaskCancellation({.cancelStatus = orNone(cancelStatus),
                                            .displayEventType = orNone(displayEventType),
                                            .status = orNone(status),
                                            .type = orNone(type)}),
             cancellation);
  }

  void cancelCommand() {
    const ChatCommandEnvelope command = agentTaskCancelCommand(u"c1"_s, u"t1"_s, u"action-1"_s);
    QVERIFY(command.isSealed());
    // Compares parsed JSON values rather than text, so spacing plays no part in the result.
    QCOMPARE(JsonValue(command.toJson()),
             parseJsonText(R"({"command":"agent_task.cancel","data":{"conversation_id":"c1","task_id":"t1",)"
                           R"("client_action_id":"action-1"}})"));
  }

  // Each row alters the default failed display just enough to make it unfit for replay; the mapper
  // must then return nothing at all rather than a partial set of events.
  void displaysThatAreNotReplayed_data() {
    QTest::addColumn<QByteArray>("display");
    QTest::newRow("another conversation") << R"({"conversation_id":"c2"})"_ba;
    QTest::newRow("blank task") << R"({"task_id":" "})"_ba;
    QTest::newRow("queued") << R"({"status":"queued"})"_ba;
    // The queue event would suggest a waiting task, but a completed status ends the matter before
    // it is considered.
    QTest::newRow("completed") << R"({"status":"completed","display_snapshot":{"event_type":"agent_queue.queued"}})"_ba;
    QTest::newRow("cancelled") << R"({"status":"cancelled"})"_ba;
    // A field of the wrong JSON type rejects the display. It is not treated as absent, which would
    // have let the default failure through.
    QTest::newRow("type not a text") << R"({"display_snapshot":{"type":3}})"_ba;
    QTest::newRow("event not a text") << R"({"display_snapshot":{"event_type":["x"]}})"_ba;
    QTest::newRow("processing without event") << R"({"status":"processing","display_snapshot":{}})"_ba;
    // The empty snapshot makes the difference: a waiting display without one is replayed, as the
    // later table shows.
    QTest::newRow("waiting with a snapshot") << R"({"status":"waiting","display_snapshot":{}})"_ba;
    QTest::newRow("unknown event") << R"({"status":"processing","display_snapshot":{"event_type":"agent.other"}})"_ba;
    QTest::newRow("payload does not read") << R"({"display_snapshot":{"title":5}})"_ba;
    QTest::newRow("delta without its phase") << R"({"status":"processing",)"
                                                R"("display_snapshot":{"event_type":"agent_reply.delta"}})"_ba;
  }

  void displaysThatAreNotReplayed() {
    QFETCH(QByteArray, display);
    // The fetched local variable hides the helper of the same name, so the helper needs the ::
    // prefix. The padded conversation id must be trimmed before it is compared with the display's
    // own.
    QCOMPARE(ChatAgentTaskDisplayMapper::mapDisplay(::display(display), u" c1 "_s), std::nullopt);
  }

  // A failure with no event of its own still gets a processing event, so that a task nobody has
  // seen yet can be shown as started before it fails.
  void plainFailureReplaysProcessingFirst() {
    // The blank conversation id and event type count as absent: the id is taken from the argument
    // c1 and the event type stays unset. The source message id is trimmed to m1.
    const auto events = ChatAgentTaskDisplayMapper::mapDisplay(
        display(R"({"conversation_id":" ","source_message_id":" m1 ","display_sequence":7,)"
                R"("display_snapshot":{"last_error_code":"E1","title":"x","event_type":" "}})"),
        u"c1"_s);
    QVERIFY(events);
    QCOMPARE(events->displaySequence, 7);
    QCOMPARE(events->taskEvent.conversationId, u"c1"_s);
    QCOMPARE(events->taskEvent.status, u"failed"_s);
    QCOMPARE(events->taskEvent.type, u"failed"_s);
    QCOMPARE(events->taskEvent.displayEventType, std::nullopt);
    QCOMPARE(events->taskEvent.sourceMessageId, u"m1"_s);
    QCOMPARE(events->taskEvent.lastErrorCode, u"E1"_s);
    QVERIFY(events->processingEvent);
    QCOMPARE(events->processingEvent->status, u"processing"_s);
    QCOMPARE(events->processingEvent->type, u"processing"_s);
    QCOMPARE(events->replyDelta, std::nullopt);
  }

  // Shows which type the task event gets and which extra events come with it. Only failures that
  // are not cancellations get the processing event, and only an answer delta yields a reply delta.
  void eventsOfADisplay_data() {
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QString>("taskType");
    QTest::addColumn<bool>("replyDelta");
    QTest::addColumn<bool>("processing");
    QTest::newRow("plain waiting") << R"({"status":"Waiting "})"_ba << u"waiting"_s << false << false;
    QTest::newRow("queued event") << R"({"status":"waiting","display_snapshot":{"event_type":"agent_queue.queued"}})"_ba
                                  << u"queued"_s << false << false;
    QTest::newRow("dispatch failed") << R"({"display_snapshot":{"event_type":"agent_task.dispatch_failed"}})"_ba
                                     << u"failed"_s << false << true;
    QTest::newRow("question") << R"({"status":"processing","display_snapshot":{"event_type":"agent_question.created",)"
                                 R"("questions":[{"question":"q"}]}})"_ba
                              << u"guided_question"_s << false << false;
    // The status is still the default failed, but the cancel status turns the event into a
    // cancellation, and the processing event is dropped.
    QTest::newRow("cancelled failure") << R"({"display_snapshot":{"cancel_status":"cancelled"}})"_ba << u"cancelled"_s
                                       << false << false;
    QTest::newRow("cancel failed") << R"({"status":"processing","display_snapshot":{"type":"cancel_failed"}})"_ba
                                   << u"cancel_failed"_s << false << false;
    QTest::newRow("answer delta") << R"({"status":"processing","display_sequence":4,"display_snapshot":{)"
                                     R"("event_type":"agent_reply.delta","reply_type":"text","stream_phase":"answer",)"
                                     R"("accumulated_text":"Hi"}})"_ba
                                  << u"processing"_s << true << false;
    // Cancellation is considered before the delta, so no reply text is replayed for a task that
    // was cancelled.
    QTest::newRow("delta that cancels") << R"({"status":"processing","display_snapshot":{)"
                                           R"("event_type":"agent_reply.delta","cancel_status":"cancelled"}})"_ba
                                        << u"cancelled"_s << false << false;
  }

  void eventsOfADisplay() {
    QFETCH(QByteArray, display);
    QFETCH(QString, taskType);
    QFETCH(bool, replyDelta);
    QFETCH(bool, processing);
    const auto events = ChatAgentTaskDisplayMapper::mapDisplay(::display(display), u"c1"_s);
    // QVERIFY leaves the test on failure, so the optional is not dereferenced below when the
    // mapper returned nothing.
    QVERIFY(events);
    QCOMPARE(events->taskEvent.type, taskType);
    QCOMPARE(events->replyDelta.has_value(), replyDelta);
    QCOMPARE(events->processingEvent.has_value(), processing);
    if (replyDelta) {
      QCOMPARE(events->replyDelta->sequence, 4);
      QCOMPARE(events->replyDelta->accumulatedText, u"Hi"_s);
    }
  }

  // The planner chooses the time of the replay, the steps and whether a locally failed placeholder
  // is to be refreshed, based on the messages already in the conversation.
  void replayPlans() {
    const DmMessage question = chatMessage({.messageId = u"m1"_s, .createdAt = atSecond(-30)});
    const ChatAgentTaskDisplay failure =
        display(R"({"source_message_id":"m1","display_snapshot":{"last_error_code":"E1"}})");

    // No placeholder: the time of the message the task answers, processing first.
    const auto fresh = planAgentTaskDisplayReplay(failure, u"c1"_s, {question}, atSecond(100));
    QVERIFY(fresh);
    QCOMPARE(fresh->key, (ChatAgentTaskKey{u"c1"_s, u"t1"_s}));
    QCOMPARE(fresh->occurredAt, atSecond(-30));
    QVERIFY(!fresh->refreshesFailedPlaceholder);
    QCOMPARE(stepsOf(*fresh), (QStringList{u"update:processing"_s, u"update:failed"_s}));
    QCOMPARE(planAgentTaskDisplayReplay(failure, u"c1"_s, {}, atSecond(100))->occurredAt, atSecond(100));

    // A placeholder that failed locally is refreshed from the server's failure.
    const DmMessage failedLocally =
        agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":"failed"}})", u"任务失败"_s, u"sent"_s);
    // With the failed placeholder present the time is second 0, neither the question's -30 nor the
    // passed 100. The processing step is left out too, since the task is already shown and only
    // its failure is to be updated.
    const auto refresh = planAgentTaskDisplayReplay(failure, u"c1"_s, {question, failedLocally}, atSecond(100));
    QCOMPARE(refresh->occurredAt, atSecond(0));
    QVERIFY(refresh->refreshesFailedPlaceholder);
    QCOMPARE(stepsOf(*refresh), (QStringList{u"update:failed"_s}));

    // This one failed as well but already has the result message m9, so it must not be refreshed
    // over that result.
    const DmMessage replaced =
        agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":"failed"}})", u"x"_s, u"sent"_s, u"m9"_s);
    QVERIFY(!planAgentTaskDisplayReplay(failure, u"c1"_s, {replaced}, atSecond(100))->refreshesFailedPlaceholder);

    // An answer delta without a placeholder creates it with the task event first.
    const auto delta = planAgentTaskDisplayReplay(
        display(R"({"status":"processing","display_sequence":4,"display_snapshot":{"event_type":"agent_reply.delta",)"
                R"("reply_type":"text","stream_phase":"answer","accumulated_text":"Hi"}})"),
        u"c1"_s, {}, atSecond(100));
    // The delta takes its sequence from the display, 4. It stands between two processing updates:
    // the first gives it a placeholder to write into, the second is the regular task event.
    QCOMPARE(stepsOf(*delta), (QStringList{u"update:processing"_s, u"delta:4"_s, u"update:processing"_s}));
  }

  // Both calls get identical arguments and the same token, so the refusal comes from what the
  // first admission left in the shared trackers.
  void replayingTwiceChangesNothing() {
    ChatAgentTaskProgression progression;
    ChatAgentTerminalBarrier barrier;
    ChatAgentTaskMutationGeneration mutations;
    const ChatAgentTaskMutationGenerationToken token = mutations.captureConversation(u"c1"_s);
    const auto replay = planAgentTaskDisplayReplay(display(R"({"display_sequence":3})"), u"c1"_s, {}, atSecond(1));
    QVERIFY(admitAgentTaskDisplayReplay(*replay, token, mutations, progression, barrier));
    QVERIFY(!admitAgentTaskDisplayReplay(*replay, token, mutations, progression, barrier));
  }

  // Follows a task that failed locally while the server has its own account of the failure. The
  // refresh may reopen it, but only if nothing live happened in the meantime.
  void failedPlaceholderRefresh() {
    const DmMessage failedLocally =
        agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":"failed"}})", u"任务失败"_s, u"sent"_s);
    const auto replay =
        planAgentTaskDisplayReplay(display(R"({"display_sequence":3})"), u"c1"_s, {failedLocally}, atSecond(1));
    QVERIFY(replay->refreshesFailedPlaceholder);

    ChatAgentTaskProgression progression;
    ChatAgentTerminalBarrier barrier;
    ChatAgentTaskMutationGeneration mutations;
    // Puts both trackers into the state a local failure leaves behind. Without the refresh flag
    // either of them would block the replay.
    progression.markTerminal(replay->key);
    barrier.markTerminal(u"c1"_s, u"t1"_s);
    const ChatAgentTaskMutationGenerationToken token = mutations.captureConversation(u"c1"_s);

    // A live change after the page was requested wins.
    mutations.recordMutation(u"c1"_s, u"t1"_s);
    // The token was captured before the mutation, so the replay is out of date. Being refused, it
    // must leave the terminal mark in place.
    QVERIFY(!admitAgentTaskDisplayReplay(*replay, token, mutations, progression, barrier));
    QVERIFY(barrier.isTerminalTask(u"c1"_s, u"t1"_s));

    // Otherwise the task is forgotten and replayed, the local failure not seeded back.
    QVERIFY(
        admitAgentTaskDisplayReplay(*replay, mutations.captureConversation(u"c1"_s), mutations, progression, barrier));
    QVERIFY(!barrier.isTerminalTask(u"c1"_s, u"t1"_s));
    // The phase is waiting, as for a task first met through a restored display. A leftover or
    // reseeded failure would have shown as terminal.
    QCOMPARE(progression.phaseOf(replay->key), ChatAgentTaskPhase::waiting);

    // Without the refresh, seeding from the failed placeholder stops the replay.
    ChatAgentTaskProgression seeded;
    // A copy that differs only in the flag, so that the flag alone explains the different outcome.
    ChatAgentTaskDisplayReplay plain = *replay;
    plain.refreshesFailedPlaceholder = false;
    QVERIFY(!admitAgentTaskDisplayReplay(plain, token, mutations, seeded, barrier));
    // This tracker started empty, so the terminal phase can only come from the failed placeholder
    // that the plan carries.
    QCOMPARE(seeded.phaseOf(replay->key), ChatAgentTaskPhase::terminal);
  }

  // Removes cancelled placeholders without text and tool-only placeholders that have been idle too
  // long, while ordinary messages and cancelled ones with text stay.
  void startUpCleanUp() {
    const Instant now = atSecond(1000);
    const DmMessage user = chatMessage({.messageId = u"u1"_s, .clientMessageId = u"u1"_s});
    const DmMessage cancelledBlank = cancelledPlaceholder(u"c1"_s, u"t1"_s, u" "_s);
    const DmMessage cancelledText = cancelledPlaceholder(u"c1"_s, u"t2"_s, u"部分答案"_s);
    const DmMessage cancelledAgain = cancelledPlaceholder(u" c1 "_s, u"t2"_s, u"另一段"_s);
    // The limit is 600 seconds and must be exceeded. With now at 1000, last activity at 399 is 601
    // seconds ago and the message goes; at 400 it is exactly 600 and the message stays.
    const DmMessage stale = toolPlaceholder(u"t3"_s, 399);
    const DmMessage idle600 = toolPlaceholder(u"t4"_s, 400);
    const DmMessage onlyStale = toolPlaceholder(u"t5"_s, 0);
    const FriendDmSnapshot snapshot =
        snapshotOf({{u"c1"_s, {user, cancelledBlank, cancelledText, cancelledAgain, stale, idle600}},
                    {u"c2"_s, {onlyStale}},
                    {u"c3"_s, {}}});

    const ChatAgentTaskSanitizeResult result = sanitizeRestoredAgentTaskPlaceholders(snapshot, now);
    // The blank message is removed, but its task is still reported. The two messages of t2 give
    // one key, because the padded " c1 " is trimmed and duplicates are dropped.
    QCOMPARE(result.cancelledTasks, (QList<ChatAgentTaskKey>{{u"c1"_s, u"t1"_s}, {u"c1"_s, u"t2"_s}}));
    // c2 lost its only message and c3 was empty from the start. A rewritten snapshot keeps neither
    // of them.
    QCOMPARE(result.snapshot.messageConversationIds(), (QStringList{u"c1"_s}));
    QCOMPARE(result.snapshot.messagesByConversation().value(u"c1"_s),
             (QList<DmMessage>{user, cancelledText, cancelledAgain, idle600}));
    QCOMPARE(result.snapshot.updatedAt(), now);
  }

  // Each message here misses one condition for removal. The ones built with toolPlaceholder were
  // last active at second 0, 1000 seconds ago, so idle time alone would not spare them.
  void startUpKeepsWhatCanStillFinish() {
    const Instant now = atSecond(1000);
    DmMessage::Fields processEvent = cancelledPlaceholder(u"c1"_s, u"t1"_s, QString()).fields();
    // This marks a process event rather than the task's own placeholder. It stays although it is
    // cancelled and blank, yet its task t1 is still reported as cancelled.
    processEvent.clientMessageId = u"agent-event:t1:tool-approval:r1"_s;
    processEvent.metadata->insert(u"agent_event"_s, JsonObject{{u"kind"_s, u"tool_approval"_s}});
    // Visible text is enough to keep a stale placeholder, and so is a status of sent in the next
    // case.
    DmMessage::Fields withText = toolPlaceholder(u"t2"_s, 0).fields();
    withText.content = u"正在运行"_s;
    DmMessage::Fields sent = toolPlaceholder(u"t3"_s, 0).fields();
    sent.status = u"sent"_s;
    // An empty trace list means no tool activity to judge, so the idle rule does not apply.
    const DmMessage noTraces =
        agentPlaceholder(R"({"agent":{"task_id":"t4","task_status":"processing"},"agent_tool_traces":[]})");
    const FriendDmSnapshot snapshot = snapshotOf(
        {{u"c1"_s, {DmMessage(processEvent), DmMessage(withText), DmMessage(sent), noTraces}}, {u"c3"_s, {}}});
    const ChatAgentTaskSanitizeResult result = sanitizeRestoredAgentTaskPlaceholders(snapshot, now);
    QCOMPARE(result.cancelledTasks, (QList<ChatAgentTaskKey>{{u"c1"_s, u"t1"_s}}));
    // Compares addresses, not contents: with no message removed the result shares the original's
    // data. That is why the time stays at second -10 and the empty conversation c3 survives,
    // unlike in the test above.
    QCOMPARE(&result.snapshot.fields(), &snapshot.fields());
    QCOMPARE(result.snapshot.updatedAt(), atSecond(-10));
    QCOMPARE(result.snapshot.messageConversationIds(), (QStringList{u"c1"_s, u"c3"_s}));
  }
};

// No GUI is needed for these tests. The moc output is included after the class because the class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(ChatAgentTaskRestorationTest)
#include "tst_chat_agent_task_restoration.moc"
