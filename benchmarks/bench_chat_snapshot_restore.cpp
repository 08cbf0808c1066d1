// Start-up restore of a stored chat snapshot, 500 conversations x 50 messages and 2,000 x 100: opening the preference
// store (message lists stay on disk), then a chat store's bootstrap over the fake backend up to its first emitted
// snapshot (the layout and summaries; the message lists stay on disk until a conversation needs them) and to the
// snapshot holding the lists of sends in flight (read right after the first), the read of
// one conversation's list and of every list, the decode of a whole snapshot and the clean-up timed apart, and the
// one-time move of a snapshot stored whole into per-conversation keys.
#include <malloc.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include "bench_timing.h"
#include "chat_snapshot_seed.h"
#include "core/json/json_text.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "fake_chat_conversations.h"
#include "fake_realtime_server.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/data/store/preferences_chat_local_store.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/data/transport/chat_web_socket_client.h"
#include "features/chat/domain/session/chat_restored_snapshot_reconciliation.h"
#include "features/chat/domain/session/chat_snapshot_cache_policy.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;

namespace {

// The bytes malloc has handed out and not had back, over every arena.
size_t heapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

}  // namespace

namespace {

constexpr int kRounds = 7;
const QString kUserId = QStringLiteral("me");

}  // namespace

class BenchChatSnapshotRestore : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void restoreToFirstSnapshot_data() {
    QTest::addColumn<int>("conversations");
    QTest::addColumn<int>("messagesPerConversation");
    QTest::newRow("500x50 (25,000 messages)") << 500 << 50;
    QTest::newRow("2000x100 (200,000 messages)") << 2000 << 100;
  }

  void restoreToFirstSnapshot() {
    QFETCH(int, conversations);
    QFETCH(int, messagesPerConversation);
    const int kConversations = conversations;
    const int kMessagesPerConversation = messagesPerConversation;
    testing::FakeBackend backend;
    backend.start();
    testing::FakeRealtimeServer realtime{&backend};
    testing::FakeChatConversations fakeConversations{&backend};
    ApiDeployment settings = testing::testDeployment();
    settings.buildBaseUrl = backend.baseUrl();
    settings.nonProductionProtection = backend.protection();
    testing::ScopedApiDeployment deployment(settings);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    const FriendDmSnapshot seeded =
        ChatSnapshotCachePolicy().project(bench::seededChatSnapshot(kConversations, kMessagesPerConversation));
    const QByteArray text = toJsonText(seeded.toJson());
    {
      // Stored whole, as the former client did, and moved by the first read.
      PreferenceStore prefs(path);
      QVERIFY(prefs.write(PreferencesChatLocalStore::keyForUser(kUserId), QString::fromUtf8(text)));
      PreferencesChatLocalStore local(prefs);
      QElapsedTimer move;
      move.start();
      QVERIFY(testing::runTask(local.read(kUserId), 120000));
      qInfo("%-44s %8.2f ms", "first read of a whole snapshot, moved", move.nsecsElapsed() / 1e6);
      QElapsedTimer read;
      read.start();
      QVERIFY(testing::runTask(local.read(kUserId), 120000));
      qInfo("%-44s %8.2f ms", "read of the layout and summaries", read.nsecsElapsed() / 1e6);
      QElapsedTimer one;
      one.start();
      QVERIFY(testing::runTask(local.readMessages(kUserId, seeded.messageConversationIds().first()), 120000));
      qInfo("%-44s %8.2f ms", "read of one conversation's messages", one.nsecsElapsed() / 1e6);
      QElapsedTimer whole;
      whole.start();
      QVERIFY(testing::runTask(local.readWhole(kUserId), 120000));
      qInfo("%-44s %8.2f ms", "read with every message list", whole.nsecsElapsed() / 1e6);
    }
    qInfo("stored snapshot: %d conversations x %d messages; whole JSON text %.2f MB", kConversations,
          kMessagesPerConversation, text.size() / 1e6);

    QList<double> opening;
    QList<double> restoring;
    QList<double> sendsRead;
    for (int round = 0; round < kRounds; ++round) {
      // A fresh copy each round: the start-up's first page (empty here) replaces the stored list.
      const QString roundPath = dir.filePath(QStringLiteral("round-%1.sqlite").arg(round));
      QVERIFY(QFile::copy(path, roundPath));
      QElapsedTimer open;
      open.start();
      PreferenceStore prefs(roundPath);
      opening.append(open.nsecsElapsed() / 1e6);

      LiveChatRepositoryDependencies dependencies;
      dependencies.currentUserId = kUserId;
      dependencies.api =
          ChatApi::create(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(QStringLiteral("tok")));
      dependencies.localStore = std::make_shared<PreferencesChatLocalStore>(prefs);
      dependencies.accountOperationStore = std::make_shared<PreferencesAccountOperationStore>(&prefs);
      dependencies.socketClient = std::make_unique<ChatWebSocketClient>(QStringLiteral("tok"));
      auto repository = std::make_unique<LiveChatRepository>(std::move(dependencies));
      QElapsedTimer bootstrap;
      double firstSnapshotMs = -1;
      double sendsReadMs = -1;
      int conversationCount = 0;
      // Every tenth conversation holds a send in flight, whose list the start reads at once.
      const int sendingConversations = (kConversations + 9) / 10;
      QObject::connect(repository.get(), &ChatRepository::snapshots, repository.get(),
                       [&](const FriendDmSnapshot& snapshot) {
                         if (sendsReadMs < 0 && snapshot.messagesByConversation().size() >= sendingConversations) {
                           sendsReadMs = bootstrap.nsecsElapsed() / 1e6;
                         }
                         if (firstSnapshotMs >= 0) return;
                         firstSnapshotMs = bootstrap.nsecsElapsed() / 1e6;
                         conversationCount = snapshot.conversations().size();
                       });
      bootstrap.start();
      auto booting = repository->bootstrap();
      QVERIFY(testing::waitUntil([&] { return firstSnapshotMs >= 0; }, 30000));
      QCOMPARE(conversationCount, kConversations);
      QVERIFY(testing::waitUntil([&] { return sendsReadMs >= 0; }, 30000));
      restoring.append(firstSnapshotMs);
      sendsRead.append(sendsReadMs);
      // Let the start-up finish (first page, the clean-up's save) before the stores go.
      testing::runTask(std::move(booting), 30000);
      testing::runTask(repository->flushPendingChatPersistence(), 30000);
      repository.reset();
    }
    bench::report("open the preference store", opening);
    // The first round runs on a cold heap, as at start-up: the workers' memory is new to the process.
    qInfo("%-44s %8.2f ms", "bootstrap to the first emitted snapshot, cold", restoring.first());
    bench::report("bootstrap to the first emitted snapshot", restoring);
    bench::report("bootstrap to the lists of sends in flight", sendsRead);

    // Kept until the end, as the store keeps what it restores: freeing is not part of the decode.
    const QString stored = QString::fromUtf8(text);
    QList<FriendDmSnapshot> decoded;
    bench::report("decode (stored text -> snapshot)", bench::sample(kRounds, [&] {
                    decoded.append(FriendDmSnapshot::fromJsonText(stored));
                    return 0;
                  }));
    {
      // The heap a decoded snapshot holds, as the store keeps it (threads' arenas included).
      decoded.clear();
      const size_t before = heapInUse();
      const FriendDmSnapshot held = FriendDmSnapshot::fromJsonText(stored);
      qInfo("%-44s %8.2f MB (%.0f bytes a message)", "heap held by a decoded snapshot", (heapInUse() - before) / 1e6,
            double(heapInUse() - before) / (kConversations * messagesPerConversation));
    }
    const Instant now = Instant::fromDateTime(QDateTime::currentDateTimeUtc());
    bench::report("restore clean-up (display sequences)", bench::sample(kRounds, [&] {
                    return reconcileRestoredMessageDisplaySequences(seeded, kUserId, now);
                  }));
  }
};

QTEST_GUILESS_MAIN(BenchChatSnapshotRestore)
#include "bench_chat_snapshot_restore.moc"
