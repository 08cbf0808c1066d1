// Streamed answer deltas into the chat store: a conversation of 5,000 messages, 200 deltas of one agent task
// pushed by the fake server. The server runs on the same thread as the store, so the figures are upper bounds
// of the store's share: the main thread's CPU time per delta for the whole burst (sending, receiving, routing,
// the handler, the upsert and the emit), and the same for an event type the store ignores, as a baseline.
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>
#include <ctime>

#include "bench_timing.h"
#include "chat_store_fixture.h"
#include "features/chat/domain/agent_tasks/chat_agent_task_messages.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRounds = 5;
constexpr int kDeltas = 200;
constexpr int kMessages = 5000;
const QString kConversation = u"c1"_s;

FriendDmSnapshot conversationOf(int size) {
  const Instant start = Instant::parse(u"2025-12-20T08:00:00Z"_s);
  QList<DmMessage> messages;
  messages.reserve(size);
  for (int i = 0; i < size; ++i) {
    DmMessage::Fields f{.conversationId = kConversation,
                        .messageId = u"msg-%1"_s.arg(i),
                        .clientMessageId = u"client-%1"_s.arg(i),
                        .conversationSeq = i + 1,
                        .senderType = u"user"_s,
                        .content = u"这是一条用于测试的聊天消息。Message %1."_s.arg(i),
                        .contentType = u"text"_s,
                        .status = u"sent"_s,
                        .createdAt = Instant::fromMicrosSinceEpoch(start.microsSinceEpoch() + qint64(i) * 1'000'000)};
    if (i % 10 == 9) {
      f.senderType = u"agent"_s;
      f.metadata =
          JsonObject{{u"agent"_s, JsonObject{{u"task_id"_s, u"task-%1"_s.arg(i)}, {u"task_status"_s, u"completed"_s}}}};
    }
    messages.append(DmMessage(std::move(f)));
  }
  return FriendDmSnapshot(
      FriendDmSnapshot::Fields{.messagesByConversation = {{kConversation, messages}}, .updatedAt = start});
}

JsonObject frame(int index, const QString& eventType, const JsonObject& data) {
  return {{u"event_id"_s, u"evt-%1"_s.arg(index)},
          {u"event_type"_s, eventType},
          {u"occurred_at"_s, u"2026-01-01T00:00:00Z"_s},
          {u"message"_s, nullptr},
          {u"data"_s, data}};
}

JsonObject delta(const QString& taskId, int sequence) {
  return {{u"conversation_id"_s, kConversation},
          {u"task_id"_s, taskId},
          {u"sequence"_s, sequence},
          {u"reply_type"_s, u"text"_s},
          {u"stream_phase"_s, u"answer"_s},
          {u"delta_text"_s, u"增量文本 %1 "_s.arg(sequence)}};
}

}  // namespace

class BenchChatStoreAgentDeltas : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void answerDeltas() {
    ChatStoreFixture f;
    f.seedStoredSnapshot(conversationOf(kMessages));
    f.bootstrap();
    QVERIFY(waitUntil([&] { return f.realtime.connectionCount() > 0; }));
    // Like the chat screen, keep only the latest snapshot: holding every one would time the allocator.
    qsizetype emitted = 0;
    QObject::connect(f.store.get(), &ChatRepository::snapshots, f.store.get(), [&f, &emitted] {
      ++emitted;
      f.snapshots.remove(0, f.snapshots.size() - 1);
    });

    QList<double> deltaMs;
    QList<double> baselineMs;
    for (int round = 0; round < kRounds; ++round) {
      // Baseline: events the store leaves to the home.
      const double baselineStart = bench::threadCpuMs();
      const qsizetype snapshotsBefore = emitted;
      for (int i = 1; i <= kDeltas; ++i) {
        f.realtime.push(
            frame(i, u"presence.updated"_s, {{u"user_id"_s, u"u-%1"_s.arg(i)}, {u"status"_s, u"online"_s}}));
      }
      // A last delta of a task of its own marks the end of the baseline burst.
      const QString marker = u"marker-%1"_s.arg(round);
      f.realtime.push(frame(0, u"agent_reply.delta"_s, delta(marker, 1)));
      QVERIFY(waitUntil([&] {
        return findAgentTaskMessage(f.current().messagesByConversation().value(kConversation), marker).has_value();
      }));
      baselineMs.append((bench::threadCpuMs() - baselineStart) / kDeltas);
      QCOMPARE(emitted, snapshotsBefore + 1);

      const QString taskId = u"live-%1"_s.arg(round);
      const double start = bench::threadCpuMs();
      for (int sequence = 1; sequence <= kDeltas; ++sequence) {
        f.realtime.push(frame(sequence, u"agent_reply.delta"_s, delta(taskId, sequence)));
      }
      QVERIFY(waitUntil([&] {
        const std::optional<DmMessage> placeholder =
            findAgentTaskMessage(f.current().messagesByConversation().value(kConversation), taskId);
        return placeholder && placeholder->content().endsWith(u"增量文本 %1 "_s.arg(kDeltas));
      }));
      deltaMs.append((bench::threadCpuMs() - start) / kDeltas);
    }
    std::sort(deltaMs.begin(), deltaMs.end());
    std::sort(baselineMs.begin(), baselineMs.end());
    qInfo(
        "answer delta into %d messages: median %.3f ms per delta on the main thread (min %.3f, max %.3f), "
        "ignored event baseline %.3f ms; %d runs of %d",
        kMessages, deltaMs[kRounds / 2], deltaMs.first(), deltaMs.last(), baselineMs[kRounds / 2], kRounds, kDeltas);
  }
};

QTEST_GUILESS_MAIN(BenchChatStoreAgentDeltas)
#include "bench_chat_store_agent_deltas.moc"
