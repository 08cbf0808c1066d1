/*
 * Checks how a ChatAgentReplyPlaybackSession decides, on each bind, whether a reply row is
 * hydrated, retained, animated live or finished by its final message. Messages are first reduced
 * to row facts, and bind compares those facts with the revisions and result ids it saw in earlier
 * binds. The returned binding gives a mode by row key and the controller that holds the text
 * records. Tests play the part of the rows: between binds they call hydrateTransient or
 * acceptLiveUpdate, and the next bind's answer depends on whether that happened.
 */
#include <QtTest>

#include "core/errors/argument_error.h"
#include "core/errors/state_error.h"
#include "features/chat/domain/playback/chat_agent_reply_playback_session.h"
#include "manual_clock.h"

using namespace tovan;
using Kind = ChatAgentReplyPlaybackRowKind;
using Mode = ChatAgentReplyPlaybackRowMode;
using Phase = ChatAgentReplyPlaybackPhase;

namespace {

// The fact is filled by position: row key, task, announced result id, server id, revision, kind.
// Several neighbours are optional strings, so two of them swapped would still compile and quietly
// change what a test means.
ChatAgentReplyPlaybackRowFact live(const QString& task, std::optional<QString> revision,
                                   std::optional<QString> resultId = std::nullopt) {
  return {
      QStringLiteral("client:") + task, task, std::move(resultId), std::nullopt, std::move(revision), Kind::transient};
}

// The delivered message has another row key than the live row, message: instead of client:, so the
// shared task id is what links the two.
ChatAgentReplyPlaybackRowFact result(const QString& task, const QString& serverId) {
  return {QStringLiteral("message:") + serverId, task, std::nullopt, serverId, std::nullopt, Kind::durableFinal};
}

}  // namespace

class TestChatAgentReplyPlaybackSession : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void rowFacts_data() {
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<QString>("taskId");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("sending");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("serverId");
    QTest::addColumn<QString>("resultId");
    QTest::addColumn<int>("kind");  // -1: no fact
    // The client id prefix alone rules this row out, although it has a task and is sending, which
    // would otherwise make it transient.
    QTest::newRow("agent event row") << "agent-event:1"
                                     << "t"
                                     << "" << true << false << ""
                                     << "" << -1;
    // A task id of blanks counts as missing, so even a delivered message with a server id gives no
    // fact.
    QTest::newRow("delivered without task") << "c"
                                            << " "
                                            << "" << false << true << "m1"
                                            << "" << -1;
    QTest::newRow("delivered result") << "c"
                                      << "t"
                                      << "completed" << false << true << "m1"
                                      << "" << int(Kind::durableFinal);
    // The status is matched after trimming and without regard to case. Completed with no result id
    // means no final text is announced, so the row is terminal.
    QTest::newRow("Completed without result") << "c"
                                              << "t"
                                              << " Completed" << false << false << ""
                                              << "" << int(Kind::nonFinalTerminal);
    // The same status with a result id stays transient, because message m1 is still to come.
    QTest::newRow("completed, result announced") << "c"
                                                 << "t"
                                                 << "completed" << true << false << ""
                                                 << "m1" << int(Kind::transient);
    // A terminal status wins over the sending flag, which is still set here.
    QTest::newRow("cancelled") << "c"
                               << "t"
                               << "cancelled" << true << false << ""
                               << "" << int(Kind::nonFinalTerminal);
    QTest::newRow("sending") << "c"
                             << "t"
                             << "processing" << true << false << ""
                             << "" << int(Kind::transient);
    // Neither sending, sent nor in a terminal status: nothing marks the row as a live or finished
    // reply.
    QTest::newRow("neither") << "c"
                             << "t"
                             << "processing" << false << false << ""
                             << "" << -1;
  }
  void rowFacts() {
    QFETCH(QString, clientId);
    QFETCH(QString, taskId);
    QFETCH(QString, status);
    QFETCH(bool, sending);
    QFETCH(bool, sent);
    QFETCH(QString, serverId);
    QFETCH(QString, resultId);
    QFETCH(int, kind);
    ChatAgentReplyPlaybackRowFact::Inputs in;
    in.clientMessageId = clientId;
    in.taskId = taskId;
    in.taskStatus = status;
    in.isAgent = true;
    in.isSending = sending;
    in.isSent = sent;
    in.serverMessageId = serverId;
    in.resultMessageId = resultId;
    in.rowKey = QStringLiteral("client:") + clientId;
    const auto fact = ChatAgentReplyPlaybackRowFact::fromMessage(in);
    // The table uses -1 for no fact, so a kind of zero or more means one is expected.
    QCOMPARE(fact.has_value(), kind >= 0);
    if (fact) {
      QCOMPARE(int(fact->kind), kind);
      QCOMPARE(fact->taskId, taskId.trimmed());
      // An empty result id must come out as no value, otherwise it would look like an announced
      // result.
      QCOMPARE(fact->resultMessageId.has_value(), !resultId.isEmpty());
    }
    // The same inputs without the agent flag must give nothing, whatever the row expected before.
    in.isAgent = false;
    QVERIFY(!ChatAgentReplyPlaybackRowFact::fromMessage(in));
  }

  void modesFollowRevisions() {
    testing::ManualClock clock;
    ChatAgentReplyPlaybackSession session(&clock);
    auto binding = session.bind(
        1, QStringLiteral(" c1 "), false,
        {live(QStringLiteral("t1"), QStringLiteral("answer|1")), live(QStringLiteral("t2"), std::nullopt)});
    // The first bind has no earlier revision to compare with, so text that is already there is
    // hydrated instead of being animated as new.
    QCOMPARE(binding.modeForRow(QStringLiteral("client:t1")), Mode::hydrateTransient);
    QCOMPARE(binding.modeForRow(QStringLiteral("client:t2")), Mode::hydrateTransient);
    // These calls stand in for the rows being built. The keys use the trimmed c1 although bind was
    // given blanks around it.
    binding.controller->hydrateTransient({QStringLiteral("c1"), QStringLiteral("t1")}, QStringLiteral("abc"), false);
    binding.controller->hydrateTransient({QStringLiteral("c1"), QStringLiteral("t2")}, QString(), false);
    binding = session.bind(
        1, QStringLiteral("c1"), false,
        {live(QStringLiteral("t1"), QStringLiteral("answer|1")), live(QStringLiteral("t2"), std::nullopt)});
    // Both records exist now and the revisions are unchanged, so the rows keep what they have.
    QCOMPARE(binding.modeForRow(QStringLiteral("client:t1")), Mode::retainedTransient);
    QCOMPARE(binding.modeForRow(QStringLiteral("client:t2")), Mode::retainedTransient);
    binding = session.bind(
        1, QStringLiteral("c1"), false,
        {live(QStringLiteral("t1"), QStringLiteral("answer|2")), live(QStringLiteral("t2"), std::nullopt)});
    // The revision moved from answer|1 to answer|2 on a record that was already hydrated, which is
    // what makes the row live.
    QCOMPARE(binding.modeForRow(QStringLiteral("client:t1")), Mode::liveTransient);
    QCOMPARE(binding.modeForRow(QStringLiteral("client:t2")),
             Mode::retainedTransient);  // no revision yet: keeps waiting
    // A new live task after the controller was built and first seen with a revision is live.
    binding = session.bind(1, QStringLiteral("c1"), false,
                           {live(QStringLiteral("t1"), QStringLiteral("answer|2")),
                            live(QStringLiteral("t3"), QStringLiteral("answer|1"))});
    // Unlike t1 in the first bind, t3 appears when the controller already exists, so its first
    // text may be animated from the start.
    QCOMPARE(binding.modeForRow(QStringLiteral("client:t3")), Mode::liveTransient);
    // Its row was not built before the next bind: that bind hydrates it.
    binding = session.bind(1, QStringLiteral("c1"), false,
                           {live(QStringLiteral("t1"), QStringLiteral("answer|2")),
                            live(QStringLiteral("t3"), QStringLiteral("answer|2"))});
    // The revision changed here as well, but without a record there is nothing to continue from. A
    // changed revision alone therefore does not make a row live.
    QCOMPARE(binding.modeForRow(QStringLiteral("client:t3")), Mode::hydrateTransient);
  }

  void resultMatchesTheAnnouncedId() {
    testing::ManualClock clock;
    ChatAgentReplyPlaybackSession session(&clock);
    // Three steps are needed to reach a matching final: hydrate at a|0, go live at a|1 with m1
    // announced, and pass the live text to the controller.
    session.bind(1, QStringLiteral("c1"), false, {live(QStringLiteral("t1"), QStringLiteral("a|0"))});
    session.controller()->hydrateTransient({QStringLiteral("c1"), QStringLiteral("t1")}, QString(), false);
    auto binding = session.bind(1, QStringLiteral("c1"), false,
                                {live(QStringLiteral("t1"), QStringLiteral("a|1"), QStringLiteral("m1"))});
    QCOMPARE(binding.modeForRow(QStringLiteral("client:t1")), Mode::liveTransient);
    binding.controller->acceptLiveUpdate({QStringLiteral("c1"), QStringLiteral("t1")}, QStringLiteral("hello"));
    // A result with another id: no mode, the record stays.
    binding = session.bind(1, QStringLiteral("c1"), false, {result(QStringLiteral("t1"), QStringLiteral("m2"))});
    // The record must outlive the wrong result, and so must the announced id, because the next
    // bind still has to recognise m1.
    QVERIFY(!binding.modeForRow(QStringLiteral("message:m2")));
    QVERIFY(binding.controller->hasSnapshotFor({QStringLiteral("c1"), QStringLiteral("t1")}));
    binding = session.bind(1, QStringLiteral("c1"), false, {result(QStringLiteral("t1"), QStringLiteral("m1"))});
    QCOMPARE(binding.modeForRow(QStringLiteral("message:m1")), Mode::matchingFinal);
  }

  void hydratedResultWithoutLiveUpdateIsPlain() {
    testing::ManualClock clock;
    ChatAgentReplyPlaybackSession session(&clock);
    session.bind(1, QStringLiteral("c1"), false,
                 {live(QStringLiteral("t1"), QStringLiteral("a|1"), QStringLiteral("m1"))});
    session.controller()->hydrateTransient({QStringLiteral("c1"), QStringLiteral("t1")}, QStringLiteral("abc"), true);
    const auto binding =
        session.bind(1, QStringLiteral("c1"), false, {result(QStringLiteral("t1"), QStringLiteral("m1"))});
    // The id matches, but the text was hydrated and never updated live, so there is no running
    // reveal to finish. The row gets no mode and the record is removed, unlike in the test above.
    QVERIFY(!binding.modeForRow(QStringLiteral("message:m1")));
    QVERIFY(!binding.controller->hasSnapshotFor({QStringLiteral("c1"), QStringLiteral("t1")}));
  }

  void terminalRowsEvictAndSettingsRebuild() {
    testing::ManualClock clock;
    ChatAgentReplyPlaybackSession session(&clock);
    session.bind(1, QStringLiteral("c1"), false, {live(QStringLiteral("t1"), QStringLiteral("a|1"))});
    // The raw pointer is used across the next bind, which keeps the same controller because its
    // first and third arguments are unchanged. It is not used after the bind with 2.
    ChatAgentReplyPlaybackController* first = session.controller();
    first->hydrateTransient({QStringLiteral("c1"), QStringLiteral("t1")}, QStringLiteral("abc"), false);
    ChatAgentReplyPlaybackRowFact failed = live(QStringLiteral("t1"), QStringLiteral("a|2"));
    failed.kind = Kind::nonFinalTerminal;
    auto binding = session.bind(1, QStringLiteral("c1"), false, {failed});
    // A terminal row gets no mode even though its revision advanced from a|1 to a|2, and bind
    // itself drops the record.
    QVERIFY(binding.modes.isEmpty());
    QVERIFY(!first->hasSnapshotFor({QStringLiteral("c1"), QStringLiteral("t1")}));
    // Changing the first argument from 1 to 2 starts over: the row is hydrated, as on a first
    // bind, although t1 has been seen with older revisions.
    QCOMPARE(session.bind(2, QStringLiteral("c1"), false, {live(QStringLiteral("t1"), QStringLiteral("a|3"))})
                 .modeForRow(QStringLiteral("client:t1")),
             Mode::hydrateTransient);
    QVERIFY(session.controller() != nullptr);
    // The animation flag has to reach the controller that this same bind returns, even when there
    // are no rows.
    binding = session.bind(2, QStringLiteral("c1"), true, {});
    QVERIFY(binding.controller->disableAnimations());
  }

  void errors() {
    ChatAgentReplyPlaybackSession session;
    try {
      // Blanks are trimmed before the check, so this id counts as empty. The failed bind leaves
      // the session usable for the dispose below.
      session.bind(1, QStringLiteral("  "), false, {});
      QFAIL("no error");
    } catch (const ArgumentError& error) {
      QCOMPARE(error.name(), QStringLiteral("conversationId"));
      QCOMPARE(error.message(), QStringLiteral("must not be empty"));
    }
    session.dispose();
    // Here the arguments are valid, so the error comes from the disposed state alone.
    try {
      session.bind(1, QStringLiteral("c1"), false, {});
      QFAIL("no error");
    } catch (const StateError& error) {
      QCOMPARE(error.message(), QStringLiteral("ChatAgentReplyPlaybackSession is disposed."));
    }
  }
};

QTEST_GUILESS_MAIN(TestChatAgentReplyPlaybackSession)
#include "tst_chat_agent_reply_playback_session.moc"
