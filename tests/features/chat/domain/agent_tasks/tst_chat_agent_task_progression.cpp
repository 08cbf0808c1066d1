/*
 * Checks the in-memory rules that decide whether a report about an agent task may still change
 * what is known of it. Reports, answer deltas and restored displays go into the progression
 * tracker, which answers with a verdict and the phase the task now has. Beside it stand a barrier
 * that refuses finished tasks and repeated sequences, and a generation counter that tells whether
 * a task changed after a token was captured. The three share nothing, yet the tests hold them to
 * the same key trimming and the same limits of 128 conversations and 256 tasks per conversation.
 * Within a test the order of calls matters, as each call is judged against the state left by the
 * earlier ones.
 */
#include <QtTest>

#include "agent_task_fixtures.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_mutation_generation.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_progression.h"
#include "features/chat/domain/agent_tasks/chat_agent_terminal_barrier.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

// QFETCH and addColumn carry the phase through Qt's meta type system, so it must be declared at
// global scope before the data slots use it.
Q_DECLARE_METATYPE(tovan::ChatAgentTaskPhase)

namespace {

// The canonical, already trimmed key. Several tests pass a padded form such as " c1 " and expect
// it to hit the same entry.
const ChatAgentTaskKey kTask{u"c1"_s, u"t1"_s};

// Leaves type and resultMessageId unset, so the phase follows from the status and the display
// event alone. A "completed" report built here is therefore terminal at once, while one with a
// result id would first wait for the final message.
ChatAgentTaskProgressionInput report(const QString& status, qint64 second = 0,
                                     std::optional<QString> displayEventType = std::nullopt,
                                     std::optional<QString> reason = std::nullopt) {
  return {.key = kTask,
          .status = status,
          .displayEventType = std::move(displayEventType),
          .reason = std::move(reason),
          .occurredAt = atSecond(second)};
}

// The phase in a decision is the one the task holds after the call. A rejected decision thus names
// the phase that was kept, not the one that was asked for, and an accepted one need not mean that
// the phase moved.
ChatAgentTaskProgressionDecision accepted(ChatAgentTaskPhase phase) { return {true, phase}; }
ChatAgentTaskProgressionDecision rejected(ChatAgentTaskPhase phase) { return {false, phase}; }

// A task that was processing and got re-queued because the provider was busy at second 10, after answer
// delta 3 and display sequence 5.
ChatAgentTaskProgression rolledBackTask() {
  ChatAgentTaskProgression progression;
  // The order counts: only a task that is already processing gets the barrier on a re-queue, and
  // the two sequences must be in place before it, because the barrier measures later ones against
  // them.
  progression.acceptTask(report(u"processing"_s));
  progression.acceptAnswerEvidence(kTask, 3);
  progression.acceptRestoration(5, kTask);
  // The padding and mixed case are deliberate: event type and reason have to be trimmed and
  // compared without regard to case for this to count as a provider-busy rollback.
  const auto rollback =
      progression.acceptTask(report(u"queued"_s, 10, u" Agent_Queue.Queued "_s, u"PROVIDER_CHANNEL_BUSY "_s));
  // Q_ASSERT vanishes in release builds, so the acceptTask call stands outside it; otherwise the
  // rollback itself would be skipped there.
  Q_ASSERT(rollback == accepted(ChatAgentTaskPhase::queued));
  return progression;
}

// Gives distinct ids whose number shows the insertion order, which makes it easy to name the entry
// that an eviction should hit.
QString id(int n) { return u"id%1"_s.arg(n); }

}  // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data feeds rows to the slot of
// the same name. Each test builds its own trackers, so no state passes from one to the next.
class ChatAgentTaskProgressionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Rows mix fields that disagree in order to pin down which one wins. A null QString() stands for
  // an absent field, while a blank but non-null text is handed over as present.
  void phaseOfAReport_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("displayEventType");
    QTest::addColumn<QString>("resultMessageId");
    QTest::addColumn<ChatAgentTaskPhase>("phase");
    using P = ChatAgentTaskPhase;
    QTest::newRow("completed with result") << u"completed"_s << QString() << QString() << u"m9"_s << P::awaitingFinal;
    // The two spaces reach the tracker as a present but blank result id. That counts as no result,
    // so there is nothing to wait for and the task is terminal.
    QTest::newRow("completed, blank result") << u" Completed "_s << QString() << QString() << u"  "_s << P::terminal;
    QTest::newRow("type failed beats status")
        << u"processing"_s << u"failed"_s << QString() << QString() << P::terminal;
    QTest::newRow("type completed with result")
        << u"processing"_s << u"completed"_s << QString() << u"m9"_s << P::awaitingFinal;
    QTest::newRow("cancelled") << u"cancelled"_s << QString() << QString() << QString() << P::terminal;
    // The dispatch event outranks both other fields: status and type say queued, yet the phase is
    // processing.
    QTest::newRow("dispatch started") << u"queued"_s << u"queued"_s << u"Task.Dispatch.Started"_s << QString()
                                      << P::processing;
    // Here the event pulls the other way, and a status of processing still yields queued.
    QTest::newRow("queue event") << u"processing"_s << QString() << u"agent_queue.queued"_s << QString() << P::queued;
    QTest::newRow("type queued beats status") << u"processing"_s << u"queued"_s << QString() << QString() << P::queued;
    QTest::newRow("status processing") << u"processing"_s << u"waiting"_s << QString() << QString() << P::processing;
    QTest::newRow("type processing") << u"queued"_s << u"processing"_s << QString() << QString() << P::processing;
    QTest::newRow("status queued") << u"queued"_s << QString() << QString() << QString() << P::queued;
    // An unknown status does not fail. It falls back to waiting, the earliest phase, so it cannot
    // push a task ahead by mistake.
    QTest::newRow("anything else") << u"guided_question"_s << QString() << QString() << QString() << P::waiting;
  }

  void phaseOfAReport() {
    QFETCH(QString, status);
    QFETCH(QString, type);
    QFETCH(QString, displayEventType);
    QFETCH(QString, resultMessageId);
    QFETCH(ChatAgentTaskPhase, phase);
    // Tests for null rather than empty, so that the blank result id of one row is still passed on.
    auto orNone = [](const QString& text) { return text.isNull() ? std::nullopt : std::optional(text); };
    const ChatAgentTaskProgressionInput input{.key = kTask,
                                              .status = status,
                                              .type = orNone(type),
                                              .displayEventType = orNone(displayEventType),
                                              .resultMessageId = orNone(resultMessageId)};
    QCOMPARE(ChatAgentTaskProgression::phaseFrom(input), phase);
    // A fresh tracker has no earlier phase to compare with, so the first report is accepted
    // whatever phase it yields, even terminal.
    ChatAgentTaskProgression progression;
    QCOMPARE(progression.acceptTask(input), accepted(phase));
  }

  // Walks one task from waiting to terminal. Repeating the current phase is accepted, a step back
  // is rejected and leaves the phase as it was, and steps may be skipped: the task goes from
  // processing straight to terminal without awaitingFinal.
  void phasesOnlyMoveForward() {
    ChatAgentTaskProgression progression;
    QCOMPARE(progression.acceptTask(report(u"waiting"_s)), accepted(ChatAgentTaskPhase::waiting));
    QCOMPARE(progression.acceptTask(report(u"processing"_s)), accepted(ChatAgentTaskPhase::processing));
    QCOMPARE(progression.acceptTask(report(u"processing"_s)), accepted(ChatAgentTaskPhase::processing));
    QCOMPARE(progression.acceptTask(report(u"waiting"_s)), rejected(ChatAgentTaskPhase::processing));
    // A re-queue without the provider-busy reason is a step back.
    QCOMPARE(progression.acceptTask(report(u"queued"_s, 1, u"agent_queue.queued"_s)),
             rejected(ChatAgentTaskPhase::processing));
    QCOMPARE(progression.acceptTask(report(u"completed"_s)), accepted(ChatAgentTaskPhase::terminal));
    QCOMPARE(progression.acceptTask(report(u"processing"_s)), rejected(ChatAgentTaskPhase::terminal));
    // Once terminal, a task is closed to answers and restorations too, even with sequence 9 where
    // none was seen before. Marking it terminal again is still accepted, so callers may repeat
    // that call.
    QCOMPARE(progression.acceptAnswerEvidence(kTask, 9), rejected(ChatAgentTaskPhase::terminal));
    QCOMPARE(progression.acceptRestoration(9, kTask), rejected(ChatAgentTaskPhase::terminal));
    QCOMPARE(progression.markTerminal(kTask), accepted(ChatAgentTaskPhase::terminal));
  }

  void awaitingFinalTakesOnlyTheEnd() {
    ChatAgentTaskProgression progression;
    const ChatAgentTaskProgressionInput completed{.key = kTask, .status = u"completed"_s, .resultMessageId = u"m9"_s};
    QCOMPARE(progression.acceptTask(completed), accepted(ChatAgentTaskPhase::awaitingFinal));
    // An answer delta is evidence of processing, which lies before awaitingFinal, so it is refused
    // like the plain processing report after it. A failure still gets through because terminal
    // lies ahead.
    QCOMPARE(progression.acceptAnswerEvidence(kTask, 1), rejected(ChatAgentTaskPhase::awaitingFinal));
    QCOMPARE(progression.acceptTask(report(u"processing"_s)), rejected(ChatAgentTaskPhase::awaitingFinal));
    QCOMPARE(progression.acceptTask(report(u"failed"_s)), accepted(ChatAgentTaskPhase::terminal));
  }

  void rollbackFromQueuedIsRefused() {
    ChatAgentTaskProgression progression;
    progression.acceptTask(report(u"waiting"_s));
    // Not processing: a queued report moves forward, no barrier is set.
    QCOMPARE(progression.acceptTask(report(u"queued"_s, 10, u"agent_queue.queued"_s, u"provider_channel_busy"_s)),
             accepted(ChatAgentTaskPhase::queued));
    // This report carries no dispatch event and its time, second 1, is before the queued report's
    // second 10. A barrier would have refused it on both counts, so its acceptance shows that none
    // was set.
    QCOMPARE(progression.acceptTask(report(u"processing"_s, 1)), accepted(ChatAgentTaskPhase::processing));
  }

  // After a provider-busy re-queue, late processing reports from the earlier run must not make the
  // task look active again. A newer timestamp alone is not enough: second 20 is past the rollback
  // at second 10, but without the dispatch event it is refused.
  void queueBarrierHoldsUntilALaterDispatch() {
    ChatAgentTaskProgression progression = rolledBackTask();
    QCOMPARE(progression.acceptTask(report(u"processing"_s, 20)), rejected(ChatAgentTaskPhase::queued));
    // A tool delta reports processing with type processing.
    ChatAgentTaskProgressionInput tool = report(u"processing"_s, 20);
    tool.type = u"processing"_s;
    QCOMPARE(progression.acceptTask(tool), rejected(ChatAgentTaskPhase::queued));
    // The dispatch has to be strictly later than the rollback. Second 10 equals it and is refused,
    // second 11 passes and lifts the barrier.
    QCOMPARE(progression.acceptTask(report(u"processing"_s, 10, u"task.dispatch.started"_s)),
             rejected(ChatAgentTaskPhase::queued));
    QCOMPARE(progression.acceptTask(report(u"processing"_s, 11, u"task.dispatch.started"_s)),
             accepted(ChatAgentTaskPhase::processing));
    // The barrier is gone: plain reports go through again.
    QCOMPARE(progression.acceptTask(report(u"processing"_s, 12)), accepted(ChatAgentTaskPhase::processing));
  }

  void queueBarrierLetsNewerAnswersThrough() {
    ChatAgentTaskProgression progression = rolledBackTask();
    // Deltas from before the rollback are accepted but leave the task queued.
    QCOMPARE(progression.acceptAnswerEvidence(kTask, 2), accepted(ChatAgentTaskPhase::queued));
    // Delta 3 is the last one seen before the rollback, so it still counts as old. The plain
    // report that follows is refused, which proves the barrier is standing; delta 4 is the first
    // to lift it, and then the very same report passes.
    QCOMPARE(progression.acceptAnswerEvidence(kTask, 3), accepted(ChatAgentTaskPhase::queued));
    QCOMPARE(progression.acceptTask(report(u"processing"_s, 20)), rejected(ChatAgentTaskPhase::queued));
    QCOMPARE(progression.acceptAnswerEvidence(kTask, 4), accepted(ChatAgentTaskPhase::processing));
    QCOMPARE(progression.acceptTask(report(u"processing"_s, 20)), accepted(ChatAgentTaskPhase::processing));
  }

  // Differs from rolledBackTask in that no delta or display sequence is recorded before the
  // re-queue. Sequence 1, which would be too old there against 3 and 5, is therefore enough for
  // both calls here.
  void queueBarrierWithoutEarlierEvidence() {
    ChatAgentTaskProgression progression;
    progression.acceptTask(report(u"processing"_s));
    progression.acceptTask(report(u"queued"_s, 10, u"agent_queue.queued"_s, u"provider_channel_busy"_s));
    // Nothing was captured at the rollback: any answer delta lifts the barrier, any restoration replays.
    QCOMPARE(progression.acceptRestoration(1, kTask), accepted(ChatAgentTaskPhase::queued));
    QCOMPARE(progression.acceptAnswerEvidence(kTask, 1), accepted(ChatAgentTaskPhase::processing));
  }

  void restorationSequences() {
    ChatAgentTaskProgression progression = rolledBackTask();
    // Display 5 was already applied before the rollback, so replaying it is refused. Display 6 is
    // newer and passes once; its repeat is a duplicate. The phase stays queued throughout, since a
    // restoration alone does not make a task processing.
    QCOMPARE(progression.acceptRestoration(5, kTask), rejected(ChatAgentTaskPhase::queued));
    QCOMPARE(progression.acceptRestoration(6, kTask), accepted(ChatAgentTaskPhase::queued));
    QCOMPARE(progression.acceptRestoration(6, kTask), rejected(ChatAgentTaskPhase::queued));
    // The barrier went with display 6: a plain processing report is accepted.
    QCOMPARE(progression.acceptTask(report(u"processing"_s, 20)), accepted(ChatAgentTaskPhase::processing));

    ChatAgentTaskProgression fresh;
    // An unseen task enters as waiting when a display is restored. The key is trimmed first, so
    // the second call with the clean key finds the same entry and refuses sequence 4 as a repeat.
    QCOMPARE(fresh.acceptRestoration(4, {u" c1 "_s, u"t1"_s}), accepted(ChatAgentTaskPhase::waiting));
    QCOMPARE(fresh.acceptRestoration(4, kTask), rejected(ChatAgentTaskPhase::waiting));
    // Sequences and phases are kept per task: t2 knows nothing of t1 and goes to processing on its
    // first delta.
    QCOMPARE(fresh.acceptAnswerEvidence({u"c1"_s, u"t2"_s}, 1), accepted(ChatAgentTaskPhase::processing));
  }

  void seedingFromAStoredPlaceholder() {
    ChatAgentTaskProgression progression;
    // Neither a missing placeholder nor one without a task id may create an entry, as there would
    // be no key to store it under.
    progression.seedFromPlaceholder(std::nullopt);
    progression.seedFromPlaceholder(agentPlaceholder(R"({"agent":{"task_status":"processing"}})"));
    QCOMPARE(progression.phaseOf(kTask), std::nullopt);

    const DmMessage processing = agentPlaceholder(R"({"agent":{"task_id":" t1 ","task_status":" Processing "}})");
    progression.seedFromPlaceholder(processing);
    QCOMPARE(progression.phaseOf(kTask), ChatAgentTaskPhase::processing);
    // Seeding the same placeholder again changes nothing. The waiting report that follows is
    // refused, so a seeded phase guards against steps back just like a reported one.
    progression.seedFromPlaceholder(processing);
    QCOMPARE(progression.acceptTask(report(u"waiting"_s)), rejected(ChatAgentTaskPhase::processing));

    // Completed with its durable result: terminal.
    progression.seedFromPlaceholder(
        agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":"completed"}})", u"done"_s, u"sent"_s, u"m9"_s));
    QCOMPARE(progression.phaseOf(kTask), ChatAgentTaskPhase::terminal);

    // Completed and waiting for its result message.
    ChatAgentTaskProgression waiting;
    // The result id stands only in the metadata here, unlike the case above where the message
    // itself has its result. The task is therefore held at awaitingFinal instead of being closed.
    waiting.seedFromPlaceholder(
        agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":"completed","result_message_id":"m9"}})"));
    QCOMPARE(waiting.phaseOf(kTask), ChatAgentTaskPhase::awaitingFinal);
  }

  // Covers both limits of the store, 128 conversations and 256 tasks within one conversation, and
  // that touching an entry saves it from being the next to go.
  void storeEvictsTheLeastRecentlyUsed() {
    ChatAgentTaskProgressionStore<int> store;
    for (int i = 0; i < 128; ++i) store.put({id(i), u"t"_s}, i);
    QVERIFY(store.touch({id(0), u"t"_s}));
    // Looking up an unknown key must not insert it. Had it done so, one more conversation would
    // have been evicted and the first id below would be id(3) instead of id(2).
    QCOMPARE(store.touch({id(999), u"t"_s}), nullptr);
    // The 129th conversation pushes out id(1), because id(0) was touched just before. The id list
    // runs from least to most recently used, hence id(2) first and id(128) last.
    store.put({id(128), u"t"_s}, 128);
    QCOMPARE(store.conversationIds().size(), 128);
    QVERIFY(!store.conversationIds().contains(id(1)));
    QCOMPARE(store.conversationIds().first(), id(2));
    QCOMPARE(store.conversationIds().last(), id(128));

    // The padded " c " and the clean "c" are one conversation. Its 256 tasks fill it exactly;
    // after id(0) is touched, the 257th evicts id(1).
    for (int i = 0; i < 256; ++i) store.put({u" c "_s, id(i)}, i);
    store.touch({u"c"_s, id(0)});
    store.put({u"c"_s, id(256)}, 256);
    const QStringList tasks = store.taskIds(u"c"_s);
    QCOMPARE(tasks.size(), 256);
    QVERIFY(tasks.contains(id(0)));
    QVERIFY(!tasks.contains(id(1)));
    QCOMPARE(tasks.first(), id(2));

    store.remove({u"c"_s, id(0)});
    QCOMPARE(store.taskIds(u"c"_s).size(), 255);
    store.put({u"x"_s, u"only"_s}, 1);
    // Removing the last task of a conversation must drop the conversation as well, or an empty one
    // would take up one of the 128 places.
    store.remove({u"x"_s, u" only "_s});
    QVERIFY(!store.conversationIds().contains(u"x"_s));
  }

  void the129thConversationIsEvictedEverywhere() {
    ChatAgentTaskProgression progression;
    ChatAgentTerminalBarrier barrier;
    ChatAgentTaskMutationGeneration mutations;
    const ChatAgentTaskMutationGenerationToken before = mutations.captureConversation(id(0));
    // Fills all three trackers to exactly 128 conversations, with id(0) the oldest, so that the
    // next new conversation has to evict it from each.
    for (int i = 0; i < 128; ++i) {
      progression.markTerminal({id(i), u"t"_s});
      barrier.markTerminal(id(i), u"t"_s);
      mutations.recordMutation(id(i), u"t"_s);
    }
    // Taken after the change to id(0) but before its eviction. On its own record this token would
    // see no change, so the true result below can only come from the eviction.
    const ChatAgentTaskMutationGenerationToken late = mutations.captureConversation(id(0));
    progression.markTerminal({id(128), u"t"_s});
    barrier.markTerminal(id(128), u"t"_s);
    mutations.recordMutation(id(128), u"t"_s);

    QCOMPARE(progression.phaseOf({id(0), u"t"_s}), std::nullopt);
    QCOMPARE(progression.phaseOf({id(1), u"t"_s}), ChatAgentTaskPhase::terminal);
    QVERIFY(!barrier.isTerminalTask(id(0), u"t"_s));
    QVERIFY(barrier.isTerminalTask(id(1), u"t"_s));
    QCOMPARE(barrier.conversationIds().size(), 128);
    // An evicted conversation counts as changed for every token older than the eviction.
    QVERIFY(mutations.hasMutationSince(id(0), u"t"_s, before));
    QVERIFY(mutations.hasMutationSince(id(0), u"t"_s, late));
    // A token captured now is younger than the eviction, so the lost history no longer matters to
    // it.
    QVERIFY(!mutations.hasMutationSince(id(0), u"t"_s, mutations.captureConversation(id(0))));
  }

  // Each pair of task and lane has its own counter, and a sequence must exceed the last one
  // accepted there. Gaps are fine, as 5 after 1 shows, while an equal or lower number is refused.
  void barrierSequencesRiseStrictlyPerLane() {
    ChatAgentTerminalBarrier barrier;
    const auto answer = ChatAgentReplySequenceLane::answer;
    const auto tool = ChatAgentReplySequenceLane::tool;
    QVERIFY(barrier.acceptSequence(u"c1"_s, answer, std::nullopt, 1, u"t1"_s));
    QVERIFY(!barrier.acceptSequence(u" c1"_s, answer, std::nullopt, 1, u"t1 "_s));
    QVERIFY(barrier.acceptSequence(u"c1"_s, tool, std::nullopt, 1, u"t1"_s));
    QVERIFY(!barrier.acceptSequence(u"c1"_s, tool, std::nullopt, 0, u"t1"_s));
    QVERIFY(barrier.acceptSequence(u"c1"_s, answer, std::nullopt, 5, u"t1"_s));
    QVERIFY(!barrier.acceptSequence(u"c1"_s, answer, std::nullopt, 4, u"t1"_s));
    QVERIFY(barrier.acceptSequence(u"c1"_s, answer, std::nullopt, 1, u"t2"_s));
    // A blank conversation or task id is refused outright. Sequence 9 would otherwise be high
    // enough after 5, so the ids alone are the reason.
    QVERIFY(!barrier.acceptSequence(u" "_s, answer, std::nullopt, 9, u"t1"_s));
    QVERIFY(!barrier.acceptSequence(u"c1"_s, answer, std::nullopt, 9, u""_s));
  }

  // A task counts as finished through any of three signs: a terminal status in its placeholder, a
  // result message that replaced the placeholder, or an explicit mark in the barrier.
  void barrierRefusesFinishedTasks() {
    ChatAgentTerminalBarrier barrier;
    const auto answer = ChatAgentReplySequenceLane::answer;
    const DmMessage running = agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":"processing"}})");
    const DmMessage failed = agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":" FAILED"}})");
    // The status still says processing. The result message m9 is what makes this placeholder
    // terminal.
    const DmMessage replaced =
        agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":"processing"}})", u"done"_s, u"sent"_s, u"m9"_s);
    QVERIFY(!ChatAgentTerminalBarrier::isTerminal(std::nullopt));
    QVERIFY(!ChatAgentTerminalBarrier::isTerminal(running));
    QVERIFY(ChatAgentTerminalBarrier::isTerminal(failed));
    QVERIFY(ChatAgentTerminalBarrier::isTerminal(replaced));
    QVERIFY(!barrier.acceptSequence(u"c1"_s, answer, replaced, 1, u"t1"_s));
    QVERIFY(barrier.rejectsTaskUpdate(u"c1"_s, failed, u"t1"_s));
    QVERIFY(!barrier.rejectsTaskUpdate(u"c1"_s, running, u"t1"_s));
    QVERIFY(barrier.conversationIds().isEmpty());  // asking adds nothing

    QVERIFY(barrier.acceptSequence(u"c1"_s, answer, running, 1, u"t1"_s));
    barrier.markTerminal(u"c1"_s, u"t1"_s);
    QVERIFY(barrier.isTerminalTask(u" c1 "_s, u"t1"_s));
    // The mark in the barrier wins over a placeholder that still says processing, so a stale
    // stored message cannot reopen the task.
    QVERIFY(barrier.rejectsTaskUpdate(u"c1"_s, running, u"t1"_s));
    QVERIFY(!barrier.acceptSequence(u"c1"_s, answer, running, 2, u"t1"_s));

    // Forgetting the task forgets its terminal mark and its sequences.
    barrier.clearTask(u"c1"_s, u"t1"_s);
    QVERIFY(barrier.conversationIds().isEmpty());
    // Sequence 1 was already used for this task before the clear. Accepting it again shows that
    // the counter went together with the terminal mark.
    QVERIFY(barrier.acceptSequence(u"c1"_s, answer, running, 1, u"t1"_s));
  }

  void barrierForgetsEvictedTasksEntirely() {
    ChatAgentTerminalBarrier barrier;
    barrier.markTerminal(u"c1"_s, id(0));
    // These 256 tasks fill the conversation and push out id(0), the oldest, along with its
    // terminal mark.
    for (int i = 1; i <= 256; ++i) {
      QVERIFY(barrier.acceptSequence(u"c1"_s, ChatAgentReplySequenceLane::answer, std::nullopt, 1, id(i)));
    }
    QCOMPARE(barrier.recentTaskIds(u"c1"_s).size(), 256);
    QVERIFY(!barrier.isTerminalTask(u"c1"_s, id(0)));
    // A surviving terminal mark would refuse this. Accepting it brings id(0) back as the newest
    // task, which in turn evicts id(1).
    QVERIFY(barrier.acceptSequence(u"c1"_s, ChatAgentReplySequenceLane::answer, std::nullopt, 1, id(0)));
    // id(1) was the least recently used and went; its sequence starts over.
    QVERIFY(barrier.acceptSequence(u"c1"_s, ChatAgentReplySequenceLane::answer, std::nullopt, 1, id(1)));
  }

  // A token holds the trimmed conversation id and the counter value at capture time; a task has
  // changed if its latest recorded mutation came after that value.
  void mutationsSinceAToken() {
    ChatAgentTaskMutationGeneration mutations;
    const ChatAgentTaskMutationGenerationToken before = mutations.captureConversation(u" c1 "_s);
    QCOMPARE(before, (ChatAgentTaskMutationGenerationToken{u"c1"_s, 0}));
    mutations.recordMutation(u"c1"_s, u"t1"_s);
    // A blank conversation id is ignored and does not advance the counter, which stays at 1.
    mutations.recordMutation(u" "_s, u"t1"_s);
    QCOMPARE(mutations.generation(), 1);
    const ChatAgentTaskMutationGenerationToken after = mutations.captureConversation(u"c1"_s);
    QVERIFY(mutations.hasMutationSince(u"c1"_s, u" t1"_s, before));
    QVERIFY(!mutations.hasMutationSince(u"c1"_s, u"t1"_s, after));
    QVERIFY(!mutations.hasMutationSince(u"c1"_s, u"t2"_s, before));
    QVERIFY(!mutations.hasMutationSince(u"c2"_s, u"t1"_s, before));
    QVERIFY(!mutations.hasMutationSince(u"c1"_s, u""_s, before));

    // Clearing a task drops its record, so even an older token sees no change, unlike an eviction.
    // The next mutation gets a new number and is visible to that token again.
    mutations.clearTask(u"c1"_s, u"t1"_s);
    QVERIFY(!mutations.hasMutationSince(u"c1"_s, u"t1"_s, before));
    mutations.recordMutation(u"c1"_s, u"t1"_s);
    QVERIFY(mutations.hasMutationSince(u"c1"_s, u"t1"_s, before));

    mutations.clearConversation(u"c1"_s);
    QVERIFY(!mutations.hasMutationSince(u"c1"_s, u"t1"_s, before));
    mutations.clearTask(u"c1"_s, u"t3"_s);  // a cleared conversation stays cleared
    mutations.recordMutation(u"c1"_s, u"t2"_s);
    QVERIFY(mutations.hasMutationSince(u"c1"_s, u"t2"_s, before));
    QVERIFY(!mutations.hasMutationSince(u"c1"_s, u"t1"_s, before));

    mutations.clear();
    // Three valid mutations were recorded: t1, t1 again and t2. Clearing keeps the counter at 3;
    // if it restarted at 0, a token taken at 3 would miss the next change, which would be number
    // 1.
    QCOMPARE(mutations.generation(), 3);
    QVERIFY(!mutations.hasMutationSince(u"c1"_s, u"t2"_s, before));
  }

  void evictedTasksCountAsChanged() {
    ChatAgentTaskMutationGeneration mutations;
    mutations.recordMutation(u"c1"_s, id(0));
    const ChatAgentTaskMutationGenerationToken token = mutations.captureConversation(u"c1"_s);
    QVERIFY(!mutations.hasMutationSince(u"c1"_s, u"never-seen"_s, token));
    // With id(0) already stored, these make 257 tasks, one over the limit, so id(0) is evicted.
    for (int i = 1; i <= 256; ++i) mutations.recordMutation(u"c1"_s, id(i));
    QVERIFY(mutations.hasMutationSince(u"c1"_s, id(0), token));
    // After an eviction the tracker cannot tell a task it forgot from one it has not met. It
    // answers changed for both, which is the cautious side: a stale result is dropped rather than
    // applied.
    QVERIFY(mutations.hasMutationSince(u"c1"_s, u"never-seen"_s, token));
    QVERIFY(!mutations.hasMutationSince(u"c1"_s, u"never-seen"_s, mutations.captureConversation(u"c1"_s)));
  }
};

// Runs on QCoreApplication without a GUI. The class is declared in a .cpp file, so the moc output
// has to be included after it for the Q_OBJECT code to be built.
QTEST_GUILESS_MAIN(ChatAgentTaskProgressionTest)
#include "tst_chat_agent_task_progression.moc"
