/*
 * Plays a scripted agent on the fake realtime server. A sent message becomes a run: a list of
 * steps fixed in advance, which framesOf turns into event frames and push hands to the server.
 * Live runs sit in m_runs under their task id, and advance moves each one on until it finishes,
 * needs the user's answer or has to pause on the clock. The answer commands clear the wait and set
 * the run going again, while a cancel takes it out of m_runs. The agent reads and stores messages
 * through FakeChatDelivery, which must have handled a send command before this class sees it.
 */
#include "fake_chat_agent.h"

#include "core/time/clock.h"
#include "core/time/instant.h"
#include "fake_chat_delivery.h"
#include "fake_realtime_server.h"

namespace tovan::testing {

namespace {

// A value that is not a string reads as empty, so the command handlers can compare fields without
// checking types first.
QString text(const JsonObject& data, const char* key) {
  const JsonValue& value = data.value(QLatin1StringView(key));
  return value.isString() ? value.toString() : QString();
}

// Takes the time from the same clock that runs the step pauses, so event times and pauses move
// together in a test that controls the clock.
QString nowText() { return Instant::fromDateTime(defaultClock().nowUtc()).toIso8601(); }

JsonObject option(const QString& label, const QString& decision) {
  return {{QStringLiteral("label"), label}, {QStringLiteral("decision"), decision}};
}

}  // namespace

FakeChatAgent::FakeChatAgent(FakeRealtimeServer* realtime, FakeChatDelivery* delivery, QString agentUserId,
                             QObject* parent)
    : QObject(parent), m_realtime(realtime), m_delivery(delivery), m_agentUserId(std::move(agentUserId)) {
  // Directly connected slots run in the order they were connected. A delivery constructed earlier
  // has therefore connected first and stored the message by the time onCommand looks for it.
  connect(m_realtime, &FakeRealtimeServer::commandReceived, this, &FakeChatAgent::onCommand);
}

FakeChatAgent::~FakeChatAgent() = default;

// Checks neither m_conversations nor the script chooser. Without a step delay the events are
// pushed before this returns, so the task may already be finished when the caller gets its id.
QString FakeChatAgent::start(const QString& conversationId) { return begin(conversationId, std::nullopt, m_script); }

bool FakeChatAgent::isWaitingForUser(const QString& taskId) const {
  const auto it = m_runs.constFind(taskId);
  return it != m_runs.cend() && it->awaiting.has_value();
}

// The run stays a local value and never enters m_runs, so isRunning is false for it and no answer
// or cancel can reach it, but its id is still listed in taskIds. The default script gives seven
// frames: three status updates, two answer deltas, the completed update and "message.created".
QList<JsonObject> FakeChatAgent::runToFrames(const QString& conversationId) {
  Run run = makeRun(conversationId, std::nullopt, m_script);
  QList<JsonObject> frames;
  for (const Step& step : std::as_const(run.steps)) {
    if (step.kind == Step::Kind::approval || step.kind == Step::Kind::question) continue;
    frames.append(framesOf(run, step));
  }
  return frames;
}

void FakeChatAgent::onCommand(const RecordedCommand& command) {
  const JsonObject data = command.plainData();
  if (command.command == QLatin1StringView("message.send")) {
    const QString conversationId = text(data, "conversation_id");
    // Only sends are filtered by conversation. The answer and cancel commands below find their run
    // by task id alone.
    if (!m_conversations.contains(conversationId)) return;
    std::optional<QString> sourceMessageId;
    const QString clientId = text(data, "client_message_id");
    // The send command knows only the client's id, so the server id comes from the stored copy. If
    // nothing is stored under that client id, the task still starts and its events leave out
    // "source_message_id".
    for (const JsonObject& stored : m_delivery->messages(conversationId)) {
      if (text(stored, "client_message_id") == clientId) sourceMessageId = text(stored, "id");
    }
    // The choice holds for this message only. m_script is read at the time of the send, and
    // makeRun copies the script, so a later setScript does not change a run that has begun.
    std::optional<FakeAgentScript> chosen = m_chooser ? m_chooser(text(data, "content")) : std::nullopt;
    begin(conversationId, sourceMessageId, chosen.value_or(m_script));
  } else if (command.command == QLatin1StringView("agent_tool_approval.answer")) {
    onApprovalAnswer(data);
  } else if (command.command == QLatin1StringView("agent_question.answer")) {
    onQuestionAnswer(data);
  } else if (command.command == QLatin1StringView("agent_task.cancel")) {
    onCancel(data);
  }
}

QString FakeChatAgent::begin(const QString& conversationId, const std::optional<QString>& sourceMessageId,
                             const FakeAgentScript& script) {
  Run run = makeRun(conversationId, sourceMessageId, script);
  // Copied before the run is moved into the map, because the id is still needed afterwards.
  const QString taskId = run.taskId;
  // The run must be in m_runs before advance, which finds it by id and does nothing for an unknown
  // one.
  m_runs.insert(taskId, std::move(run));
  advance(taskId);
  return taskId;
}

// Lays out the whole run before anything is sent. Approval, question and finish steps carry no
// data, since framesOf builds their frames from the run itself.
FakeChatAgent::Run FakeChatAgent::makeRun(const QString& conversationId, const std::optional<QString>& sourceMessageId,
                                          const FakeAgentScript& script) {
  Run run;
  run.script = script;
  run.conversationId = conversationId;
  run.taskId = QStringLiteral("task-%1").arg(++m_nextTask);
  run.sourceMessageId = sourceMessageId;
  // Marks this run for its timers: scheduleNext remembers the number and drops a timer whose run
  // no longer has it.
  run.generation = ++m_nextGeneration;
  m_taskIds.append(run.taskId);
  using Kind = Step::Kind;
  auto add = [&run](Kind kind, JsonObject data) { run.steps.append({kind, std::move(data)}); };
  add(Kind::update, {{QStringLiteral("status"), QStringLiteral("waiting")}});
  add(Kind::update, {{QStringLiteral("status"), QStringLiteral("queued")},
                     {QStringLiteral("type"), QStringLiteral("queued")},
                     {QStringLiteral("display_event_type"), QStringLiteral("agent_queue.queued")}});
  add(Kind::update, {{QStringLiteral("status"), QStringLiteral("processing")},
                     {QStringLiteral("display_event_type"), QStringLiteral("task.dispatch.started")}});
  for (const FakeAgentToolCall& call : std::as_const(run.script.toolCalls)) {
    JsonObject input{{QStringLiteral("item_id"), call.itemId},
                     {QStringLiteral("name"), call.name},
                     {QStringLiteral("phase"), QStringLiteral("input")},
                     {QStringLiteral("status"), QStringLiteral("start")}};
    // An absent input leaves the key out of the event altogether, and the same goes for the output
    // below.
    if (!call.input.isAbsent()) input.insert(QStringLiteral("input"), call.input);
    add(Kind::delta, {{QStringLiteral("stream_phase"), QStringLiteral("tool")}, {QStringLiteral("tool_call"), input}});
    // The output delta says "completed" whatever the exit code is, so a failed tool call shows
    // only in "exit_code".
    JsonObject output{{QStringLiteral("item_id"), call.itemId},
                      {QStringLiteral("name"), call.name},
                      {QStringLiteral("phase"), QStringLiteral("output")},
                      {QStringLiteral("status"), QStringLiteral("completed")},
                      {QStringLiteral("exit_code"), call.exitCode}};
    if (!call.output.isAbsent()) output.insert(QStringLiteral("output"), call.output);
    add(Kind::delta, {{QStringLiteral("stream_phase"), QStringLiteral("tool")}, {QStringLiteral("tool_call"), output}});
  }
  // Both pauses come after the tool calls and before the answer. With both set, the question is
  // asked only once the approval has been answered.
  if (run.script.askToolApproval) add(Kind::approval, {});
  if (run.script.askGuidedQuestion) add(Kind::question, {});
  for (const QString& chunk : std::as_const(run.script.answerChunks)) {
    add(Kind::delta,
        {{QStringLiteral("stream_phase"), QStringLiteral("answer")}, {QStringLiteral("delta_text"), chunk}});
  }
  // Added to every run as its last step, so a run ends through the finish branch of advance, with
  // either a result or a failure.
  add(Kind::finish, {});
  return run;
}

// Looks the run up again on each turn, because a step may have put it on hold for the user.
// Without a delay the loop sends everything up to the next question or the end in one call.
void FakeChatAgent::advance(const QString& taskId) {
  while (true) {
    auto it = m_runs.find(taskId);
    if (it == m_runs.end() || it->awaiting) return;
    if (it->next >= it->steps.size()) {
      m_runs.erase(it);
      return;
    }
    // The position moves on before the step is carried out, so a run that stops for the user
    // resumes at the step after the question instead of asking again.
    const Step step = it->steps.at(it->next++);
    const QList<JsonObject> frames = framesOf(*it, step);
    if (step.kind == Step::Kind::approval) {
      // Must be the same text as the "approval_request_id" in framesOf, since onApprovalAnswer
      // compares the two: "approval-task-1" for "task-1". It is set before the push, so the task
      // already counts as waiting when the request goes out.
      it->awaiting = QStringLiteral("approval-%1").arg(it->taskId);
    } else if (step.kind == Step::Kind::question) {
      it->awaiting = QStringLiteral("question");
    }
    push(frames);
    if (step.kind == Step::Kind::finish) {
      m_runs.remove(taskId);
      return;
    }
    // The first step goes out at once and each later one after a pause. With a delay of 100 ms the
    // default script has six steps, so it finishes 500 ms after it began.
    if (it->script.stepDelayMs > 0) {
      scheduleNext(taskId);
      return;
    }
  }
}

void FakeChatAgent::scheduleNext(const QString& taskId) {
  const auto it = m_runs.constFind(taskId);
  // A run that waits for the user gets no timer. The answer handler calls this again after
  // clearing the wait.
  if (it == m_runs.cend() || it->awaiting) return;
  // The timer keeps the id and the generation, not the iterator, which a change to m_runs could
  // invalidate before the timer fires.
  const quint64 generation = it->generation;
  defaultClock().singleShot(it->script.stepDelayMs, this, [this, taskId, generation] {
    const auto run = m_runs.constFind(taskId);
    // A cancelled (or finished) run leaves its timer without work.
    if (run == m_runs.cend() || run->generation != generation) return;
    advance(taskId);
  });
}

// Changes the run as it goes (status, sequence and answer text), so each step must pass through
// here once and in order.
QList<JsonObject> FakeChatAgent::framesOf(Run& run, const Step& step) {
  using Kind = Step::Kind;
  switch (step.kind) {
    case Kind::update: {
      // Kept on the run because later frames without a status of their own repeat it: an approval
      // request goes out as "processing".
      run.status = text(step.data, "status");
      return {frame(QStringLiteral("agent_task.updated"), update(run, step.data))};
    }
    case Kind::delta: {
      JsonObject data{{QStringLiteral("conversation_id"), run.conversationId},
                      {QStringLiteral("task_id"), run.taskId},
                      {QStringLiteral("sequence"), ++run.sequence},
                      {QStringLiteral("reply_type"), QStringLiteral("text")}};
      for (const auto& [key, value] : step.data) data.insert(key, value);
      if (text(step.data, "stream_phase") == QLatin1StringView("answer")) {
        // The accumulated text must include this chunk, so the chunk is added first. Chunks "a"
        // and "b" are sent with the accumulated texts "a" and "ab".
        run.answer += text(step.data, "delta_text");
        data.insert(QStringLiteral("accumulated_text"), run.answer);
      }
      if (run.sourceMessageId) data.insert(QStringLiteral("source_message_id"), *run.sourceMessageId);
      return {frame(QStringLiteral("agent_reply.delta"), data)};
    }
    case Kind::approval: {
      // onApprovalAnswer takes "approve" as consent and any other decision as a refusal.
      JsonArray options{option(QStringLiteral("允许"), QStringLiteral("approve")),
                        option(QStringLiteral("拒绝"), QStringLiteral("deny"))};
      return {frame(QStringLiteral("agent_task.updated"),
                    update(run, {{QStringLiteral("type"), QStringLiteral("tool_approval_requested")},
                                 {QStringLiteral("approval_request_id"), QStringLiteral("approval-%1").arg(run.taskId)},
                                 {QStringLiteral("title"), QStringLiteral("需要你的确认")},
                                 {QStringLiteral("tool_name"), QStringLiteral("Bash")},
                                 {QStringLiteral("command_preview"), QStringLiteral("rm -rf build")},
                                 {QStringLiteral("risk_level"), QStringLiteral("high")},
                                 {QStringLiteral("options"), options}}))};
    }
    case Kind::question: {
      JsonArray labels{JsonObject{{QStringLiteral("label"), QStringLiteral("简短")}},
                       JsonObject{{QStringLiteral("label"), QStringLiteral("详细")}}};
      JsonArray questions{JsonObject{{QStringLiteral("header"), QStringLiteral("回答方式")},
                                     {QStringLiteral("question"), QStringLiteral("你想要怎样的回答？")},
                                     {QStringLiteral("options"), labels},
                                     {QStringLiteral("multi_select"), true}}};
      // Leaves out "questions", so the event holds the bare question text and no options to pick
      // from.
      if (run.script.freeTextQuestion) {
        return {frame(QStringLiteral("agent_task.updated"),
                      update(run, {{QStringLiteral("type"), QStringLiteral("guided_question")},
                                   {QStringLiteral("question"), QStringLiteral("笔记放在哪个文件夹？")}}))};
      }
      return {frame(QStringLiteral("agent_task.updated"),
                    update(run, {{QStringLiteral("type"), QStringLiteral("guided_question")},
                                 {QStringLiteral("question"), QStringLiteral("继续之前有一个问题")},
                                 {QStringLiteral("questions"), questions}}))};
    }
    case Kind::finish: {
      // A failed run stores no message and gets no entry in m_results, although its answer chunks
      // have already been streamed.
      if (run.script.failureCode) {
        run.status = QStringLiteral("failed");
        return {frame(QStringLiteral("agent_task.updated"),
                      update(run, {{QStringLiteral("status"), QStringLiteral("failed")},
                                   {QStringLiteral("last_error_code"), *run.script.failureCode}}))};
      }
      // The reply names its agent, as the server's replies do: the client finds the agent's picture by it.
      JsonObject agent{{QStringLiteral("task_id"), run.taskId},
                       {QStringLiteral("task_status"), QStringLiteral("completed")},
                       {QStringLiteral("display_name"), m_displayName}};
      // Stored before the frames are built, because the completed update has to name the message's
      // id. storeMessage pushes no event, which leaves this step to announce the message itself,
      // after the task update.
      const JsonObject result =
          m_delivery->storeMessage(run.conversationId, m_agentUserId, run.answer, QStringLiteral("agent"),
                                   {{QStringLiteral("task_id"), run.taskId},
                                    {QStringLiteral("agent_reply_type"), QStringLiteral("text")},
                                    {QStringLiteral("display_name"), m_displayName},
                                    {QStringLiteral("metadata"), JsonObject{{QStringLiteral("agent"), agent}}}});
      // Kept apart from m_runs, so resultMessage still works after the run has been removed.
      m_results.insert(run.taskId, result);
      run.status = QStringLiteral("completed");
      return {frame(QStringLiteral("agent_task.updated"),
                    update(run, {{QStringLiteral("status"), QStringLiteral("completed")},
                                 {QStringLiteral("result_message_id"), text(result, "id")}})),
              frame(QStringLiteral("message.created"), result)};
    }
  }
  return {};
}

// Builds the fields shared by the task events. The given fields go in last and win, so a step can
// replace the run's status with its own.
JsonObject FakeChatAgent::update(const Run& run, JsonObject fields) const {
  JsonObject data{{QStringLiteral("task_id"), run.taskId},
                  {QStringLiteral("conversation_id"), run.conversationId},
                  {QStringLiteral("status"), run.status},
                  {QStringLiteral("user_id"), m_agentUserId},
                  {QStringLiteral("agent"), JsonObject{{QStringLiteral("id"), m_agentUserId},
                                                       {QStringLiteral("display_name"), m_displayName},
                                                       {QStringLiteral("avatar_url"), QString()}}}};
  if (run.sourceMessageId) data.insert(QStringLiteral("source_message_id"), *run.sourceMessageId);
  for (const auto& [key, value] : fields) data.insert(key, value);
  return data;
}

JsonObject FakeChatAgent::frame(const QString& eventType, const JsonObject& data) {
  // The counter runs across all tasks, and the prefix keeps these ids distinct from the
  // "delivery-evt-" ids that FakeChatDelivery puts on the same connection.
  return {{QStringLiteral("event_id"), QStringLiteral("agent-evt-%1").arg(++m_nextEvent)},
          {QStringLiteral("event_type"), eventType},
          {QStringLiteral("occurred_at"), nowText()},
          {QStringLiteral("message"), nullptr},
          {QStringLiteral("data"), data}};
}

void FakeChatAgent::push(const QList<JsonObject>& frames) {
  for (const JsonObject& f : frames) m_realtime->push(f);
}

void FakeChatAgent::onApprovalAnswer(const JsonObject& data) {
  const QString taskId = text(data, "task_id");
  const auto it = m_runs.find(taskId);
  // An empty optional differs from every string, so a task that is not waiting ignores the answer
  // even if the request id is missing. Answers for unknown tasks or other requests are dropped
  // without an event.
  if (it == m_runs.end() || it->awaiting != text(data, "approval_request_id")) return;
  const QString decision = text(data, "decision");
  // A refusal does not end the run: it is reported as "denied" and the remaining steps follow as
  // they would after consent.
  const QString status =
      decision == QLatin1StringView("approve") ? QStringLiteral("approved") : QStringLiteral("denied");
  // Must be cleared before the run goes on, since advance and scheduleNext both return at once for
  // a waiting run.
  it->awaiting.reset();
  // Read before the push, so nothing after the push depends on the iterator.
  const qint64 stepDelayMs = it->script.stepDelayMs;
  push({frame(QStringLiteral("agent_task.updated"),
              update(*it, {{QStringLiteral("type"), QStringLiteral("tool_approval_resolved")},
                           {QStringLiteral("approval_request_id"), text(data, "approval_request_id")},
                           {QStringLiteral("tool_approval_status"), status},
                           {QStringLiteral("selected_decision"), decision},
                           {QStringLiteral("client_action_id"), text(data, "client_action_id")},
                           {QStringLiteral("resolved_at"), nowText()}}))});
  stepDelayMs > 0 ? scheduleNext(taskId) : advance(taskId);
}

void FakeChatAgent::onQuestionAnswer(const JsonObject& data) {
  const QString taskId = text(data, "task_id");
  const auto it = m_runs.find(taskId);
  // The marker is the same for every task, so the task id alone decides which question is being
  // answered.
  if (it == m_runs.end() || it->awaiting != QLatin1StringView("question")) return;
  it->awaiting.reset();
  const qint64 stepDelayMs = it->script.stepDelayMs;
  // The reply opens with what the user answered: "A" followed by the chunk "ok" accumulates to
  // "A：ok", and the stored result message begins the same way.
  it->answer += text(data, "content") + QStringLiteral("：");
  push({frame(QStringLiteral("agent_task.updated"),
              update(*it, {{QStringLiteral("type"), QStringLiteral("guided_answered")},
                           {QStringLiteral("answer_client_message_id"), text(data, "client_message_id")}}))});
  stepDelayMs > 0 ? scheduleNext(taskId) : advance(taskId);
}

void FakeChatAgent::onCancel(const JsonObject& data) {
  const QString taskId = text(data, "task_id");
  const QString actionId = text(data, "client_action_id");
  const auto it = m_runs.find(taskId);
  if (it == m_runs.end()) {
    // There is no run left to describe, so a temporary one supplies the ids from the command. Its
    // status is "completed" however the task ended, and also for an id that never existed.
    Run gone;
    gone.conversationId = text(data, "conversation_id");
    gone.taskId = taskId;
    gone.status = QStringLiteral("completed");
    push({frame(QStringLiteral("agent_task.updated"),
                update(gone, {{QStringLiteral("type"), QStringLiteral("cancel_failed")},
                              {QStringLiteral("cancel_status"), QStringLiteral("failed")},
                              {QStringLiteral("cancel_failed_reason"), QStringLiteral("TASK_NOT_RUNNING")},
                              {QStringLiteral("client_action_id"), actionId}}))});
    return;
  }
  // Copied because erasing invalidates the iterator while both frames still need the run. Once it
  // is erased, a timer still pending for this task finds nothing to do.
  const Run run = *it;
  m_runs.erase(it);
  // A second copy, so that the "cancelling" event still shows the status the run had, such as
  // "processing", and only the event after it says "cancelled".
  Run cancelled = run;
  cancelled.status = QStringLiteral("cancelled");
  push({frame(QStringLiteral("agent_task.updated"),
              update(run, {{QStringLiteral("type"), QStringLiteral("cancelling")},
                           {QStringLiteral("cancel_status"), QStringLiteral("requested")},
                           {QStringLiteral("client_action_id"), actionId}})),
        frame(QStringLiteral("agent_task.updated"),
              update(cancelled, {{QStringLiteral("type"), QStringLiteral("cancelled")},
                                 {QStringLiteral("cancel_status"), QStringLiteral("cancelled")},
                                 {QStringLiteral("client_action_id"), actionId}}))});
}

}  // namespace tovan::testing
