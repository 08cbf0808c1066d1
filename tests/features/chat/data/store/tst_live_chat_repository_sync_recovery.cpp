/*
 * Drives a chat store against in-process fakes to pin down how it catches up with the server. A
 * recovery pass reads the sync version, reloads the first list page and the opened conversation's
 * messages, reads the version again, and applies what it loaded when the two versions agree. The
 * slots watch this from outside, through request counters on the fakes and the snapshots that were
 * published or saved. Counters are sampled after bootstrap and just before the action, because
 * bootstrap itself sends requests. Retry and reconnect delays run on a manual clock, so they pass
 * only when a test advances it.
 */
#include <QtTest>
#include <algorithm>

#include "async_gate.h"
#include "chat_message_fixtures.h"
#include "chat_store_fixture.h"
#include "core/async/detached.h"
#include "core/errors/state_error.h"
#include "fake_chat_account_server.h"
#include "scripted_history_chat_api.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// A conversation missing from the snapshot gives an empty list, and a message without a server id
// gives an empty string, so its position still shows in a comparison.
QStringList messageIds(const FriendDmSnapshot& snapshot, const QString& conversationId) {
  QStringList ids;
  for (const DmMessage& message : snapshot.messagesByConversation().value(conversationId)) {
    ids.append(message.messageId().value_or(QString()));
  }
  return ids;
}

// Goes through the project's own JSON type because the fake conversations take Qt objects.
QJsonObject historyJson(const QString& id, qint64 seq) {
  return JsonValue(historyItem(id, seq).toJson()).toQJsonValue().toObject();
}

// A journal whose every read fails.
class FailingJournal final : public AccountOperationStore {
 public:
  int reads = 0;
  QCoro::Task<QList<PendingAccountOperation>> readAll(QString) override {
    ++reads;
    throw StateError(u"journal unreadable"_s);
    // Unreachable, but a co_return makes this function a coroutine: the error is stored in the
    // task and surfaces where the store awaits it, not at the call.
    co_return {};
  }
  QCoro::Task<std::optional<PendingAccountOperation>> findByIntent(QString, QString) override {
    co_return std::nullopt;
  }
  QCoro::Task<void> upsert(QString, PendingAccountOperation) override { co_return; }
  QCoro::Task<void> remove(QString, QString) override { co_return; }
};

// Drops the result so that the recovery can be handed to runDetached() as a void task. The task is
// taken by value, so this coroutine's frame keeps it alive until it finishes.
QCoro::Task<void> awaitRecovery(QCoro::Task<ChatSyncRecoveryResult> recovery) { co_await std::move(recovery); }

// Moves the manual clock in small steps, letting the event loop run in between.
void advance(ChatStoreFixture& f, qint64 ms) {
  // Small steps let a timer that fires start its successor close to its due time; one 60 s jump
  // would start the next delay at the end of the jump and hide the retries in between.
  for (qint64 done = 0; done < ms; done += 100) {
    f.time.clock.advance(100);
    QCoreApplication::processEvents();
    // The second turn gives work queued during the first one a chance to run before the clock
    // moves again.
    QCoreApplication::processEvents();
  }
}

}  // namespace

// Each slot builds its own fixture, so counters and scripted answers do not carry over. The
// account server is declared after the fixture because it is given a pointer to the fixture's
// backend, and so it is destroyed first.
class TestLiveChatRepositorySyncRecovery : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void recoveryReloadsPageOneAndTheOpenedWindow() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    f.conversations.setConversations({FakeChatConversations::conversation(u"c1"_s)});
    f.bootstrap();
    runTask(f.repository().openConversation(u"c1"_s));

    // Changed after bootstrap and opening, so c2, m1 and m2 can reach the store only through the
    // recovery.
    f.conversations.setConversations(
        {FakeChatConversations::conversation(u"c1"_s), FakeChatConversations::conversation(u"c2"_s)});
    f.conversations.setLatestMessages(u"c1"_s, {historyJson(u"m1"_s, 1), historyJson(u"m2"_s, 2)});
    account.setSyncVersions({7});
    const int listReads = f.conversations.listRequestCount();
    const int windowReads = f.backend.requestsTo(u"/api/v1/conversations/c1/messages"_s).size();

    QCOMPARE(runTask(f.repository().requestChatSyncRecovery()), ChatSyncRecoveryResult::stable);

    // One read before loading and one after; both answer 7, so a single pass is enough.
    QCOMPARE(account.syncStateReads(), 2);
    QCOMPARE(f.conversations.listRequestCount(), listReads + 1);
    QCOMPARE(f.backend.requestsTo(u"/api/v1/conversations/c1/messages"_s).size(), windowReads + 1);
    QCOMPARE(conversationIds(f.current()), (QStringList{u"c1"_s, u"c2"_s}));
    QCOMPARE(messageIds(f.current(), u"c1"_s), (QStringList{u"m1"_s, u"m2"_s}));
    // The recovered window must also reach the local store, not just the published snapshot.
    QCOMPARE(messageIds(*f.localStore->stored, u"c1"_s), (QStringList{u"m1"_s, u"m2"_s}));
  }

  // The first "connected" is the bootstrap's own; every reconnect (3 s after a drop) recovers the sync state,
  // page one and the opened conversation's latest window.
  void everyReconnectButTheFirstConnectionStartsARecovery() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    f.conversations.setConversations({FakeChatConversations::conversation(u"c1"_s)});
    LiveChatRepository& store = f.createStore();
    int connected = 0;
    // Connected before bootstrap, otherwise the first connection could be missed and the counts
    // below would be off by one.
    QObject::connect(&store, &ChatRepository::connectionStates, &store, [&](ChatWebSocketConnectionState state) {
      if (state == ChatWebSocketConnectionState::Connected) ++connected;
    });
    f.bootstrap();
    runTask(store.openConversation(u"c1"_s));
    QVERIFY(waitUntil([&] { return connected == 1; }));
    QCOMPARE(account.syncStateReads(), 0);

    for (int reconnect = 1; reconnect <= 2; ++reconnect) {
      const QString latest = u"m"_s + QString::number(reconnect);
      f.conversations.setLatestMessages(u"c1"_s, {historyJson(latest, reconnect)});
      const int listReads = f.conversations.listRequestCount();
      const int syncReads = account.syncStateReads();

      f.realtime.dropConnections();
      // Each poll moves the clock by 500 ms, so six polls cover the 3 s reconnect delay. Waiting
      // for the new message as well as the connection matters, since the recovery is still running
      // when the connection comes up.
      QVERIFY(waitUntil([&] {
        f.time.clock.advance(500);
        return connected == reconnect + 1 && messageIds(f.current(), u"c1"_s).contains(latest);
      }));
      QCOMPARE(account.syncStateReads(), syncReads + 2);
      QCOMPARE(f.conversations.listRequestCount(), listReads + 1);
    }
  }

  void unsettledRecoveryAppliesNothing_data() {
    QTest::addColumn<QList<qint64>>("versions");
    QTest::addColumn<int>("syncStateCode");
    QTest::addColumn<int>("reads");
    // No two neighbouring reads agree, so nothing loaded between them can be accepted, and the
    // recovery gives up after six reads.
    QTest::newRow("version keeps moving") << QList<qint64>{41, 42, 41, 42, 41, 42} << 0 << 6;
    // A refusal on the first read ends the recovery without a second one.
    QTest::newRow("sync state refused") << QList<qint64>{1} << 1 << 1;
  }
  void unsettledRecoveryAppliesNothing() {
    QFETCH(QList<qint64>, versions);
    QFETCH(int, syncStateCode);
    QFETCH(int, reads);
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    f.conversations.setConversations({FakeChatConversations::conversation(u"c1"_s)});
    f.bootstrap();
    f.conversations.setConversations(
        {FakeChatConversations::conversation(u"c1"_s), FakeChatConversations::conversation(u"c2"_s)});
    account.setSyncVersions(versions);
    if (syncStateCode != 0) account.setSyncStateCode(syncStateCode);
    const qsizetype emitted = f.snapshots.size();

    runTask(f.repository().requestChatSyncRecovery());

    QCOMPARE(account.syncStateReads(), reads);
    QCOMPARE(conversationIds(f.current()), QStringList{u"c1"_s});
    // Comparing the number of snapshots also catches a needless publication with unchanged
    // content.
    QCOMPARE(f.snapshots.size(), emitted);
  }

  // A token renewal or the store's end while a pass waits for its second sync-state read: the pass applies none
  // of the facts it loaded.
  void renewalOrEndDuringARecoveryAppliesNothing_data() {
    QTest::addColumn<bool>("dispose");
    QTest::newRow("token renewed") << false;
    QTest::newRow("store disposed") << true;
  }
  void renewalOrEndDuringARecoveryAppliesNothing() {
    QFETCH(bool, dispose);
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    f.conversations.setConversations({FakeChatConversations::conversation(u"c1"_s)});
    f.bootstrap();
    f.conversations.setConversations(
        {FakeChatConversations::conversation(u"c1"_s), FakeChatConversations::conversation(u"c2"_s)});
    const auto syncState = [] { return ScriptedResponse::envelope(QJsonObject{{u"sync_version"_s, 7}}); };
    auto gate = std::make_shared<AsyncGate>();
    // Both answers carry version 7, so without the interruption this pass would settle and publish
    // c2. The gate holds back the second answer to keep the pass open.
    f.backend.scriptOnce("GET", u"/api/v1/sync/state"_s, syncState());
    f.backend.scriptOnce("GET", u"/api/v1/sync/state"_s, syncState().heldBy(gate));

    auto recovery = f.repository().requestChatSyncRecovery();
    // Once the second read has been requested, the facts are already loaded and just waiting to be
    // applied.
    QVERIFY(waitUntil([&] { return f.backend.requestsTo(u"/api/v1/sync/state"_s).size() == 2; }));
    if (dispose) {
      // Started without awaiting it, because the pass is still held at the gate that is opened
      // below.
      runDetached(f.repository().dispose());
    } else {
      f.repository().updateAccessToken(u"tok-2"_s);
    }
    gate->open();
    runTask(std::move(recovery));

    // The second conversation was loaded, and neither published nor saved.
    const auto listsC2 = [](const FriendDmSnapshot& snapshot) { return conversationIds(snapshot).contains(u"c2"_s); };
    QVERIFY(std::none_of(f.snapshots.cbegin(), f.snapshots.cend(), listsC2));
    QVERIFY(std::none_of(f.localStore->saves.cbegin(), f.localStore->saves.cend(), listsC2));
    if (!dispose) QCOMPARE(conversationIds(f.current()), QStringList{u"c1"_s});
  }

  // Requests counted while a pass runs cause exactly one more pass, however many they are.
  void requestsDuringARecoveryCauseOneMorePass() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    f.bootstrap();
    const int listReads = f.conversations.listRequestCount();

    // A QCoro task starts running when it is called, so this pass is already under way when the
    // ten further requests arrive.
    auto first = f.repository().requestChatSyncRecovery();
    for (int i = 0; i < 10; ++i) runDetached(awaitRecovery(f.repository().requestChatSyncRecovery()));
    runTask(std::move(first));

    // Two passes with two sync-state reads each; one pass per request would give 22.
    QCOMPARE(account.syncStateReads(), 4);
    QCOMPARE(f.conversations.listRequestCount(), listReads + 2);
  }

  // A journal that cannot be read fails the pending-operation step of every pass: the drain is retried after
  // 1, 2, 4, 8, 16 and then 30 s, never in a busy loop, and the facts are never loaded.
  void failingPendingOperationStepIsRetriedWithGrowingDelay() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    auto journal = std::make_shared<FailingJournal>();
    // Set before createStore(), so that the store is built over the failing journal.
    f.journalOverride = journal;
    f.createStore();

    // The caller of an explicit request gets the journal's error, while retries continue in the
    // background.
    QVERIFY_THROWS_EXCEPTION(StateError, runTask(f.repository().requestChatSyncRecovery()));
    QCOMPARE(journal->reads, 1);
    advance(f, 60'000);
    QCOMPARE(journal->reads, 6);  // at 0, 1, 3, 7, 15 and 31 s
    advance(f, 60'000);
    // The delay stays at 30 s from here on; the next retry would come at 121 s, just past the 120
    // s that have elapsed.
    QCOMPARE(journal->reads, 8);  // at 61 and 91 s
    QCOMPARE(account.syncStateReads(), 0);

    // An explicit request does not wait out the delay and starts counting again from 1 s.
    QVERIFY_THROWS_EXCEPTION(StateError, runTask(f.repository().requestChatSyncRecovery()));
    QCOMPARE(journal->reads, 9);
    advance(f, 1'000);
    QCOMPARE(journal->reads, 10);
  }

  // After disposal a request still completes, with canceled as its result and without contacting
  // the server.
  void closedStoreRecoversNothing() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    f.bootstrap();
    runTask(f.repository().dispose());
    QCOMPARE(runTask(f.repository().requestChatSyncRecovery()), ChatSyncRecoveryResult::canceled);
    QCOMPARE(account.syncStateReads(), 0);
  }
};

// Runs the slots under a QCoreApplication, which provides the event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestLiveChatRepositorySyncRecovery)
#include "tst_live_chat_repository_sync_recovery.moc"
