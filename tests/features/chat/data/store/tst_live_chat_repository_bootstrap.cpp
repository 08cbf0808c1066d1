/*
 * Checks what the chat store does from start-up to its first live connection: it shows the stored
 * snapshot, replaces it with the server's first page and opens the socket. Each test prepares the
 * fixture's local store and scripted backend before the store is created, then compares the
 * emitted snapshots, the saves and the requests. Tests about timing hold back the local read or
 * the page answer, so they can act while bootstrap is suspended. The rest cover token renewal, the
 * clean-up of stored placeholders and the read-only phase of a retained copy.
 */
#include <QtTest>

#include "agent_task_fixtures.h"
#include "async_gate.h"
#include "chat_message_fixtures.h"
#include "chat_store_fixture.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

DmConversationSummary summary(const QString& id, const QString& updatedAt = u"2025-12-31T00:00:00Z"_s) {
  DmConversationSummary::Fields fields;
  fields.conversationId = id;
  fields.title = id;
  fields.updatedAt = Instant::parse(updatedAt);
  return DmConversationSummary(std::move(fields));
}

FriendDmSnapshot storedSnapshot(QList<DmConversationSummary> conversations) {
  FriendDmSnapshot::Fields fields;
  fields.conversations = std::move(conversations);
  fields.updatedAt = Instant::parse(u"2025-12-31T00:00:00Z"_s);
  return FriendDmSnapshot(std::move(fields));
}

// Keeps the snapshot's order, so comparisons check the order of the list as well as its members.
QStringList ids(const FriendDmSnapshot& snapshot) {
  QStringList out;
  for (const DmConversationSummary& conversation : snapshot.conversations()) out.append(conversation.conversationId());
  return out;
}

}  // namespace

class TestLiveChatRepositoryBootstrap : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void restoresThenLoadsTheFirstPageAndConnects() {
    ChatStoreFixture f;
    f.seedStoredSnapshot(storedSnapshot({summary(u"stored"_s)}));
    f.conversations.setConversations({FakeChatConversations::conversation(u"c1"_s)});

    f.bootstrap();

    // At least two snapshots are needed: the restored one first, then the loaded list. The last
    // one holds only "c1", so the server's page replaces the stored conversation instead of being
    // added to it.
    QVERIFY(f.snapshots.size() >= 2);
    QCOMPARE(ids(f.snapshots.first()), QStringList{u"stored"_s});
    QCOMPARE(ids(f.current()), QStringList{u"c1"_s});
    QVERIFY(waitUntil([&] { return f.realtime.connectionCount() == 1; }));
  }

  void bootstrapRunsOnceEvenWhileTheFirstWaits() {
    ChatStoreFixture f;
    // With the gate set, the first bootstrap stays suspended in its local read until complete() is
    // called.
    f.localStore->readGate = OneShot<bool>();
    LiveChatRepository& store = f.createStore();

    auto first = store.bootstrap();
    auto second = store.bootstrap();
    // The second call has to finish while the first is still held; if it waited for the first,
    // this line would never get past the closed gate.
    runTask(std::move(second));
    f.localStore->readGate->complete(true);
    runTask(std::move(first));
    runTask(store.bootstrap());

    QCOMPARE(f.localStore->reads, 1);
    QCOMPARE(f.conversations.listRequestCount(), 1);
  }

  // The store is disposed while bootstrap waits for page one; the answer that arrives afterwards raises
  // nothing, and nothing is applied, saved or emitted after the disposal.
  void disposalWhileWaitingForThePageOneAnswerEndsQuietly() {
    ChatStoreFixture f;
    f.seedStoredSnapshot(storedSnapshot({summary(u"stored"_s)}));
    const auto pageOne = std::make_shared<AsyncGate>();
    f.backend.scriptOnce(
        "GET", u"/api/v1/conversations"_s,
        ScriptedResponse::envelope(QJsonObject{{u"items"_s, QJsonArray{FakeChatConversations::conversation(u"c1"_s)}}})
            .heldBy(pageOne));
    LiveChatRepository& store = f.createStore();

    auto bootstrapping = store.bootstrap();
    // Waiting until the request is counted makes sure the disposal falls between request and
    // answer, not before the request.
    QVERIFY(waitUntil([&] { return f.conversations.listRequestCount() == 1; }));
    runTask(store.dispose());
    // Counted after dispose() has finished, so anything the disposal itself saves or emits is
    // allowed; only later additions fail the test.
    const qsizetype saves = f.localStore->saves.size();
    const qsizetype emitted = f.snapshots.size();

    pageOne->open();
    runTask(std::move(bootstrapping));
    // Any write the answer could have scheduled would be due by now.
    f.time.clock.advance(60'000);
    QTest::qWait(20);

    QCOMPARE(f.localStore->saves.size(), saves);
    QCOMPARE(f.snapshots.size(), emitted);
    QCOMPARE(ids(f.current()), QStringList{u"stored"_s});
    QCOMPARE(f.conversations.listRequestCount(), 1);
  }

  void renewedTokenIsUsedByTheNextSocketConnectionOnly() {
    ChatStoreFixture f;
    f.conversations.setConversations({FakeChatConversations::conversation(u"c1"_s)});
    LiveChatRepository& store = f.bootstrap();
    QVERIFY(waitUntil([&] { return f.realtime.connectionCount() == 1; }));

    bool reconnecting = false;
    QObject::connect(&store, &ChatRepository::connectionStates, &store, [&](ChatWebSocketConnectionState state) {
      if (state == ChatWebSocketConnectionState::Reconnecting) reconnecting = true;
    });
    store.updateAccessToken(u" tok2 "_s);
    f.realtime.dropConnections();
    // The clock is advanced only once the store reports Reconnecting, because a delay that starts
    // after the advance would not be covered by it.
    QVERIFY(waitUntil([&] { return reconnecting; }));
    f.time.clock.advance(3000);
    QVERIFY(waitUntil([&] { return f.realtime.acceptedHandshakes().size() == 2; }));
    runTask(store.fetchConversationDetail(u"c1"_s));

    // The new token was passed with spaces around it and must arrive trimmed. The detail request
    // is sent after the renewal and still carries the old token, so updateAccessToken reaches the
    // socket alone.
    QCOMPARE(f.realtime.acceptedHandshakes().first().header("Authorization"), QByteArray("Bearer tok"));
    QCOMPARE(f.realtime.acceptedHandshakes().last().header("Authorization"), QByteArray("Bearer tok2"));
    QCOMPARE(f.backend.requestsTo(u"/api/v1/conversations/c1"_s).last().header("Authorization"),
             QByteArray("Bearer tok"));
  }

  void restoredSnapshotIsWrittenBackOnlyWhenCleaned_data() {
    QTest::addColumn<bool>("withCancelledPlaceholder");
    QTest::newRow("clean: first save is the loaded list") << false;
    QTest::newRow("cancelled placeholder dropped: saved before the list loads") << true;
  }

  void restoredSnapshotIsWrittenBackOnlyWhenCleaned() {
    QFETCH(bool, withCancelledPlaceholder);
    ChatStoreFixture f;
    FriendDmSnapshot::Fields stored = storedSnapshot({summary(u"c1"_s), summary(u"c2"_s)}).fields();
    // An ordinary message in c2 shows that the clean-up removes the placeholder and leaves other
    // messages in place.
    stored.messagesByConversation.insert(
        u"c2"_s,
        {chatMessage(
            {.conversationId = u"c2"_s, .messageId = u"m1"_s, .clientMessageId = u"k1"_s, .createdAt = atSecond(0)})});
    if (withCancelledPlaceholder) {
      // The upper-case cancel status has to be recognised as well. This placeholder is the only
      // message of c1, so dropping it removes the conversation's entry from the message map, while
      // its summary stays in the list.
      stored.messagesByConversation.insert(
          u"c1"_s,
          {agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":"cancelled","cancel_status":"CANCELLED"}})",
                            QString(), u"sent"_s)});
    }
    f.seedStoredSnapshot(FriendDmSnapshot(stored));
    f.conversations.setConversations({FakeChatConversations::conversation(u"server"_s)});

    f.bootstrap();

    QVERIFY(!f.localStore->saves.isEmpty());
    // The first save tells the two cases apart: c1 and c2 mean a write before the server's list
    // arrived, "server" means that nothing was written until then.
    const FriendDmSnapshot first = f.localStore->saves.first();
    if (withCancelledPlaceholder) {
      QCOMPARE(ids(first), (QStringList{u"c1"_s, u"c2"_s}));
      QCOMPARE(first.messageConversationIds(), QStringList{u"c2"_s});
      QVERIFY(!f.snapshots.first().messagesByConversation().contains(u"c1"_s));
    } else {
      QCOMPARE(ids(first), QStringList{u"server"_s});
    }
  }

  void retainedCopyIsReadOnlyUntilTheFirstListRefresh() {
    ChatStoreFixture f;
    FriendDmSnapshot::Fields stored = storedSnapshot({summary(u"c1"_s)}).fields();
    stored.retainedAt = Instant::parse(u"2025-12-31T00:00:00Z"_s);
    stored.retentionReason = u"logout"_s;
    f.seedStoredSnapshot(FriendDmSnapshot(stored));
    f.conversations.setConversations({FakeChatConversations::conversation(u"c1"_s)});
    // The delayed answer leaves a span in which the restored copy is already shown but the list
    // has not been refreshed, so the read-only state can be observed.
    f.backend.scriptOnce(
        "GET", u"/api/v1/conversations"_s,
        ScriptedResponse::envelope(QJsonObject{{u"items"_s, QJsonArray{FakeChatConversations::conversation(u"c1"_s)}}})
            .withDelay(100));
    LiveChatRepository& store = f.createStore();

    auto bootstrapping = store.bootstrap();
    QVERIFY(waitUntil([&] { return !f.snapshots.isEmpty(); }));
    QVERIFY(store.isRetainedCacheReadOnly());
    runTask(std::move(bootstrapping));

    QVERIFY(!store.isRetainedCacheReadOnly());
    QVERIFY(!f.current().retainedAt());
    // The retention mark has to go from the stored copy too, or the next start would restore a
    // retained snapshot again.
    QVERIFY(!f.localStore->stored->retainedAt());
    QCOMPARE(f.drafts->unlocked, 1);
    runTask(store.setConversationPinned(u"c1"_s, true));  // refreshes the list again
    // The drafts are unlocked by the first refresh alone; a later one must not raise the count to
    // 2.
    QCOMPARE(f.drafts->unlocked, 1);
  }
};

QTEST_GUILESS_MAIN(TestLiveChatRepositoryBootstrap)
#include "tst_live_chat_repository_bootstrap.moc"
