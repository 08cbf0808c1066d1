// Delivery through the chat store under faults: the server drops the socket between the write and the
// acknowledgement many times over a long run of sends; server status reports of retries and first sends.
#include <QtTest>
#include <random>

#include "chat_sending_fixture.h"
#include "features/chat/data/transport/chat_web_socket_client.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

QString contentOf(int index) { return u"m-%1"_s.arg(index, 3, 10, QLatin1Char('0')); }

}  // namespace

class LiveChatRepositoryDeliveryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // 200 sends at random intervals, answered after random delays; 50 of them make the server drop every
  // connection instead of acknowledging (the message is stored all the same). Each message ends sent exactly
  // once or failed and retryable; retrying the failed ones leaves all 200 sent once.
  void droppedConnectionsLeaveEveryMessageSentOnceOrRetryable() {
    constexpr int kSends = 200;
    constexpr int kDrops = 50;
    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    store.setForegroundConversation(u"c1"_s);

    std::mt19937 random(20261214);
    int drops = 0;
    // Once the sends left are no more than twice the drops still due, every send goes out and drops.
    auto dropsForced = [&](int index) { return (kDrops - drops) * 2 >= kSends - index; };
    QSet<QString> seen;
    f.delivery.setPolicy([&](const JsonObject& data) {
      const QString clientId = data.value(u"client_message_id"_s).toString();
      const int index = data.value(u"content"_s).toString().mid(2).toInt();
      const bool first = !seen.contains(clientId);
      seen.insert(clientId);
      const qint64 delay = std::uniform_int_distribution<int>(0, 1500)(random);
      if (first && drops < kDrops && (dropsForced(index) || random() % 4 == 0)) {
        ++drops;
        return FakeSendReply{.kind = FakeSendReply::Kind::dropBeforeAck, .delayMs = delay};
      }
      return FakeSendReply{.kind = FakeSendReply::Kind::acknowledge, .delayMs = delay};
    });

    int written = 0;
    for (int i = 0; i < kSends; ++i) {
      f.chat.time.clock.advance(std::uniform_int_distribution<int>(0, 400)(random));
      if (f.chat.realtime.connectionCount() == 0) QVERIFY(f.waitDisconnected());
      // While the socket is down, some sends go out anyway and fail locally.
      if (!f.isConnected() && (dropsForced(i) || random() % 2 == 0)) {
        f.chat.time.clock.advance(ChatWebSocketClient::kReconnectDelayMs);
        QVERIFY(f.waitConnected());
      }
      const bool connected = f.isConnected();
      runTask(store.sendText(u"c1"_s, contentOf(i)));
      if (connected) {
        ++written;
        QVERIFY(waitUntil([&] { return f.delivery.sendCount() == written; }));
      }
    }
    // Every pending answer goes out and every watchdog runs out.
    f.chat.time.clock.advance(15'000);
    QVERIFY(f.waitConnected());
    QVERIFY(waitUntil([&] { return f.delivery.answeredCount() == written; }));
    QCOMPARE(drops, kDrops);

    QStringList failed;
    for (int i = 0; i < kSends; ++i) {
      const QString id = f.clientIdOf(contentOf(i));
      QVERIFY2(!id.isEmpty(), qPrintable(contentOf(i)));
      int copies = 0;
      for (const DmMessage& m : f.messages()) copies += m.clientMessageId() == id;
      QCOMPARE(copies, 1);
      const QString status = f.statusOf(id);
      if (status == "sent"_L1) continue;
      QVERIFY2(status == "failed/LOCAL_ACK_TIMEOUT"_L1 || status == "failed/LOCAL_SOCKET_UNAVAILABLE"_L1,
               qPrintable(contentOf(i) + u": "_s + status));
      failed.append(id);
    }
    QVERIFY(!failed.isEmpty());

    f.delivery.setReply({});
    for (const QString& id : failed) runTask(store.retryMessage(id, u"c1"_s));
    QVERIFY(waitUntil([&] {
      for (const QString& id : failed) {
        if (f.statusOf(id) != "sent"_L1) return false;
      }
      return true;
    }));
    QCOMPARE(f.messages().size(), kSends);
    QSet<QString> clientIds;
    QSet<QString> serverIds;
    for (const DmMessage& m : f.messages()) {
      QCOMPARE(m.status(), u"sent"_s);
      clientIds.insert(m.clientMessageId());
      serverIds.insert(m.messageId().value_or(QString()));
    }
    QCOMPARE(clientIds.size(), kSends);
    QCOMPARE(serverIds.size(), kSends);
    QCOMPARE(f.delivery.messages(u"c1"_s).size(), kSends);
  }

  // A "sent" report completes only a user retry, with the event's time; a first send waits for
  // "message.created".
  void sentStatusReportCompletesOnlyARetry() {
    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    f.delivery.setReply({.kind = FakeSendReply::Kind::silent});
    runTask(store.sendText(u"c1"_s, u"hi"_s));
    const QString id = f.clientIdOf(u"hi"_s);
    QVERIFY(waitUntil([&] { return f.delivery.sendCount() == 1; }));
    auto sentReport = [&](const QString& eventId, const QString& occurredAt) {
      JsonObject frame = FakeRealtimeServer::eventFrame(u"message.status_updated"_s,
                                                        JsonObject{{u"conversation_id"_s, u"c1"_s},
                                                                   {u"client_message_id"_s, id},
                                                                   {u"id"_s, u"srv-9"_s},
                                                                   {u"status"_s, u"sent"_s}},
                                                        eventId);
      frame.insert(u"occurred_at"_s, occurredAt);
      return frame;
    };
    // Every status report is published, applied or not.
    const qsizetype published = f.chat.snapshots.size();
    f.chat.realtime.push(sentReport(u"e1"_s, u"2026-01-01T00:00:01Z"_s));
    QVERIFY(waitUntil([&] { return f.chat.snapshots.size() > published; }));
    QCOMPARE(f.statusOf(id), u"sending"_s);
    f.chat.time.clock.advance(10'000);
    QVERIFY(waitUntil([&] { return f.statusOf(id) == "failed/LOCAL_ACK_TIMEOUT"_L1; }));

    runTask(store.retryMessage(id, u"c1"_s));
    QVERIFY(waitUntil([&] { return f.delivery.sendCount() == 2; }));
    f.chat.realtime.push(sentReport(u"e2"_s, u"2026-01-01T00:00:30Z"_s));
    QVERIFY(waitUntil([&] { return f.statusOf(id) == "sent"_L1; }));
    QCOMPARE(f.message(id)->messageId(), u"srv-9"_s);
    QCOMPARE(f.message(id)->createdAt().toIso8601(), Instant::parse(u"2026-01-01T00:00:30Z"_s).toIso8601());
    f.chat.time.clock.advance(10'000);
    QCOMPARE(f.statusOf(id), u"sent"_s);
  }
};

QTEST_GUILESS_MAIN(LiveChatRepositoryDeliveryTest)
#include "tst_live_chat_repository_delivery.moc"
