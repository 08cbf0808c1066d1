// Saving a large chat snapshot: the cache projection, the JSON encoding and the preference store's disk write timed
// apart, then persistNow end to end and what one save costs the interface thread. A second case saves after one
// new message, as a conversation grows, and counts what reaches the disk.
//
// Interface-thread time of a save: the synchronous part of the persistNow call plus every event the interface
// thread delivered until the save completed (timed in QCoreApplication::notify, outermost deliveries only), as
// wall time and as the thread's CPU time (wall time also counts the thread being preempted on a busy machine).
// The projection, the encoding, the disk write and freeing the large values run on other threads, so what is
// left is the coordinator's steps, the hand-overs and the memory update of the store. The longest single event
// is the longest stall a save causes; a 1 ms ticker running during a series of saves cross-checks it from the
// outside (its longest tick gap, which also counts preemption).
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <ctime>

#include "bench_timing.h"
#include "chat_snapshot_seed.h"
#include "core/json/json_text.h"
#include "core/storage/preference_store.h"
#include "features/chat/data/store/chat_snapshot_persistence_coordinator.h"
#include "features/chat/data/store/preferences_chat_local_store.h"
#include "features/chat/domain/session/chat_snapshot_cache_policy.h"
#include "task_runner.h"

using namespace tovan;

namespace {

constexpr int kConversations = 500;
constexpr int kRounds = 9;

// Times the events the interface thread delivers while counting is on.
class TimedApplication : public QCoreApplication {
 public:
  using QCoreApplication::QCoreApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (!m_counting || QThread::currentThread() != thread() || m_depth > 0) {
      return QCoreApplication::notify(receiver, event);
    }
    ++m_depth;
    const double cpuStart = bench::threadCpuMs();
    QElapsedTimer timer;
    timer.start();
    const bool handled = QCoreApplication::notify(receiver, event);
    const double ms = timer.nsecsElapsed() / 1e6;
    const double cpu = bench::threadCpuMs() - cpuStart;
    --m_depth;
    m_busyMs += ms;
    m_busyCpuMs += cpu;
    m_longestMs = std::max(m_longestMs, ms);
    return handled;
  }

  void startCounting() {
    m_busyMs = 0;
    m_busyCpuMs = 0;
    m_longestMs = 0;
    m_counting = true;
  }
  void stopCounting() { m_counting = false; }
  double busyMs() const { return m_busyMs; }
  double busyCpuMs() const { return m_busyCpuMs; }
  double longestMs() const { return m_longestMs; }

  static TimedApplication& current() { return *static_cast<TimedApplication*>(QCoreApplication::instance()); }

 private:
  bool m_counting = false;
  int m_depth = 0;
  double m_busyMs = 0;
  double m_busyCpuMs = 0;
  double m_longestMs = 0;
};

}  // namespace

class BenchChatSnapshotPersistence : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // One new message into one conversation (message list and summary changed), then persistNow: the keys and bytes
  // written and the time to the save's end, for a small and a large history.
  void saveAfterOneMessage_data() {
    QTest::addColumn<int>("conversations");
    QTest::addColumn<int>("messagesPerConversation");
    QTest::newRow("500x50 (25,000 messages)") << 500 << 50;
    QTest::newRow("2000x100 (200,000 messages)") << 2000 << 100;
  }

  void saveAfterOneMessage() {
    QFETCH(int, conversations);
    QFETCH(int, messagesPerConversation);
    QTemporaryDir dir;
    PreferenceStore prefs(dir.filePath(QStringLiteral("prefs.sqlite")));
    auto localStore = std::make_shared<PreferencesChatLocalStore>(prefs);
    FriendDmSnapshot snapshot = bench::seededChatSnapshot(conversations, messagesPerConversation);
    ChatSnapshotPersistenceCoordinator coordinator(QStringLiteral("u1"), localStore);
    QElapsedTimer first;
    first.start();
    tovan::testing::runTask(coordinator.persistNow(snapshot), 120000);
    qInfo("%-44s %8.2f ms", "first save (every key)", first.nsecsElapsed() / 1e6);

    QStringList written;
    QObject::connect(&prefs, &PreferenceStore::valueChanged, &prefs,
                     [&written](const QString& key) { written.append(key); });
    QList<double> times;
    QList<double> keys;
    QList<double> kilobytes;
    for (int round = 0; round < kRounds; ++round) {
      const DmConversationSummary& target = snapshot.conversations().at((round * 37) % conversations);
      const QString id = target.conversationId();
      FriendDmSnapshot::MessagesByConversation messages = snapshot.messagesByConversation();
      DmMessage::Fields fields = messages.value(id).constLast().fields();
      fields.messageId = QStringLiteral("msg-new-%1").arg(round);
      fields.clientMessageId = QStringLiteral("client-new-%1").arg(round);
      fields.status = QStringLiteral("sent");
      fields.content = QStringLiteral("新消息 %1").arg(round);
      messages[id].append(DmMessage(std::move(fields)));
      QList<DmConversationSummary> list = snapshot.conversations();
      DmConversationSummary::Fields summary = target.fields();
      summary.lastMessagePreview = QStringLiteral("新消息 %1").arg(round);
      list[(round * 37) % conversations] = DmConversationSummary(std::move(summary));
      snapshot = snapshot.copyWith({.conversations = list,
                                    .messagesByConversation = messages,
                                    .updatedAt = Instant::fromMicrosSinceEpoch(round + 1)});
      written.clear();
      QElapsedTimer save;
      save.start();
      tovan::testing::runTask(coordinator.persistNow(snapshot), 60000);
      times.append(save.nsecsElapsed() / 1e6);
      qint64 bytes = 0;
      for (const QString& key : std::as_const(written)) {
        bytes += tovan::testing::runTask(prefs.getUtf8Async(key)).value_or(QByteArray()).size();
      }
      keys.append(written.size());
      kilobytes.append(bytes / 1e3);
    }
    bench::report("persistNow after one new message", times);
    qInfo("%-44s %8.0f keys, %.1f kB (median)", "written by that save", bench::median(keys), bench::median(kilobytes));
    tovan::testing::runTask(coordinator.dispose());
  }

  void save_data() {
    QTest::addColumn<int>("messagesPerConversation");
    QTest::newRow("500x50") << 50;
    QTest::newRow("500x80 (projection cuts to 50)") << 80;
  }

  void save() {
    QFETCH(int, messagesPerConversation);
    QTemporaryDir dir;
    PreferenceStore prefs(dir.filePath(QStringLiteral("prefs.sqlite")));
    auto localStore = std::make_shared<PreferencesChatLocalStore>(prefs);
    const FriendDmSnapshot snapshot = bench::seededChatSnapshot(kConversations, messagesPerConversation);
    const ChatSnapshotCachePolicy policy;
    const FriendDmSnapshot projected = policy.project(snapshot);
    const QByteArray text = toJsonText(projected.toJson());
    qInfo("snapshot: %d conversations x %d messages; stored JSON text %.2f MB", kConversations, messagesPerConversation,
          text.size() / 1e6);

    // A fresh policy projects every conversation; one that projected this snapshot before reuses every list.
    bench::report("project (every conversation)",
                  bench::sample(kRounds, [&] { return ChatSnapshotCachePolicy().project(snapshot); }));
    bench::report("project again, nothing changed", bench::sample(kRounds, [&] { return policy.project(snapshot); }));
    bench::report("encode (projected -> text)", bench::sample(kRounds, [&] { return toJsonText(projected.toJson()); }));
    const QString stored = QString::fromUtf8(text);
    bench::report("disk write of the text (blocking form)",
                  bench::sample(kRounds, [&] { return prefs.write(QStringLiteral("bench.key"), stored); }));

    ChatSnapshotPersistenceCoordinator coordinator(QStringLiteral("u1"), localStore);
    int round = 0;
    // A distinct snapshot each round, as a streaming reply would hand in.
    auto next = [&] { return snapshot.copyWith({.updatedAt = Instant::fromMicrosSinceEpoch(++round)}); };

    bench::report("persistNow end to end", bench::sample(kRounds, [&] {
                    tovan::testing::runTask(coordinator.persistNow(next()), 60000);
                    return round;
                  }));

    TimedApplication& app = TimedApplication::current();
    QList<double> uiTime;
    QList<double> uiCpuTime;
    QList<double> longestEvent;
    for (int i = 0; i < kRounds; ++i) {
      const FriendDmSnapshot handed = next();
      const double callCpuStart = bench::threadCpuMs();
      QElapsedTimer call;
      call.start();
      auto save = coordinator.persistNow(handed);
      const double callMs = call.nsecsElapsed() / 1e6;
      const double callCpuMs = bench::threadCpuMs() - callCpuStart;
      app.startCounting();
      tovan::testing::runTask(std::move(save), 60000);
      app.stopCounting();
      uiTime.append(callMs + app.busyMs());
      uiCpuTime.append(callCpuMs + app.busyCpuMs());
      longestEvent.append(std::max(callMs, app.longestMs()));
    }
    bench::report("interface-thread time per save (wall)", uiTime);
    bench::report("interface-thread time per save (CPU)", uiCpuTime);
    bench::report("longest interface-thread event of a save", longestEvent);

    // The event loop's longest gap between two ticks of a 1 ms timer while saves run back to back.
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
    for (int i = 0; i < kRounds; ++i) tovan::testing::runTask(coordinator.persistNow(next()), 60000);
    ticker.stop();
    qInfo("%-40s %8.2f ms", "longest 1 ms ticker gap during saves", longestGapMs);
    tovan::testing::runTask(coordinator.dispose());
  }
};

int main(int argc, char** argv) {
  TimedApplication app(argc, argv);
  BenchChatSnapshotPersistence bench;
  return QTest::qExec(&bench, argc, argv);
}

#include "bench_chat_snapshot_persistence.moc"
