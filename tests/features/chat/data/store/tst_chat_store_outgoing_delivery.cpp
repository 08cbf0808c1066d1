#include <QtTest>

#include "features/chat/data/store/chat_repository_lifecycle_gate.h"
#include "features/chat/data/store/chat_store_outgoing_delivery.h"
#include "features/chat/model/chat_local_failure_codes.h"
#include "manual_clock.h"
#include "scripted_history_chat_api.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kSender = u"u1"_s;

// The store's side: the snapshot and the saves asked for.
struct DeliveryStore {
  FriendDmSnapshot snapshot = FriendDmSnapshot::empty();
  int saves = 0;

  void setMessages(QList<DmMessage> messages) {
    FriendDmSnapshot::Changes changes;
    changes.messagesByConversation = FriendDmSnapshot::MessagesByConversation{{u"c1"_s, std::move(messages)}};
    snapshot = snapshot.copyWith(changes);
  }
  DmMessage message(const QString& clientMessageId) const {
    for (const DmMessage& m : snapshot.messagesByConversation().value(u"c1"_s)) {
      if (m.clientMessageId() == clientMessageId) return m;
    }
    return DmMessage();
  }
};

QCoro::Task<void> countDeliverySave(DeliveryStore* store) {
  ++store->saves;
  co_return;
}

ChatStoreOutgoingDelivery::Port deliveryPort(DeliveryStore& store, ManualClock& clock) {
  return {.snapshot = [&store] { return store.snapshot; },
          .replaceSnapshot = [&store](FriendDmSnapshot next, const QString&,
                                      const QList<DmMessage>&) { store.snapshot = std::move(next); },
          .showSentRetry = [](const DmMessage&) {},
          .persistAndEmit = [&store] { return countDeliverySave(&store); },
          .now = [&clock] { return Instant::fromMicrosSinceEpoch(clock.nowMicros()); }};
}

DmMessage sendingMessage(const QString& clientMessageId, const Instant& createdAt, const QString& sender = kSender) {
  return chatMessage({.clientMessageId = clientMessageId,
                      .senderUserId = sender,
                      .content = u"你好"_s,
                      .status = u"sending"_s,
                      .createdAt = createdAt});
}

MessageStatusUpdatedEventData serverFailureReport(const QString& clientMessageId) {
  return {.conversationId = u"c1"_s,
          .messageId = u"s-"_s + clientMessageId,
          .clientMessageId = clientMessageId,
          .status = u"failed"_s,
          .failedReasonCode = u"AGENT_EXECUTION_FAILED"_s};
}

}  // namespace

class ChatStoreOutgoingDeliveryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void anUnacknowledgedSendFailsWhenItsWatchdogRunsOut() {
    ManualClock clock;
    ChatRepositoryLifecycleGate gate;
    DeliveryStore store;
    const Instant now = Instant::fromMicrosSinceEpoch(clock.nowMicros());
    store.setMessages(
        {sendingMessage(u"m1"_s, now), sendingMessage(u"m2"_s, now), sendingMessage(u"other"_s, now, u"u2"_s)});
    ChatStoreOutgoingDelivery delivery(std::make_shared<ScriptedHistoryChatApi>(), kSender, &clock, gate,
                                       deliveryPort(store, clock));
    delivery.scheduleAckWatchdog(u"m1"_s, u"c1"_s);
    delivery.scheduleAckWatchdog(u"m2"_s, u"c1"_s);
    delivery.scheduleAckWatchdog(u"other"_s, u"c1"_s);
    delivery.confirmDurableSent(u"m2"_s, u"c1"_s);

    clock.advance(ChatOutgoingAckWatchdog::kDefaultDelayMs - 1);
    QCOMPARE(store.message(u"m1"_s).status(), u"sending"_s);
    clock.advance(1);
    QTRY_COMPARE(store.message(u"m1"_s).status(), u"failed"_s);
    QCOMPARE(store.message(u"m1"_s).failedReasonCode(), QString(chat_failure_codes::kAckTimeout));
    QCOMPARE(store.message(u"m2"_s).status(), u"sending"_s);
    QCOMPARE(store.message(u"other"_s).status(), u"sending"_s);  // not the current user's
    QCOMPARE(store.saves, 1);
  }

  void restoredWatchdogsKeepTheirRemainingTimeAndStopOnClear() {
    ManualClock clock;
    ChatRepositoryLifecycleGate gate;
    DeliveryStore store;
    const Instant now = Instant::fromMicrosSinceEpoch(clock.nowMicros());
    store.setMessages({sendingMessage(u"m1"_s, Instant::fromMicrosSinceEpoch(now.microsSinceEpoch() - 4'000'000)),
                       sendingMessage(u"late"_s, Instant::fromMicrosSinceEpoch(now.microsSinceEpoch() - 20'000'000))});
    ChatStoreOutgoingDelivery delivery(std::make_shared<ScriptedHistoryChatApi>(), kSender, &clock, gate,
                                       deliveryPort(store, clock));
    delivery.restoreAckWatchdogs(now);
    QCOMPARE(clock.activeTimerCount(), 1);  // the one past its time is left to the next status it gets

    clock.advance(5'999);
    QCOMPARE(store.message(u"m1"_s).status(), u"sending"_s);
    clock.advance(1);
    QTRY_COMPARE(store.message(u"m1"_s).status(), u"failed"_s);

    store.setMessages({sendingMessage(u"m3"_s, now)});
    delivery.scheduleAckWatchdog(u"m3"_s, u"c1"_s);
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
    QTRY_COMPARE(api->calls.size(), 1);
    ChatHistoryMessageItem stored = historyItem(u"s-m1"_s, 1);
    stored.clientMessageId = u"m1"_s;
    stored.senderUserId = kSender;
    QList<ChatHistoryMessageItem> items;
    if (pageHoldsCopy) items.append(stored);
    api->answer(0, historyPageEnvelope(historyPage(items, std::nullopt)));

    QTRY_COMPARE(store.message(u"m1"_s).status(), status);
    QCOMPARE(store.saves, 1);
    QVERIFY(delivery.conversationsWithPending(QString()).isEmpty());
  }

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
    QTRY_VERIFY(delivery.conversationsWithPending(QString()).isEmpty());  // the check ended
    QCOMPARE(store.message(u"m1"_s).status(), u"sending"_s);
    QCOMPARE(store.saves, 0);
  }
};

QTEST_GUILESS_MAIN(ChatStoreOutgoingDeliveryTest)
#include "tst_chat_store_outgoing_delivery.moc"
