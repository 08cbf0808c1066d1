// One write of a large chat snapshot: the cache projection, the JSON encoding and the preference store's write,
// timed apart, then persistNow end to end and the longest stretch the interface thread was blocked meanwhile
// (projection and encoding run on a worker; the store's write stays on the interface thread).
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "core/json/json_text.h"
#include "core/storage/preference_store.h"
#include "features/chat/data/chat_snapshot_persistence_coordinator.h"
#include "features/chat/data/preferences_chat_local_store.h"
#include "features/chat/domain/chat_snapshot_cache_policy.h"
#include "task_runner.h"

using namespace tovan;

namespace {

constexpr int kConversations = 300;
constexpr int kMessagesPerConversation = 80;  // above the stored 50, so the projection cuts
constexpr int kRounds = 7;

FriendDmSnapshot buildSnapshot() {
  const qint64 start = Instant::parse(QStringLiteral("2026-01-05T08:30:00Z")).microsSinceEpoch();
  QList<DmConversationSummary> conversations;
  FriendDmSnapshot::MessagesByConversation messages;
  for (int c = 0; c < kConversations; ++c) {
    const QString conversationId = QStringLiteral("conv-%1-7f3a9c2e-4b1d-4e8a-9f00").arg(c);
    conversations.append(DmConversationSummary({
        .conversationId = conversationId,
        .friendUserId = QStringLiteral("user-%1").arg(c),
        .title = QStringLiteral("会话 %1").arg(c),
        .lastMessagePreview = QStringLiteral("最后一条消息的预览 %1").arg(c),
        .updatedAt = Instant::fromMicrosSinceEpoch(start + c * 1'000'123),
    }));
    QList<DmMessage> list;
    for (int i = 0; i < kMessagesPerConversation; ++i) {
      const bool mine = i % 2 == 0;
      const bool local = i >= kMessagesPerConversation - 2;  // the newest two still on their way
      std::optional<JsonObject> metadata;
      if (i % 3 == 0) {
        metadata = JsonObject{{QStringLiteral("agent"),
                               JsonObject{{QStringLiteral("task_id"), QStringLiteral("task-%1").arg(i)},
                                          {QStringLiteral("source_message_id"), QStringLiteral("msg-%1").arg(i)}}}};
      }
      list.append(DmMessage({
          .conversationId = conversationId,
          .messageId = local ? std::nullopt : std::optional(QStringLiteral("msg-%1-%2-0e1f2a3b4c5d").arg(c).arg(i)),
          .clientMessageId = QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-%1").arg(c * 100 + i, 12, 10, QLatin1Char('0')),
          .conversationSeq = local ? std::nullopt : std::optional<qint64>(i + 1),
          .senderType = QStringLiteral("user"),
          .senderUserId = mine ? QStringLiteral("me") : QStringLiteral("user-%1").arg(c),
          .content =
              QStringLiteral("这是一条用于测试的聊天消息，内容长度接近日常对话。Message %1 in %2.").arg(i).arg(c),
          .contentType = QStringLiteral("text"),
          .status = local ? QStringLiteral("sending") : QStringLiteral("sent"),
          .createdAt = Instant::fromMicrosSinceEpoch(start + (c * kMessagesPerConversation + i) * 1'000'017),
          .metadata = metadata,
      }));
    }
    messages.insert(conversationId, list);
  }
  return FriendDmSnapshot({.conversations = conversations,
                           .messagesByConversation = messages,
                           .updatedAt = Instant::fromMicrosSinceEpoch(start)});
}

struct Timing {
  double medianMs;
  double maxMs;
};

template <typename Fn>
Timing measure(Fn&& fn) {
  QList<double> samples;
  for (int round = 0; round < kRounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    [[maybe_unused]] auto result = fn();
    samples.append(timer.nsecsElapsed() / 1e6);
  }
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples.last()};
}

void report(const char* what, Timing timing) {
  qInfo("%-34s median %8.2f ms  max %8.2f ms", what, timing.medianMs, timing.maxMs);
}

}  // namespace

class BenchChatSnapshotPersistence : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void projectEncodeAndSave() {
    QTemporaryDir dir;
    PreferenceStore prefs(dir.filePath(QStringLiteral("prefs.sqlite")));
    auto localStore = std::make_shared<PreferencesChatLocalStore>(prefs);
    const FriendDmSnapshot snapshot = buildSnapshot();
    const ChatSnapshotCachePolicy policy;
    const FriendDmSnapshot projected = policy.project(snapshot);
    const QByteArray text = toJsonText(projected.toJson());
    qInfo("snapshot: %d conversations x %d messages; stored JSON text %.2f MB", kConversations,
          kMessagesPerConversation, text.size() / 1e6);

    report("project", measure([&] { return policy.project(snapshot); }));
    report("encode (projected -> text)", measure([&] { return toJsonText(projected.toJson()); }));
    report("write text to the store",
           measure([&] { return prefs.write(QStringLiteral("bench.key"), QString::fromUtf8(text)); }));

    ChatSnapshotPersistenceCoordinator coordinator(QStringLiteral("u1"), localStore);
    int round = 0;
    report("persistNow (project+encode+write)", measure([&] {
             // A distinct snapshot each round, as a streaming reply would hand in.
             const FriendDmSnapshot next = snapshot.copyWith({.updatedAt = Instant::fromMicrosSinceEpoch(++round)});
             tovan::testing::runTask(coordinator.persistNow(next), 60000);
             return round;
           }));

    // The event loop's longest gap between two ticks of a 1 ms timer while writes run.
    QElapsedTimer sinceTick;
    double longestGapMs = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
      longestGapMs = std::max(longestGapMs, sinceTick.nsecsElapsed() / 1e6);
      sinceTick.restart();
    });
    sinceTick.start();
    ticker.start();
    for (int i = 0; i < kRounds; ++i) {
      const FriendDmSnapshot next = snapshot.copyWith({.updatedAt = Instant::fromMicrosSinceEpoch(++round)});
      tovan::testing::runTask(coordinator.persistNow(next), 60000);
    }
    ticker.stop();
    qInfo("%-34s %8.2f ms", "longest interface-thread stall", longestGapMs);
    tovan::testing::runTask(coordinator.dispose());
  }
};

QTEST_GUILESS_MAIN(BenchChatSnapshotPersistence)
#include "bench_chat_snapshot_persistence.moc"
