// "message.created" through the whole chat store, with 500 conversations x 50 messages loaded: one fact for the
// foreground conversation (frame parsed, routed, applied, emitted; the detached save measured apart), and a
// burst of 2,000 facts across 50 conversations. Frames come from an in-memory socket, so the transport is not
// measured; the conversation list and the stored snapshot live in memory.
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>

#include "bench_timing.h"
#include "chat_store_fixture.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "fake_chat_conversations.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/data/transport/chat_web_socket_client.h"
#include "in_memory_chat_socket.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

constexpr int kConversations = 500;
// Loaded messages take sequences 1 to 50, so both tests number their new facts from 51; a lower
// number would give a frame the id of a message already loaded.
constexpr int kMessagesPerConversation = 50;
const QString kMe = QStringLiteral("me");

// One base time for loaded messages and frames alike: the last loaded message is 49 s after it and
// the fact with sequence 51 is 51 s after it, so new facts are later than everything stored.
qint64 startMicros() { return Instant::parse(QStringLiteral("2026-01-05T08:30:00Z")).microsSinceEpoch(); }

// Pads the index with zeros to four digits: 7 becomes "conv-0007".
QString conversationId(int index) { return QStringLiteral("conv-%1").arg(index, 4, 10, QLatin1Char('0')); }

FriendDmSnapshot buildSnapshot() {
  QList<DmConversationSummary> summaries;
  FriendDmSnapshot::MessagesByConversation map;
  for (int c = 0; c < kConversations; ++c) {
    const QString id = conversationId(c);
    summaries.append(DmConversationSummary({.conversationId = id, .type = QStringLiteral("dm")}));
    QList<DmMessage> messages;
    for (int i = 0; i < kMessagesPerConversation; ++i) {
      // Index i goes with sequence i + 1, the pairing createdFrame() relies on to continue the ids
      // without a gap.
      const QString serverId = id + QStringLiteral("-msg-%1").arg(i);
      messages.append(
          DmMessage({.conversationId = id,
                     .messageId = serverId,
                     .clientMessageId = serverId,
                     .conversationSeq = i + 1,
                     .senderType = QStringLiteral("user"),
                     .senderUserId = i % 2 ? kMe : QStringLiteral("friend"),
                     .content = QStringLiteral("这是一条用于测试的聊天消息，内容长度接近日常对话。%1").arg(i),
                     .contentType = QStringLiteral("text"),
                     .status = QStringLiteral("sent"),
                     .createdAt = Instant::fromMicrosSinceEpoch(startMicros() + i * 1'000'000)}));
    }
    map.insert(id, messages);
  }
  return FriendDmSnapshot({.conversations = summaries, .messagesByConversation = map});
}

// Builds the raw text of one event. For "conv-0250" and sequence 51 the id is "conv-0250-msg-50"
// and the time 08:30:51. The three-string arg() fills %1 to %3 in a single pass, then the last
// arg() puts the sequence into both places marked %4.
QString createdFrame(const QString& conversation, qint64 seq) {
  const QString serverId = conversation + QStringLiteral("-msg-%1").arg(seq - 1);
  const QString createdAt = Instant::fromMicrosSinceEpoch(startMicros() + seq * 1'000'000).toIso8601();
  return QStringLiteral(
             "{\"event_id\":\"e-%1\",\"event_type\":\"message.created\",\"occurred_at\":\"%2\",\"message\":null,"
             "\"data\":{\"id\":\"%1\",\"conversation_id\":\"%3\",\"client_message_id\":\"%1\","
             "\"conversation_seq\":%4,\"sender_type\":\"user\",\"sender_user_id\":\"friend\","
             "\"content_type\":\"text\",\"content\":\"新消息 %4\",\"status\":\"sent\",\"created_at\":\"%2\"}}")
      .arg(serverId, createdAt, conversation)
      .arg(seq);
}

// Takes the list by value, so sorting leaves the caller's samples in order. The index is the size
// times p, cut to an integer and capped at the last element: 200 samples at 0.95 give index 190,
// the 191st smallest. The list must hold at least one sample.
double percentileUs(QList<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  return samples[qMin(samples.size() - 1, qsizetype(samples.size() * p))];
}

// A bootstrapped store over the loaded snapshot, its socket in memory.
struct LoadedStore {
  // The order matters: the backend starts before its address is read, the deployment is in force
  // before the API client is made, and the stored snapshot is in place before bootstrap() runs.
  // Tests get the store with the bootstrap behind them, so its cost stays out of their timings.
  LoadedStore() {
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.buildBaseUrl = backend.baseUrl();
    settings.nonProductionProtection = backend.protection();
    // Held in an optional because its settings need the address of a running backend, which is not
    // there yet when the members are constructed.
    deployment.emplace(settings);
    QList<QJsonObject> listed;
    for (int c = 0; c < kConversations; ++c) listed.append(FakeChatConversations::conversation(conversationId(c)));
    // The backend lists the same 500 ids as the stored snapshot, so both sources name the same
    // conversations.
    conversations.setConversations(listed);
    preferences = std::make_unique<PreferenceStore>(directory.filePath(QStringLiteral("preferences.sqlite")));
    localStore->stored = buildSnapshot();

    LiveChatRepositoryDependencies dependencies;
    dependencies.currentUserId = kMe;
    dependencies.api =
        ChatApi::create(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(QStringLiteral("tok")));
    dependencies.localStore = localStore;
    // Gets a bare pointer, so the preference store has to outlive the chat store; the member order
    // below sees to that.
    dependencies.accountOperationStore = std::make_shared<PreferencesAccountOperationStore>(preferences.get());
    ChatWebSocketClientOptions options;
    options.socketFactory = sockets.factory();
    options.protection = backend.protection();
    dependencies.socketClient = std::make_unique<ChatWebSocketClient>(QStringLiteral("tok"), options);
    dependencies.chatTextDraftRepository = drafts;
    dependencies.clock = &time.clock;
    store = std::make_unique<LiveChatRepository>(std::move(dependencies));
    runTask(store->bootstrap(), 60'000);
    // frame() dereferences the socket without a check, so wait here until the factory has one.
    waitUntil([this] { return sockets.socket() != nullptr; });
  }

  void frame(const QString& text) { sockets.socket()->frame(text); }

  // Members are destroyed in reverse order. The chat store comes last and so goes first, while the
  // clock, preferences, backend and socket factory it was built on still exist; the preference
  // store in turn goes before the directory that holds its file.
  ScopedManualClock time;
  FakeBackend backend;
  FakeChatConversations conversations{&backend};
  std::optional<ScopedApiDeployment> deployment;
  QTemporaryDir directory;
  std::unique_ptr<PreferenceStore> preferences;
  // Shared with the chat store, so a test can still read the recorded saves after handing it over.
  std::shared_ptr<MemoryChatLocalStore> localStore = std::make_shared<MemoryChatLocalStore>();
  std::shared_ptr<RecordingDraftRepository> drafts = std::make_shared<RecordingDraftRepository>();
  InMemoryChatSocketFactory sockets;
  std::unique_ptr<LiveChatRepository> store;
};

}  // namespace

// Each test builds a LoadedStore of its own, so facts added by one never change the sizes the
// other checks.
class BenchChatStoreIncoming : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Applied and emitted: from the frame to the snapshot signal. Synchronous: the whole delivery of the frame,
  // the detached save included as far as it runs without waiting. Settled: after the posted events ran.
  void foregroundFact() {
    LoadedStore loaded;
    const QString foreground = conversationId(250);
    loaded.store->setForegroundConversation(foreground);
    QElapsedTimer timer;
    // -1 means that no snapshot has been emitted in the current round.
    qint64 emittedNs = -1;
    QObject::connect(loaded.store.get(), &ChatRepository::snapshots, loaded.store.get(), [&](const FriendDmSnapshot&) {
      // Only the first emission of a round counts; later ones must not overwrite its time.
      if (emittedNs < 0) emittedNs = timer.nsecsElapsed();
    });
    QList<double> emitted, synchronous, settled;
    for (int round = 0; round < 200; ++round) {
      // The text is built before the timer starts, so formatting it is not measured. The rounds
      // use sequences 51 to 250, a new message each time.
      const QString text = createdFrame(foreground, kMessagesPerConversation + 1 + round);
      emittedNs = -1;
      timer.start();
      loaded.frame(text);
      synchronous.append(timer.nsecsElapsed() / 1e3);
      QCoreApplication::processEvents();
      // Read from the same start as the synchronous figure, so it includes that part and is not a
      // difference.
      settled.append(timer.nsecsElapsed() / 1e3);
      // Without this check a round with no emission would add -0.001 us to the samples and pull
      // the median down unnoticed.
      QVERIFY(emittedNs >= 0);
      emitted.append(emittedNs / 1e3);
    }
    // 50 loaded and 200 new messages make 250, which shows that no fact was dropped or merged into
    // another.
    QCOMPARE(loaded.store->currentSnapshot().messagesByConversation().value(foreground).size(),
             kMessagesPerConversation + 200);
    qInfo("%d conversations x %d messages; one foreground fact, us (median / p95):", kConversations,
          kMessagesPerConversation);
    qInfo("  applied and emitted %.1f / %.1f", bench::median(emitted), percentileUs(emitted, 0.95));
    qInfo("  frame delivery, synchronous part %.1f / %.1f", bench::median(synchronous),
          percentileUs(synchronous, 0.95));
    qInfo("  after posted events %.1f / %.1f", bench::median(settled), percentileUs(settled, 0.95));
  }

  // 2,000 facts from another user across 50 conversations, none of them in the foreground (each asks for a
  // list reload); absorbed = every fact applied and published.
  void burst() {
    LoadedStore loaded;
    // The burst goes to conversations 0, 10, 20 and so on up to 490, so 499 is never among them.
    loaded.store->setForegroundConversation(conversationId(499));
    constexpr int kEvents = 2000;
    constexpr int kBurstConversations = 50;
    QStringList frames;
    for (int i = 0; i < kEvents; ++i) {
      // The modulo is taken first, then multiplied by 10. Facts go round the 50 conversations in
      // turn, and the sequence rises by one per full turn: fact 0 is conv-0000 with 51, fact 50 is
      // conv-0000 with 52, and fact 1999 is conv-0490 with 90.
      frames.append(createdFrame(conversationId(i % kBurstConversations * 10),
                                 kMessagesPerConversation + 1 + i / kBurstConversations));
    }
    QElapsedTimer timer;
    timer.start();
    for (const QString& text : frames) loaded.frame(text);
    // Read before any posted event is processed, so it covers only what the store does inside the
    // frame calls.
    const double appliedSeconds = timer.nsecsElapsed() / 1e9;
    QCoreApplication::processEvents();
    const double savedSeconds = timer.nsecsElapsed() / 1e9;
    // 2,000 facts over 50 conversations are 40 each, so the first one must hold 50 + 40 = 90
    // messages.
    QCOMPARE(loaded.store->currentSnapshot().messagesByConversation().value(conversationId(0)).size(),
             kMessagesPerConversation + kEvents / kBurstConversations);
    // The second time also counts from the start of the burst. Neither counter is reset after the
    // bootstrap, so saves and list requests made there are included.
    qInfo(
        "burst of %d facts across %d conversations: applied and published in %.1f ms (%.0f events/s); "
        "posted events done after %.1f ms; %lld saves, %d list reloads so far",
        kEvents, kBurstConversations, appliedSeconds * 1e3, kEvents / appliedSeconds, savedSeconds * 1e3,
        qlonglong(loaded.localStore->saves.size()), loaded.conversations.listRequestCount());
  }
};

QTEST_GUILESS_MAIN(BenchChatStoreIncoming)
#include "bench_chat_store_incoming.moc"
