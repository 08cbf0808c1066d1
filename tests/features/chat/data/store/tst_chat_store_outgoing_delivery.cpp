/*
 * Drives ChatStoreOutgoingDelivery with a fake store and a hand-moved clock to pin down when an
 * outgoing message stays "sending", becomes "sent" or becomes "failed". Each test builds the
 * clock, gate and store first and the delivery last, because the delivery's port holds lambdas
 * that refer to them. The delivery reaches the messages through that port, so the tests judge it
 * by the stored messages, the count of saves, the logged commands and the timers left on the
 * clock. A server failure of an agent send also asks the scripted history API for a page, which
 * the test answers by hand.
 */
#include <QtTest>

#include "features/chat/data/store/chat_repository_lifecycle_gate.h"
#include "features/chat/data/store/chat_store_outgoing_delivery.h"
#include "features/chat/model/chat_local_failure_codes.h"
#include "manual_clock.h"
#include "scripted_history_chat_api.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The deliveries are built for this user, and their watchdog fails this user's messages; one from
// u2 stays as it was.
const QString kSender = u"u1"_s;

// The store's side: the snapshot, the saves asked for and the socket's commands.
struct DeliveryStore {
  // The port's lambdas read and replace this one snapshot, so it holds the message state that the
  // tests check.
  FriendDmSnapshot snapshot = FriendDmSnapshot::empty();
  int saves = 0;
  bool connected = true;
  // Makes the write throw after the command has been logged, so a failed write still shows up in
  // the commands.
  bool writeFails = false;
  QStringList commands;

  // Matches on the client message id, which a message has before it gets a server id, so a later
  // state of the same send replaces the earlier one in place. An unknown id is appended.
  void upsert(const DmMessage& message) {
    QList<DmMessage> messages = snapshot.messagesByConversation().value(u"c1"_s);
    auto same = [&message](const DmMessage& m) { return m.clientMessageId() == message.clientMessageId(); };
    const auto found = std::find_if(messages.begin(), messages.end(), same);
    if (found == messages.end()) {
      messages.append(message);
    } else {
      *found = message;
    }
    setMessages(messages);
  }

  // Takes the full list for c1, not additions: a message left out is gone from c1 afterwards. One
  // test uses this to swap in m3 alone once m1 has failed.
  void setMessages(QList<DmMessage> messages) {
    FriendDmSnapshot::Changes changes;
    changes.messagesByConversation = FriendDmSnapshot::MessagesByConversation{{u"c1"_s, std::move(messages)}};
    snapshot = snapshot.copyWith(changes);
  }
  // An unknown id gives a default-built message and no error, so a check on it compares against
  // default fields.
  DmMessage message(const QString& clientMessageId) const {
    for (const DmMessage& m : snapshot.messagesByConversation().value(u"c1"_s)) {
      if (m.clientMessageId() == clientMessageId) return m;
    }
    return DmMessage();
  }
};

// A QCoro task starts at the call and this one never suspends, so the count is already up when the
// task is returned.
QCoro::Task<void> countDeliverySave(DeliveryStore* store) {
  ++store->saves;
  co_return;
}

// Logs first and throws second, which is why the "write fails" rows expect both a command and a
// failure code. The exception is kept in the task and reaches whoever awaits it. The command is
// taken by value so that the coroutine frame holds its own copy.
QCoro::Task<void> writeCommand(DeliveryStore* store, QString command) {
  store->commands.append(command);
  if (store->writeFails) throw std::runtime_error("socket closed while writing");
  co_return;
}

// The lambdas hold references, so the store and the clock must outlive the delivery that is given
// this port. Time comes from the same manual clock that runs the watchdog timers, so a message's
// age and its timer agree. Three callbacks do nothing because no test here looks at their effect.
ChatStoreOutgoingDelivery::Port deliveryPort(DeliveryStore& store, ManualClock& clock) {
  return {.snapshot = [&store] { return store.snapshot; },
          .replaceSnapshot = [&store](FriendDmSnapshot next, const QString&,
                                      const QList<DmMessage>&) { store.snapshot = std::move(next); },
          .showSentRetry = [](const DmMessage&) {},
          .persistAndEmit = [&store] { return countDeliverySave(&store); },
          .now = [&clock] { return Instant::fromMicrosSinceEpoch(clock.nowMicros()); },
          .upsertMessage = [&store](const DmMessage& message) { store.upsert(message); },
          .touchConversation = [](const QString&, const QString&, const Instant&) {},
          .emitSnapshot = [] {},
          .isConnected = [&store] { return store.connected; },
          .sendCommand = [&store](ChatCommandEnvelope command) { return writeCommand(&store, command.command()); }};
}

// Sets no server id and the status "sending", the state of a send still waiting for its
// acknowledgement. The creation time matters for restored watchdogs, which count from it.
DmMessage sendingMessage(const QString& clientMessageId, const Instant& createdAt, const QString& sender = kSender) {
  return chatMessage({.clientMessageId = clientMessageId,
                      .senderUserId = sender,
                      .content = u"你好"_s,
                      .status = u"sending"_s,
                      .createdAt = createdAt});
}

// The server id is "s-" plus the client id, so m1 is reported as s-m1. The page test gives its
// history item the same id to make it the same message.
MessageStatusUpdatedEventData serverFailureReport(const QString& clientMessageId) {
  return {.conversationId = u"c1"_s,
          .messageId = u"s-"_s + clientMessageId,
          .clientMessageId = clientMessageId,
          .status = u"failed"_s,
          .failedReasonCode = u"AGENT_EXECUTION_FAILED"_s};
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the test of
// the same name, which then runs once a row.
class ChatStoreOutgoingDeliveryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void anUnacknowledgedSendFailsWhenItsWatchdogRunsOut() {
    ManualClock clock;
    ChatRepositoryLifecycleGate gate;
    DeliveryStore store;
    const Instant now = Instant::fromMicrosSinceEpoch(clock.nowMicros());
    // m1 is left unanswered, m2 is confirmed in time and the third belongs to another user, so
    // just one of the three armed watchdogs may change a message.
    store.setMessages(
        {sendingMessage(u"m1"_s, now), sendingMessage(u"m2"_s, now), sendingMessage(u"other"_s, now, u"u2"_s)});
    ChatStoreOutgoingDelivery delivery(std::make_shared<ScriptedHistoryChatApi>(), kSender, &clock, gate,
                                       deliveryPort(store, clock));
    delivery.scheduleAckWatchdog(u"m1"_s, u"c1"_s);
    delivery.scheduleAckWatchdog(u"m2"_s, u"c1"_s);
    delivery.scheduleAckWatchdog(u"other"_s, u"c1"_s);
    // Confirming ends the watchdog but leaves the stored status alone here, so m2 still reads
    // "sending" at the end. Had its watchdog stayed armed, it would read "failed" like m1.
    delivery.confirmDurableSent(u"m2"_s, u"c1"_s);

    // Stops one millisecond short of the limit to show that the failure doesn't come early; the
    // next single millisecond reaches it.
    clock.advance(ChatOutgoingAckWatchdog::kDefaultDelayMs - 1);
    QCOMPARE(store.message(u"m1"_s).status(), u"sending"_s);
    clock.advance(1);
    // Polls with the event loop running, since the failure may be completed after advance has
    // returned.
    QTRY_COMPARE(store.message(u"m1"_s).status(), u"failed"_s);
    QCOMPARE(store.message(u"m1"_s).failedReasonCode(), QString(chat_failure_codes::kAckTimeout));
    QCOMPARE(store.message(u"m2"_s).status(), u"sending"_s);
    QCOMPARE(store.message(u"other"_s).status(), u"sending"_s);  // not the current user's
    QCOMPARE(store.saves, 1);
  }

  void aSendIsWrittenOrFailsLocally_data() {
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("serverId");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("writeFails");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("failureCode");
    const QString send = u"message.send"_s;
    const QString retry = u"message.retry"_s;
    const QString socketDown = QString(chat_failure_codes::kSocketUnavailable);
    const QString writeFailed = QString(chat_failure_codes::kSendFailed);
    QTest::newRow("first send written") << false << QString() << true << false << QStringList{send} << QString();
    QTest::newRow("first send, socket down") << false << QString() << false << false << QStringList() << socketDown;
    QTest::newRow("first send, write fails") << false << QString() << true << true << QStringList{send} << writeFailed;
    QTest::newRow("retry of a stored message written")
        << true << u"s-m1"_s << true << false << QStringList{retry} << QString();
    QTest::newRow("retry of a stored message, socket down")
        << true << u"s-m1"_s << false << false << QStringList() << socketDown;
    QTest::newRow("retry of a stored message, write fails")
        << true << u"s-m1"_s << true << true << QStringList{retry} << writeFailed;
    // Without a server id there is no stored message to retry, so message.send is expected even
    // though sendRetry is called.
    QTest::newRow("retry of a message never stored, write fails")
        << true << QString() << true << true << QStringList{send} << writeFailed;
  }

  // A written command arms the watchdog; a send that never reached the server fails at once with its code.
  void aSendIsWrittenOrFailsLocally() {
    QFETCH(bool, retry);
    QFETCH(QString, serverId);
    QFETCH(bool, connected);
    QFETCH(bool, writeFails);
    QFETCH(QStringList, commands);
    QFETCH(QString, failureCode);
    ManualClock clock;
    ChatRepositoryLifecycleGate gate;
    DeliveryStore store;
    store.connected = connected;
    store.writeFails = writeFails;
    // An empty column becomes no id at all, because an optional holding an empty string would
    // still count as having a value.
    const DmMessage message = chatMessage({.messageId = serverId.isEmpty() ? std::nullopt : std::optional(serverId),
                                           .clientMessageId = u"m1"_s,
                                           .senderUserId = kSender,
                                           .content = u"hi"_s,
                                           .status = u"sending"_s,
                                           .createdAt = Instant::fromMicrosSinceEpoch(clock.nowMicros())});
    ChatStoreOutgoingDelivery delivery(std::make_shared<ScriptedHistoryChatApi>(), kSender, &clock, gate,
                                       deliveryPort(store, clock));

    if (retry) {
      store.upsert(message);  // the store shows and saves a retry before sending it
      runTask(delivery.sendRetry(message));
    } else {
      // The store is still empty here: a first send gets into it through the port, put there by
      // the delivery itself.
      runTask(delivery.sendInitial(message, false, {}, u"hi"_s));
    }

    QCOMPARE(store.commands, commands);
    // A row with no failure code expects success, so this one flag decides the status, the code,
    // the timers and part of the save count below.
    const bool failed = !failureCode.isEmpty();
    QCOMPARE(store.message(u"m1"_s).status(), failed ? u"failed"_s : u"sending"_s);
    QCOMPARE(store.message(u"m1"_s).failedReasonCode(), failed ? std::optional(failureCode) : std::nullopt);
    // A written send waits on exactly one watchdog. A failed one must leave none behind, as its
    // outcome is already settled.
    QCOMPARE(clock.activeTimerCount(), failed ? 0 : 1);
    // A first send saves once whether it is written or fails. A retry saves only on failure, since
    // its "sending" state was stored before the call: a written retry gives 0 and a failed one
    // gives 1.
    QCOMPARE(store.saves, failed || !retry ? 1 : 0);
  }

  void restoredWatchdogsKeepTheirRemainingTimeAndStopOnClear() {
    ManualClock clock;
    ChatRepositoryLifecycleGate gate;
    DeliveryStore store;
    const Instant now = Instant::fromMicrosSinceEpoch(clock.nowMicros());
    // m1 is 4 s old and the limit is 10 s, so 6 s remain. The other message is 20 s old and has no
    // time left.
    store.setMessages({sendingMessage(u"m1"_s, Instant::fromMicrosSinceEpoch(now.microsSinceEpoch() - 4'000'000)),
                       sendingMessage(u"late"_s, Instant::fromMicrosSinceEpoch(now.microsSinceEpoch() - 20'000'000))});
    ChatStoreOutgoingDelivery delivery(std::make_shared<ScriptedHistoryChatApi>(), kSender, &clock, gate,
                                       deliveryPort(store, clock));
    delivery.restoreAckWatchdogs(now);
    QCOMPARE(clock.activeTimerCount(), 1);  // the one past its time is left to the next status it gets

    // 5,999 ms and then 1 ms make up the 6 s that m1 had left, so a restored watchdog counts from
    // the creation time and doesn't start a new full delay.
    clock.advance(5'999);
    QCOMPARE(store.message(u"m1"_s).status(), u"sending"_s);
    clock.advance(1);
    QTRY_COMPARE(store.message(u"m1"_s).status(), u"failed"_s);

    store.setMessages({sendingMessage(u"m3"_s, now)});
    delivery.scheduleAckWatchdog(u"m3"_s, u"c1"_s);
    // Drops the watchdog just armed, so a full delay can pass without m3 failing.
    delivery.clear();
    clock.advance(ChatOutgoingAckWatchdog::kDefaultDelayMs);
    QCOMPARE(store.message(u"m3"_s).status(), u"sending"_s);
  }

  void anAgentSendsServerFailureIsCheckedAgainstTheLatestPage_data() {
    QTest::addColumn<bool>("pageHoldsCopy");
    QTest::addColumn<QString>("status");
    QTest::newRow("stored after all") << true << u"sent"_s;
    QTest::newRow("not stored") << false << u"failed"_s;
  }

  // The reported failure of a registered agent send isn't applied at once: the delivery first
  // loads a history page and lets that decide. A copy of m1 on the page makes it "sent", while an
  // empty page confirms "failed".
  void anAgentSendsServerFailureIsCheckedAgainstTheLatestPage() {
    QFETCH(bool, pageHoldsCopy);
    QFETCH(QString, status);
    ManualClock clock;
    ChatRepositoryLifecycleGate gate;
    DeliveryStore store;
    store.setMessages({sendingMessage(u"m1"_s, Instant::fromMicrosSinceEpoch(clock.nowMicros()))});
    auto api = std::make_shared<ScriptedHistoryChatApi>();
    ChatStoreOutgoingDelivery delivery(api, kSender, &clock, gate, deliveryPort(store, clock));
    delivery.registerInitialAgentSend(u"m1"_s, u"c1"_s);

    delivery.handleStatusUpdated(serverFailureReport(u"m1"_s), Instant::fromMicrosSinceEpoch(clock.nowMicros()));
    // The request has to be open before answer(0, ...) can complete it, so the test waits for the
    // call first.
    QTRY_COMPARE(api->calls.size(), 1);
    ChatHistoryMessageItem stored = historyItem(u"s-m1"_s, 1);
    // Gives the page item the client id and sender of the local send, so that it counts as the
    // stored copy of m1.
    stored.clientMessageId = u"m1"_s;
    stored.senderUserId = kSender;
    QList<ChatHistoryMessageItem> items;
    if (pageHoldsCopy) items.append(stored);
    api->answer(0, historyPageEnvelope(historyPage(items, std::nullopt)));

    QTRY_COMPARE(store.message(u"m1"_s).status(), status);
    QCOMPARE(store.saves, 1);
    QVERIFY(delivery.conversationsWithPending(QString()).isEmpty());
  }

  // The set-up is that of the page check, but the gate closes while the page is loading. An empty
  // page would otherwise turn m1 to "failed"; after the close the answer changes no status and
  // causes no save.
  void aServerFailureIsDroppedOnceTheGateCloses() {
    ManualClock clock;
    ChatRepositoryLifecycleGate gate;
    DeliveryStore store;
    store.setMessages({sendingMessage(u"m1"_s, Instant::fromMicrosSinceEpoch(clock.nowMicros()))});
    auto api = std::make_shared<ScriptedHistoryChatApi>();
    ChatStoreOutgoingDelivery delivery(api, kSender, &clock, gate, deliveryPort(store, clock));
    delivery.registerInitialAgentSend(u"m1"_s, u"c1"_s);

    delivery.handleStatusUpdated(serverFailureReport(u"m1"_s), Instant::fromMicrosSinceEpoch(clock.nowMicros()));
    QTRY_COMPARE(api->calls.size(), 1);
    QCOMPARE(delivery.conversationsWithPending(QString()), QStringList{u"c1"_s});
    gate.close();
    api->answer(0, historyPageEnvelope(historyPage({}, std::nullopt)));
    // The wait has to come before the status check, because "sending" is also what m1 reads while
    // the check is still running.
    QTRY_VERIFY(delivery.conversationsWithPending(QString()).isEmpty());  // the check ended
    QCOMPARE(store.message(u"m1"_s).status(), u"sending"_s);
    QCOMPARE(store.saves, 0);
  }
};

// Runs the tests on a QCoreApplication, which gives the polling macros an event loop without a
// GUI. The moc include is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ChatStoreOutgoingDeliveryTest)
#include "tst_chat_store_outgoing_delivery.moc"
