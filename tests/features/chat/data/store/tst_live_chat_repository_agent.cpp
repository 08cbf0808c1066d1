// Agent tasks in the chat store: streamed replies and task placeholders, the phase machine and the terminal
// barrier behind them, tool traces, tool approvals, guided questions and cancellation, driven by realtime
// events from the fake server and by its scripted agent.
#include <QRandomGenerator>
#include <QtTest>

#include "chat_store_fixture.h"
#include "core/json/json_value.h"
#include "fake_chat_agent.h"
#include "fake_chat_delivery.h"
#include "features/chat/domain/agent_interaction/guided_question_answer_draft.h"
#include "features/chat/domain/agent_interaction/guided_question_snapshot.h"
#include "features/chat/domain/agent_interaction/tool_approval_snapshot.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "features/chat/domain/agent_tasks/tool_call_trace_snapshot.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kConversation = u"c1"_s;
const QString kTask = u"t1"_s;
// The store names a task's placeholder "agent-task:" plus the task id. The durable result takes
// this client message id over when it replaces the placeholder, so the tests compare against it
// both before and after that point.
const QString kPlaceholderId = u"agent-task:t1"_s;

// Seconds count from one fixed UTC midnight, so the order of two events depends only on the
// numbers passed in and not on the wall clock. The re-queue test relies on this: second 10 is
// refused and second 30 is accepted.
QString timeAt(int second) {
  return Instant::fromDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(second)).toIso8601();
}

// Ids already present in the data win over the arguments, so a caller can aim an event elsewhere
// by setting them itself. The object is taken by value, which leaves the caller's copy untouched.
JsonObject withIds(JsonObject data, const QString& conversationId = kConversation, const QString& taskId = kTask) {
  if (!data.contains(u"conversation_id")) data.insert(u"conversation_id"_s, conversationId);
  if (!data.contains(u"task_id")) data.insert(u"task_id"_s, taskId);
  return data;
}

// A chat store over the fake server whose realtime events are pushed one by one. sync() waits until every
// event pushed so far was applied: it pushes a marker delta into a conversation of its own and waits for it.
class AgentStore {
 public:
  // Waits for the fake server to count a connection after bootstrap, because events pushed by a
  // test need a connected client to receive them.
  AgentStore() {
    fixture.bootstrap();
    waitUntil([this] { return fixture.realtime.connectionCount() > 0; });
  }

  // Every call makes a fresh event id (evt-1, evt-2 and so on, markers included). Two pushes with
  // equal data therefore remain different events by id, and a repeated delta has to be recognised
  // by its sequence.
  void push(const QString& eventType, const JsonObject& data, const QString& occurredAt = timeAt(0)) {
    fixture.realtime.push({{u"event_id"_s, u"evt-%1"_s.arg(++m_events)},
                           {u"event_type"_s, eventType},
                           {u"occurred_at"_s, occurredAt},
                           {u"message"_s, nullptr},
                           {u"data"_s, data}});
  }
  // Sends the frame as it is, with the event id it already has. Pushing the same frame twice is
  // thus a true duplicate delivery, unlike two calls of push().
  void pushFrame(const JsonObject& frame) { fixture.realtime.push(frame); }

  // One piece of answer text to be appended; the sequence gives its place within the task. The
  // text is only the new part, in contrast to the accumulated text that sync() sends.
  void delta(qint64 sequence, const QString& text, const QString& occurredAt = timeAt(0),
             const QString& taskId = kTask) {
    push(u"agent_reply.delta"_s,
         withIds({{u"sequence"_s, sequence},
                  {u"reply_type"_s, u"text"_s},
                  {u"stream_phase"_s, u"answer"_s},
                  {u"delta_text"_s, text}},
                 kConversation, taskId),
         occurredAt);
  }
  // A delta in the tool phase carries a tool call instead of text. It shares the sequence
  // numbering argument with delta() but leaves the message content empty.
  void toolDelta(qint64 sequence, JsonObject toolCall, const QString& occurredAt = timeAt(0)) {
    push(u"agent_reply.delta"_s,
         withIds({{u"sequence"_s, sequence},
                  {u"reply_type"_s, u"text"_s},
                  {u"stream_phase"_s, u"tool"_s},
                  {u"tool_call"_s, std::move(toolCall)}}),
         occurredAt);
  }
  void update(JsonObject data, const QString& occurredAt = timeAt(0)) {
    push(u"agent_task.updated"_s, withIds(std::move(data)), occurredAt);
  }

  // Relies on events being applied in the order they were pushed: once the marker shows, the ones
  // before it are done. The marker sends accumulated text with a rising sequence, so the second
  // call leaves exactly "m2" and not "m1m2". It covers only what was pushed before the call, so
  // anything a scripted agent pushes later needs another sync().
  bool sync() {
    const QString marker = u"m%1"_s.arg(++m_markers);
    push(u"agent_reply.delta"_s, {{u"conversation_id"_s, u"marker"_s},
                                  {u"task_id"_s, u"marker"_s},
                                  {u"sequence"_s, m_markers},
                                  {u"reply_type"_s, u"text"_s},
                                  {u"stream_phase"_s, u"answer"_s},
                                  {u"accumulated_text"_s, marker}});
    return waitUntil([this, marker] {
      const std::optional<DmMessage> m = findAgentTaskMessage(messages(u"marker"_s), u"marker"_s);
      return m && m->content() == marker;
    });
  }

  QList<DmMessage> messages(const QString& conversationId = kConversation) const {
    return fixture.current().messagesByConversation().value(conversationId);
  }
  // The lookup goes by task id, not by the state of the message, so after completion it returns
  // the durable result that took the placeholder's place. The last test uses it that way.
  std::optional<DmMessage> placeholder(const QString& taskId = kTask) const {
    return findAgentTaskMessage(messages(), taskId);
  }
  // A missing message and missing agent metadata both give an empty object. Reads from it yield
  // empty strings, so a comparison fails with a readable difference instead of touching an empty
  // optional.
  JsonObject agentOf(const std::optional<DmMessage>& message) const {
    return message ? agentMetadataFromMessageMetadata(message->metadata()).value_or(JsonObject()) : JsonObject();
  }
  QString taskStatus() const { return agentOf(placeholder()).value(u"task_status").toString(); }
  // Tests read this count before an action and compare against it afterwards, so saves made during
  // start-up do not matter.
  int saves() const { return int(fixture.localStore->saves.size()); }

  ChatStoreFixture fixture;

 private:
  int m_events = 0;
  int m_markers = 0;
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. Each test builds its own store and fake server, so no state passes from
// one to the next.
class LiveChatRepositoryAgentTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void answerDeltasGrowOnePlaceholder() {
    AgentStore s;
    const int savesBefore = s.saves();
    const QStringList words{u"今天"_s, u" 天气"_s, u"很好"_s, u"，"_s, u"适合散步。"_s};
    for (int i = 0; i < words.size(); ++i) {
      s.delta(i + 1, words.at(i), timeAt(i));
      QVERIFY(s.sync());
      // 200 ms is shorter than the 500 ms save delay, and the next round's changes restart the
      // wait. A full second passes over the five rounds without a save.
      s.fixture.time.clock.advance(200);
    }
    QCOMPARE(s.messages().size(), 1);
    QCOMPARE(s.placeholder()->clientMessageId(), kPlaceholderId);
    QCOMPARE(s.placeholder()->content(), u"今天 天气很好，适合散步。"_s);
    QCOMPARE(s.placeholder()->status(), u"sending"_s);
    // The revision joins the stream phase and the last applied sequence: five answer deltas
    // numbered 1 to 5 give "answer|5".
    QCOMPARE(s.agentOf(s.placeholder()).value(u"task_live_revision").toString(), u"answer|5"_s);

    // A repeated sequence changes nothing.
    const DmMessage before = *s.placeholder();
    s.delta(3, u"重复"_s, timeAt(30));
    QVERIFY(s.sync());
    QCOMPARE(*s.placeholder(), before);

    // One save for the whole burst, 500 ms after its last change (the markers count as changes too).
    QCOMPARE(s.saves(), savesBefore);
    // The wait runs from the marker of the last sync(), not from the fifth word. The 200 ms
    // advanced after that word no longer count, so 499 ms still show no save and one more brings
    // it.
    s.fixture.time.clock.advance(499);
    QCOMPARE(s.saves(), savesBefore);
    s.fixture.time.clock.advance(1);
    // Polled rather than compared at once, since the save may finish only after the event loop has
    // run.
    QTRY_COMPARE(s.saves(), savesBefore + 1);
    const QList<DmMessage> saved = s.fixture.localStore->saves.last().messagesByConversation().value(kConversation);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().content(), before.content());
  }

  void completedTaskWaitsForItsResultMessage() {
    AgentStore s;
    s.delta(1, u"初稿"_s);
    // The update names a result message that has not arrived yet. The task status becomes
    // completed while the message itself stays "sending", so the placeholder remains until srv-9
    // comes. Without a result id the task closes at once, as the next test shows.
    s.update({{u"status"_s, u"completed"_s}, {u"result_message_id"_s, u"srv-9"_s}}, timeAt(1));
    QVERIFY(s.sync());
    QCOMPARE(s.placeholder()->status(), u"sending"_s);
    QCOMPARE(s.taskStatus(), u"completed"_s);
    QCOMPARE(s.agentOf(s.placeholder()).value(u"result_message_id").toString(), u"srv-9"_s);
    // Staged: kept for the next save, no timer.
    const int saves = s.saves();
    s.fixture.time.clock.advance(5'000);
    QCOMPARE(s.saves(), saves);

    // The durable message belongs to the same task and has the announced id, so it replaces the
    // placeholder instead of joining it: the list still holds one entry, now with a server id and
    // the final text.
    s.push(u"message.created"_s, {{u"id"_s, u"srv-9"_s},
                                  {u"conversation_id"_s, kConversation},
                                  {u"conversation_seq"_s, 4},
                                  {u"task_id"_s, kTask},
                                  {u"sender_type"_s, u"agent"_s},
                                  {u"sender_user_id"_s, u"agent-1"_s},
                                  {u"content_type"_s, u"text"_s},
                                  {u"content"_s, u"最终答复"_s},
                                  {u"status"_s, u"sent"_s},
                                  {u"created_at"_s, timeAt(2)},
                                  {u"metadata"_s, JsonObject{{u"agent"_s, JsonObject{{u"task_id"_s, kTask}}}}}});
    QVERIFY(s.sync());
    QCOMPARE(s.messages().size(), 1);
    const DmMessage result = s.messages().first();
    QCOMPARE(result.messageId().value_or(QString()), u"srv-9"_s);
    QCOMPARE(result.clientMessageId(), kPlaceholderId);
    QCOMPARE(result.content(), u"最终答复"_s);

    // Sequence 2 has not been seen before and both events are later than the result, so neither
    // the duplicate check nor their time explains the refusal. It is the finished task that keeps
    // them from changing the result or adding a placeholder.
    s.delta(2, u"迟到的增量"_s, timeAt(3));
    s.update({{u"status"_s, u"processing"_s}}, timeAt(3));
    QVERIFY(s.sync());
    QCOMPARE(s.messages(), QList<DmMessage>{result});
  }

  void completedWithoutResult_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("messages");
    QTest::newRow("with text: kept as sent") << u"答复"_s << 1;
    QTest::newRow("without text: removed") << QString() << 0;
  }

  void completedWithoutResult() {
    QFETCH(QString, text);
    QFETCH(int, messages);
    AgentStore s;
    // A processing report alone creates the placeholder, even with no text. In the row without
    // text there is thus a real message to remove when the task completes.
    s.update({{u"status"_s, u"processing"_s}});
    if (!text.isEmpty()) s.delta(1, text);
    QVERIFY(s.sync());
    const int saves = s.saves();
    s.update({{u"status"_s, u"completed"_s}}, timeAt(1));
    QVERIFY(s.sync());
    QCOMPARE(s.messages().size(), messages);
    if (messages > 0) {
      QCOMPARE(s.messages().first().status(), u"sent"_s);
      QCOMPARE(s.taskStatus(), u"completed"_s);
    }
    // Immediate: saved without waiting for a timer.
    QTRY_VERIFY(s.saves() > saves);
    // The saved state is checked as well as the live one, so that a removed placeholder is also
    // gone from what would be loaded later.
    QCOMPARE(s.fixture.localStore->saves.last().messagesByConversation().value(kConversation).size(), messages);
  }

  // Going back from processing to queued takes both the queue event and the busy reason; the two
  // refused rows each miss one of them. The first row also shows that case and surrounding spaces
  // are ignored in both values.
  void providerBusyRequeue_data() {
    QTest::addColumn<QString>("displayEventType");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("requeued");
    QTest::newRow("busy provider") << u" Agent_Queue.Queued "_s << u"PROVIDER_CHANNEL_BUSY "_s << true;
    QTest::newRow("other reason") << u"agent_queue.queued"_s << u"rate_limited"_s << false;
    QTest::newRow("no queue event") << QString() << u"provider_channel_busy"_s << false;
  }

  void providerBusyRequeue() {
    QFETCH(QString, displayEventType);
    QFETCH(QString, reason);
    QFETCH(bool, requeued);
    AgentStore s;
    s.update({{u"status"_s, u"processing"_s}}, timeAt(0));
    JsonObject queued{{u"status"_s, u"queued"_s}, {u"reason"_s, reason}};
    if (!displayEventType.isEmpty()) queued.insert(u"display_event_type"_s, displayEventType);
    // Second 10 becomes the time of the re-queue, and the later steps are measured against it.
    s.update(queued, timeAt(10));
    QVERIFY(s.sync());
    QCOMPARE(s.taskStatus(), requeued ? u"queued"_s : u"processing"_s);
    if (!requeued) return;

    // Held in the queue: a plain processing report and a tool delta are refused.
    s.update({{u"status"_s, u"processing"_s}}, timeAt(20));
    s.toolDelta(1, {{u"item_id"_s, u"call_1"_s}, {u"phase"_s, u"input"_s}}, timeAt(20));
    // A dispatch report no later than the re-queue is refused as well.
    s.update({{u"status"_s, u"processing"_s}, {u"display_event_type"_s, u"task.dispatch.started"_s}}, timeAt(10));
    QVERIFY(s.sync());
    QCOMPARE(s.taskStatus(), u"queued"_s);
    QVERIFY(ToolCallTraceSnapshot::fromMetadata(s.placeholder()->metadata()).traces.isEmpty());

    // Leaving the queue takes a dispatch event that is also later than the re-queue. The plain
    // report at second 20 was late enough but no dispatch, the dispatch at second 10 was not late
    // enough, and this one at second 30 meets both conditions.
    s.update({{u"status"_s, u"processing"_s}, {u"display_event_type"_s, u"task.dispatch.started"_s}}, timeAt(30));
    // The same tool call is reported again, under a new sequence, now that the task is processing.
    // One trace results, because the delta refused earlier left nothing behind.
    s.toolDelta(2, {{u"item_id"_s, u"call_1"_s}, {u"phase"_s, u"input"_s}}, timeAt(31));
    QVERIFY(s.sync());
    QCOMPARE(s.taskStatus(), u"processing"_s);
    QCOMPARE(ToolCallTraceSnapshot::fromMetadata(s.placeholder()->metadata()).traces.size(), 1);
  }

  void toolDeltasAndAFailedTask() {
    AgentStore s;
    s.toolDelta(1, {{u"item_id"_s, u"call_1"_s},
                    {u"name"_s, u"Bash"_s},
                    {u"phase"_s, u"input"_s},
                    {u"status"_s, u"start"_s},
                    {u"input"_s, JsonObject{{u"command"_s, u"make"_s}}}});
    // Both deltas have the item id call_1, and the phase is added to make the trace id, so input
    // and output become two rows. The exit code outweighs the reported status: "completed" with
    // exit code 2 is shown as failed.
    s.toolDelta(2, {{u"item_id"_s, u"call_1"_s},
                    {u"name"_s, u"Bash"_s},
                    {u"phase"_s, u"output"_s},
                    {u"status"_s, u"completed"_s},
                    {u"exit_code"_s, 2}});
    QVERIFY(s.sync());
    const QList<ToolCallTrace> rows = ToolCallTraceSnapshot::fromMetadata(s.placeholder()->metadata()).traces;
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).id, u"call_1:input"_s);
    QCOMPARE(rows.at(1).id, u"call_1:output"_s);
    QCOMPARE(rows.at(1).status, ToolCallStatus::failed);
    QCOMPARE(s.placeholder()->content(), QString());

    // A failed task closes its message as "sent", not as a failed send. The failure is held in the
    // reason code and, as the task had produced no text, the content becomes a fixed notice. The
    // tool traces stay.
    s.update({{u"status"_s, u"failed"_s}, {u"last_error_code"_s, u"AGENT_EXECUTION_FAILED"_s}}, timeAt(1));
    QVERIFY(s.sync());
    const DmMessage failed = *s.placeholder();
    QCOMPARE(failed.status(), u"sent"_s);
    QCOMPARE(failed.content(), u"任务失败"_s);
    QCOMPARE(failed.failedReasonCode().value_or(QString()), u"AGENT_EXECUTION_FAILED"_s);
    QCOMPARE(ToolCallTraceSnapshot::fromMetadata(failed.metadata()).traces.size(), 2);
  }

  // The limit is 128 conversations. With 127 others, c1 is the 128th and still remembered; with
  // 128 others there are 129, and c1, used longest ago, is dropped.
  void leastRecentlyUsedConversationIsForgotten_data() {
    QTest::addColumn<int>("others");
    QTest::addColumn<bool>("forgotten");
    QTest::newRow("127 others: still finished") << 127 << false;
    QTest::newRow("128 others: evicted") << 128 << true;
  }

  // A task finished without text leaves only its marks in the barrier and the phase machine; once its
  // conversation is the least recently used of 129, both forget it and a delta is taken again.
  void leastRecentlyUsedConversationIsForgotten() {
    QFETCH(int, others);
    QFETCH(bool, forgotten);
    AgentStore s;
    s.update({{u"status"_s, u"completed"_s}});
    for (int i = 0; i < others; ++i) {
      // The task id is the same in every conversation, so only the conversation id tells these
      // entries apart from the finished task in c1.
      s.push(u"agent_reply.delta"_s, {{u"conversation_id"_s, u"other-%1"_s.arg(i)},
                                      {u"task_id"_s, kTask},
                                      {u"sequence"_s, 1},
                                      {u"reply_type"_s, u"text"_s},
                                      {u"stream_phase"_s, u"answer"_s},
                                      {u"delta_text"_s, u"x"_s}});
    }
    // This must come before the marker of sync(), whose own conversation would otherwise count as
    // one more and evict c1 in the row with 127 others.
    s.delta(1, u"复活"_s, timeAt(1));
    QVERIFY(s.sync());
    QCOMPARE(s.placeholder().has_value(), forgotten);
  }

  // The same 300 events of a scripted agent, duplicated and locally reordered, end in the same result.
  void disorderedStreamEndsLikeTheCleanOne() {
    QList<JsonObject> frames;
    std::optional<DmMessage> clean;
    qsizetype cleanCount = 0;
    {
      // The inner scope ends the first store before the second is built, while the frames and the
      // clean result outlive it. The delivery and the agent point into the store's fixture, so
      // they are declared after it and destroyed before it.
      AgentStore s;
      FakeChatDelivery delivery(&s.fixture.backend, &s.fixture.realtime, ChatStoreFixture::kUserId);
      FakeChatAgent agent(&s.fixture.realtime, &delivery, u"agent-1"_s);
      FakeAgentScript script;
      script.toolCalls.append({.itemId = u"call_1"_s, .name = u"Bash"_s});
      script.answerChunks.clear();
      // 293 answer chunks and the other events of the script make up the 300 frames checked below.
      // The numbered text makes a lost, repeated or misplaced chunk visible in the content.
      for (int i = 0; i < 293; ++i) script.answerChunks.append(u"片段%1 "_s.arg(i));
      agent.setScript(script);
      // The frames are kept so that the second store receives the same event ids and payloads.
      // Only their order and number differ.
      frames = agent.runToFrames(kConversation);
      QCOMPARE(frames.size(), 300);
      for (const JsonObject& frame : std::as_const(frames)) s.pushFrame(frame);
      QVERIFY(s.sync());
      cleanCount = s.messages().size();
      clean = s.messages().value(0);
      // Confirms that the clean run ended in the durable result. Without this, two equally
      // unfinished placeholders could pass the comparison at the end.
      QCOMPARE(clean->messageId().value_or(QString()), agent.resultMessage(u"task-1"_s)->value(u"id").toString());
    }

    // The seed is fixed, so every run produces the same disorder and a failure can be repeated.
    QRandomGenerator random(20260105);
    QList<JsonObject> disordered;
    for (const JsonObject& frame : std::as_const(frames)) {
      disordered.append(frame);
      // About one frame in five is doubled. The copy starts right behind its original, and the
      // swaps below can pull the two apart.
      if (random.bounded(5) == 0) disordered.append(frame);
    }
    // About every third position is swapped with one of the next three. The minimum keeps the
    // partner inside the list: at the second to last of 10 frames, i is 8 and the bound is 1, so
    // the partner is index 9. A frame swapped forward can be moved again when the loop reaches it,
    // so it may travel more than three places.
    for (qsizetype i = 0; i + 1 < disordered.size(); ++i) {
      if (random.bounded(3) == 0)
        disordered.swapItemsAt(i, i + 1 + random.bounded(qMin<qsizetype>(3, disordered.size() - i - 1)));
    }
    AgentStore s;
    for (const JsonObject& frame : std::as_const(disordered)) s.pushFrame(frame);
    QVERIFY(s.sync());
    QCOMPARE(s.messages().size(), cleanCount);
    const DmMessage result = s.messages().value(0);
    QCOMPARE(result.messageId(), clean->messageId());
    QCOMPARE(result.clientMessageId(), clean->clientMessageId());
    QCOMPARE(result.content(), clean->content());
    QCOMPARE(result.status(), clean->status());
  }

  void toolApprovalRequestAndAnswers() {
    AgentStore s;
    // The space and the slash test the id handling: the local message id uses "a-b-c", while the
    // commands must still carry the request id unchanged.
    const QString requestId = u"a b/c"_s;
    s.update({{u"status"_s, u"processing"_s},
              {u"type"_s, u"tool_approval_requested"_s},
              {u"approval_request_id"_s, requestId},
              {u"tool_name"_s, u"Bash"_s},
              {u"options"_s, JsonArray{JsonObject{{u"label"_s, u"允许"_s}, {u"decision"_s, u"approve"_s}}}}});
    QVERIFY(s.sync());
    const std::optional<DmMessage> event =
        findChatMessageByClientMessageId(s.fixture.current(), u"agent-event:t1:tool-approval:a-b-c"_s, kConversation);
    QVERIFY(event);
    QCOMPARE(event->status(), u"sending"_s);
    const std::optional<ToolApprovalSnapshot> approval = ToolApprovalSnapshot::fromMetadata(event->metadata());
    QVERIFY(approval && approval->canAnswer());

    // The same answer is sent twice on purpose. The store does not merge the two: both go out,
    // each with a client action id of its own.
    for (int i = 0; i < 2; ++i) {
      const ChatCommandSendResult result =
          runTask(s.fixture.repository().answerAgentToolApproval(requestId, kConversation, u"approve"_s, kTask));
      QVERIFY(result.succeeded);
    }
    QTRY_COMPARE(s.fixture.realtime.commands().size(), 2);
    QStringList actionIds;
    // The recorded command must arrive sealed; plainData() gives its content back for the checks
    // on the fields.
    for (const RecordedCommand& command : s.fixture.realtime.commands()) {
      QCOMPARE(command.command, u"agent_tool_approval.answer"_s);
      QVERIFY(command.sealed);
      const JsonObject data = command.plainData();
      QCOMPARE(data.value(u"approval_request_id").toString(), requestId);
      QCOMPARE(data.value(u"decision").toString(), u"approve"_s);
      actionIds.append(data.value(u"client_action_id").toString());
    }
    QVERIFY(!actionIds.first().isEmpty());
    QVERIFY(actionIds.first() != actionIds.last());

    // The resolving event carries the same request id, so it updates the approval message found
    // earlier under the same client message id and closes it to further answers.
    s.update({{u"status"_s, u"processing"_s},
              {u"type"_s, u"tool_approval_resolved"_s},
              {u"approval_request_id"_s, requestId},
              {u"tool_approval_status"_s, u"approved"_s}},
             timeAt(1));
    QVERIFY(s.sync());
    const std::optional<DmMessage> resolved =
        findChatMessageByClientMessageId(s.fixture.current(), u"agent-event:t1:tool-approval:a-b-c"_s, kConversation);
    QVERIFY(!ToolApprovalSnapshot::fromMetadata(resolved->metadata())->canAnswer());
  }

  void agentCommandsWithoutASocket() {
    ChatStoreFixture f;
    // The store is created but not bootstrapped, so there is no connection. Each of the three
    // commands reports the same failure code with a text of its own, and the checks at the end
    // show that no snapshot, save or command came of it.
    LiveChatRepository& store = f.createStore();
    const ChatCommandSendResult approval =
        runTask(store.answerAgentToolApproval(u"r1"_s, kConversation, u"approve"_s, kTask));
    QCOMPARE(approval.succeeded, false);
    QCOMPARE(approval.failureCode.value_or(QString()), u"LOCAL_SOCKET_UNAVAILABLE"_s);
    QCOMPARE(approval.failureMessage.value_or(QString()), u"本地 WebSocket 未连接，工具审批未发送到服务端。"_s);
    const ChatCommandSendResult question = runTask(store.answerAgentQuestion({}, u"好"_s, kConversation, kTask));
    QCOMPARE(question.failureCode.value_or(QString()), u"LOCAL_SOCKET_UNAVAILABLE"_s);
    QCOMPARE(question.failureMessage.value_or(QString()), u"本地 WebSocket 未连接，智能体问题回答未发送到服务端。"_s);
    const AgentTaskCancelSendResult cancel = runTask(store.cancelAgentTask(u"act-1"_s, kConversation, kTask));
    QCOMPARE(cancel.failureCode.value_or(QString()), u"LOCAL_SOCKET_UNAVAILABLE"_s);
    QCOMPARE(cancel.failureMessage.value_or(QString()), u"本地 WebSocket 未连接，智能体任务取消未发送到服务端。"_s);
    QVERIFY(f.snapshots.isEmpty());
    QVERIFY(f.localStore->saves.isEmpty());
    QVERIFY(f.realtime.commands().isEmpty());
  }

  // Connected, but the sealed commands cannot be sealed (no protection key): each command reports the local
  // send failure with the error's text, and nothing reaches the socket.
  void agentCommandsWhoseSendingFails() {
    ChatStoreFixture f;
    ApiDeployment settings = testDeployment();
    settings.buildBaseUrl = f.backend.baseUrl();
    // The empty protection settings have to be in place before createStore(), so that the store
    // works with them from its start.
    settings.nonProductionProtection = PayloadProtectionConfig{};
    f.deployment.reset();
    f.deployment.emplace(settings);
    LiveChatRepository& store = f.createStore();
    bool connected = false;
    // Connected before bootstrap, since the state change could otherwise pass unseen.
    QObject::connect(&store, &ChatRepository::connectionStates, &store, [&](ChatWebSocketConnectionState state) {
      if (state == ChatWebSocketConnectionState::Connected) connected = true;
    });
    runTask(store.bootstrap());
    // The wait matters for the result: without a connection the commands would fail with
    // LOCAL_SOCKET_UNAVAILABLE and never show the sealing error.
    QVERIFY(waitUntil([&] { return connected; }));

    const QString reason = u"PayloadProtectionException: Protection config is not configured."_s;
    const ChatCommandSendResult approval =
        runTask(store.answerAgentToolApproval(u"r1"_s, kConversation, u"approve"_s, kTask));
    QCOMPARE(approval, ChatCommandSendResult::sendFailed(reason));
    QCOMPARE(approval.failureCode.value_or(QString()), u"LOCAL_SEND_FAILED"_s);
    QCOMPARE(runTask(store.answerAgentQuestion({}, u"好"_s, kConversation, kTask)),
             ChatCommandSendResult::sendFailed(reason));
    const AgentTaskCancelSendResult cancel = runTask(store.cancelAgentTask(u"act-1"_s, kConversation, kTask));
    QCOMPARE(cancel.succeeded, false);
    QCOMPARE(cancel.failureCode.value_or(QString()), u"LOCAL_SEND_FAILED"_s);
    QCOMPARE(cancel.failureMessage.value_or(QString()), reason);
    // Gives a command sent by mistake time to arrive; an immediate check could find the list empty
    // merely because it came too early.
    QTest::qWait(50);
    QVERIFY(f.realtime.commands().isEmpty());
  }

  void guidedQuestionAnsweredWithTwoLabels() {
    AgentStore s;
    const QString question = u"要检查哪些环境？"_s;
    JsonArray options{JsonObject{{u"label"_s, u"测试"_s}}, JsonObject{{u"label"_s, u"生产"_s}},
                      JsonObject{{u"label"_s, u"预发"_s}}};
    s.update({{u"status"_s, u"waiting"_s},
              {u"type"_s, u"guided_question"_s},
              {u"questions"_s,
               JsonArray{JsonObject{{u"question"_s, question}, {u"options"_s, options}, {u"multi_select"_s, true}}}}});
    QVERIFY(s.sync());
    // A guided question is stored in the metadata of the task's placeholder, whereas a tool
    // approval gets a message of its own.
    const std::optional<GuidedQuestionSnapshot> snapshot =
        GuidedQuestionSnapshot::fromMetadata(s.placeholder()->metadata());
    QVERIFY(snapshot && snapshot->canAnswer());
    GuidedQuestionAnswerDraft draft(*snapshot);
    // The labels are toggled against the order in which they are offered. The expected answer
    // keeps the order of toggling, joined by a full-width comma, and with a single question the
    // content equals that answer.
    draft.toggleOption(question, u"生产"_s);
    draft.toggleOption(question, u"测试"_s);
    QVERIFY(draft.isComplete());
    QVERIFY(runTask(s.fixture.repository().answerAgentQuestion(draft.answers(), draft.content(), kConversation, kTask))
                .succeeded);
    QTRY_COMPARE(s.fixture.realtime.commands().size(), 1);
    const RecordedCommand command = s.fixture.realtime.commands().first();
    QCOMPARE(command.command, u"agent_question.answer"_s);
    QVERIFY(command.sealed);
    const JsonObject data = command.plainData();
    QCOMPARE(data.value(u"content").toString(), u"生产，测试"_s);
    QCOMPARE(data.value(u"answers").toObject().value(question).toString(), u"生产，测试"_s);
    QVERIFY(!data.value(u"client_message_id").toString().isEmpty());
  }

  void cancelledTaskWithoutTextLeavesNoMessage() {
    AgentStore s;
    FakeChatDelivery delivery(&s.fixture.backend, &s.fixture.realtime, ChatStoreFixture::kUserId);
    FakeChatAgent agent(&s.fixture.realtime, &delivery, u"agent-1"_s);
    FakeAgentScript script;
    script.toolCalls.append({.itemId = u"call_1"_s, .name = u"Bash"_s});
    script.askToolApproval = true;
    agent.setScript(script);
    const QString taskId = agent.start(kConversation);
    QTRY_VERIFY(findAgentTaskMessage(s.messages(), taskId).has_value());
    QVERIFY(s.sync());
    QCOMPARE(s.messages().size(), 2);  // the placeholder and the approval request

    QVERIFY(runTask(s.fixture.repository().cancelAgentTask(u"act-1"_s, kConversation, taskId)).succeeded);
    // The agent has to stop before sync() is called, because the marker covers only events pushed
    // ahead of it.
    QTRY_VERIFY(!agent.isRunning(taskId));
    QVERIFY(s.sync());
    QVERIFY(!findAgentTaskMessage(s.messages(), taskId));
    const QList<DmMessage> left = s.messages();
    // The placeholder had no text and is removed with the cancelled task. The approval request is
    // a separate message, so it stays in the list but no longer waits as "sending".
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().status(), u"sent"_s);  // the approval request is closed
  }
  // The fake server's scripted agent end to end: a sent message, a tool call, an approval, a guided question,
  // the streamed answer and the durable result in place of the placeholder.
  void scriptedAgentAnswersASentMessage() {
    AgentStore s;
    FakeChatDelivery delivery(&s.fixture.backend, &s.fixture.realtime, ChatStoreFixture::kUserId);
    FakeChatAgent agent(&s.fixture.realtime, &delivery, u"agent-1"_s);
    // Here the user's message starts the task, not a direct call to the agent as in the tests
    // above, so the agent must belong to the conversation first.
    agent.addConversation(kConversation);
    FakeAgentScript script;
    script.toolCalls.append({.itemId = u"call_1"_s,
                             .name = u"Bash"_s,
                             .input = JsonObject{{u"command"_s, u"ls"_s}},
                             .output = u"notes.md"_s});
    script.askToolApproval = true;
    script.askGuidedQuestion = true;
    script.answerChunks = {u"好的，"_s, u"已经整理完毕。"_s};
    agent.setScript(script);

    runTask(s.fixture.repository().sendText(kConversation, u"帮我整理笔记"_s));
    // The agent waiting on the server side does not mean that the store has its request yet, so
    // the approval message is awaited separately below.
    QTRY_VERIFY(agent.isWaitingForUser(u"task-1"_s));
    const QString approvalId = agentToolApprovalEventClientMessageId(u"task-1"_s, u"approval-task-1"_s);
    QTRY_VERIFY(findChatMessageByClientMessageId(s.fixture.current(), approvalId, kConversation).has_value());
    QVERIFY(runTask(s.fixture.repository().answerAgentToolApproval(u"approval-task-1"_s, kConversation, u"approve"_s,
                                                                   u"task-1"_s))
                .succeeded);

    QTRY_VERIFY(GuidedQuestionSnapshot::fromMetadata(s.placeholder(u"task-1"_s)->metadata()).has_value());
    const GuidedQuestionSnapshot question =
        *GuidedQuestionSnapshot::fromMetadata(s.placeholder(u"task-1"_s)->metadata());
    GuidedQuestionAnswerDraft draft(question);
    // The chosen label comes back at the start of the final content, which shows that the answer
    // reached the agent and not just the socket.
    draft.toggleOption(question.questions.first().question, u"简短"_s);
    QVERIFY(runTask(s.fixture.repository().answerAgentQuestion(draft.answers(), draft.content(), kConversation,
                                                               u"task-1"_s))
                .succeeded);

    QTRY_VERIFY(agent.resultMessage(u"task-1"_s).has_value());
    // Waits for the result to exist on the server side first, so that the marker is pushed behind
    // the events that deliver it.
    QVERIFY(s.sync());
    const QString resultId = agent.resultMessage(u"task-1"_s)->value(u"id").toString();
    QTRY_VERIFY(s.placeholder(u"task-1"_s) && s.placeholder(u"task-1"_s)->messageId() == resultId);
    const DmMessage result = *s.placeholder(u"task-1"_s);
    QCOMPARE(result.clientMessageId(), u"agent-task:task-1"_s);
    QCOMPARE(result.content(), u"简短：好的，已经整理完毕。"_s);
    QCOMPARE(result.status(), u"sent"_s);
    const std::optional<DmMessage> approval =
        findChatMessageByClientMessageId(s.fixture.current(), approvalId, kConversation);
    QCOMPARE(approval->status(), u"sent"_s);
    // Approved, then ended with the task.
    const ToolApprovalSnapshot answered = *ToolApprovalSnapshot::fromMetadata(approval->metadata());
    QCOMPARE(answered.selectedDecision, u"approve"_s);
    QCOMPARE(answered.toolApprovalStatus, u"completed"_s);
    QCOMPARE(s.messages().size(), 3);  // the user's message, the approval request, the result
  }
};

// The tests need an event loop for sockets and tasks but no user interface, so a core application
// is enough. The test class is declared in this source file, which is why its moc output is
// included below.
QTEST_GUILESS_MAIN(LiveChatRepositoryAgentTest)
#include "tst_live_chat_repository_agent.moc"
