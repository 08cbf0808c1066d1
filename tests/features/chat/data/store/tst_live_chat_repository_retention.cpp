/*
 * Takes the chat store through the start and the end of a session on top of fakes and checks what
 * remains of the locally stored chat. A test seeds a saved snapshot or a server list, starts the
 * store, then ends the session, clears the cache or disposes. The outcome is read from
 * f.localStore for what is saved, from f.current() and f.snapshots for memory and publication, and
 * from f.drafts for the drafts. Seeding comes before the start, because the start reads the saved
 * copy. Ages are taken from the fixture's clock, so timestamps can be compared exactly.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "chat_store_fixture.h"
#include "core/errors/state_error.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "fake_chat_account_server.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// 2,592,000 s, the greatest age at which a retained copy is still restored; one second more and it
// is deleted.
constexpr qint64 kThirtyDaysSeconds = 30LL * 24 * 60 * 60;

DmConversationSummary retainedSummary(const QString& id) {
  DmConversationSummary::Fields fields;
  fields.conversationId = id;
  fields.title = id;
  fields.updatedAt = atSecond(0);
  // Above zero, so the 0 expected after logout is not simply the seeded value.
  fields.unreadCount = 2;
  return DmConversationSummary(fields);
}

// A message being sent has no server id yet, so "sending" leaves messageId empty and the id lives
// on as the client id. The creation time follows seq, which keeps order by time and order by
// sequence the same.
DmMessage message(const QString& conversationId, const QString& id, qint64 seq, const QString& status = u"sent"_s) {
  return chatMessage({.conversationId = conversationId,
                      .messageId = status == u"sending" ? std::nullopt : std::optional<QString>(id),
                      .clientMessageId = id,
                      .conversationSeq = seq,
                      .senderUserId = ChatStoreFixture::kUserId,
                      .content = u"text "_s + id,
                      .status = status,
                      .createdAt = atSecond(seq)});
}

// With retainedAt the snapshot is a copy kept at logout, and the reason is set along with it;
// without it the snapshot is that of an ordinary session.
FriendDmSnapshot snapshot(QList<DmConversationSummary> conversations, FriendDmSnapshot::MessagesByConversation messages,
                          std::optional<Instant> retainedAt = std::nullopt) {
  FriendDmSnapshot::Fields fields;
  fields.conversations = std::move(conversations);
  fields.messagesByConversation = std::move(messages);
  fields.updatedAt = atSecond(0);
  fields.retainedAt = retainedAt;
  if (retainedAt) fields.retentionReason = u"logout"_s;
  return FriendDmSnapshot(fields);
}

Instant now(ChatStoreFixture& f) { return Instant::fromMicrosSinceEpoch(f.time.clock.nowMicros()); }

// The clock counts microseconds, so 3600 s become 3,600,000,000; the product needs the 64-bit
// type.
Instant secondsBefore(ChatStoreFixture& f, qint64 seconds) {
  return Instant::fromMicrosSinceEpoch(f.time.clock.nowMicros() - seconds * 1'000'000);
}

}  // namespace

class TestLiveChatRepositoryRetention : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Of 60 sent messages, a failed and a sending one the newest 50 sent ones stay; a conversation with only a
  // failed message is dropped. A second call, with another reason, changes nothing.
  void logoutKeepsTheNewestFiftySentMessages() {
    ChatStoreFixture f;
    FriendDmSnapshot::MessagesByConversation messages;
    for (int seq = 1; seq <= 60; ++seq) messages[u"c1"_s].append(message(u"c1"_s, u"m"_s + QString::number(seq), seq));
    // Both unsent messages come after m60, so a plain cut to the last 50 of the 62 would keep them
    // and start at m13 instead of m11.
    messages[u"c1"_s].append(message(u"c1"_s, u"failed"_s, 61, u"failed"_s));
    messages[u"c1"_s].append(message(u"c1"_s, u"sending"_s, 62, u"sending"_s));
    messages[u"c2"_s].append(message(u"c2"_s, u"only-failed"_s, 1, u"failed"_s));
    f.seedStoredSnapshot(snapshot({retainedSummary(u"c1"_s), retainedSummary(u"c2"_s)}, messages));
    // The server lists c2 as well, so its absence from the retained copy cannot be put down to the
    // server's list.
    f.conversations.setConversations(
        {FakeChatConversations::conversation(u"c1"_s), FakeChatConversations::conversation(u"c2"_s)});
    f.bootstrap();
    // Works on the same preferences as the store. The operation is written after the bootstrap, so
    // it is the session end that has to empty the journal.
    PreferencesAccountOperationStore journal(f.preferences.get());
    runTask(journal.upsert(ChatStoreFixture::kUserId,
                           PendingAccountOperation{.operationId = u"op"_s,
                                                   .type = AccountOperationType::ConversationDelete,
                                                   .intentKey = u"k"_s,
                                                   .payload = JsonObject{{u"conversation_id"_s, u"c1"_s}},
                                                   .createdAt = atSecond(0)}));

    runTask(f.repository().retainCurrentUserCacheForSessionEnd(ChatSessionEndReason::logout));

    const FriendDmSnapshot retained = *f.localStore->stored;
    QCOMPARE(retained.retainedAt(), std::optional<Instant>(now(f)));
    QCOMPARE(retained.retentionReason(), std::optional<QString>(u"logout"_s));
    QCOMPARE(retained.conversations().size(), 1);
    QCOMPARE(retained.conversations().first().unreadCount(), 0);
    const QList<DmMessage> kept = retained.messagesByConversation().value(u"c1"_s);
    QCOMPARE(kept.size(), 50);
    // 60 sent messages less the 50 kept leaves m1 to m10 out; the list stays oldest first.
    QCOMPARE(kept.first().messageId(), std::optional<QString>(u"m11"_s));
    QCOMPARE(kept.last().messageId(), std::optional<QString>(u"m60"_s));
    QVERIFY(!retained.messagesByConversation().contains(u"c2"_s));
    QCOMPARE(f.drafts->retained.size(), 1);
    // The copy stays on disk, but memory and the last published snapshot are emptied, so the ended
    // session shows no chat.
    QVERIFY(f.current().conversations().isEmpty());
    QVERIFY(f.snapshots.last().conversations().isEmpty());
    QVERIFY(runTask(journal.readAll(ChatStoreFixture::kUserId)).isEmpty());

    // An unchanged count of saves shows that the second call writes nothing, and the first reason
    // stands.
    const qsizetype saves = f.localStore->saves.size();
    runTask(f.repository().retainCurrentUserCacheForSessionEnd(ChatSessionEndReason::sessionReplaced));
    QCOMPARE(f.localStore->saves.size(), saves);
    QCOMPARE(f.localStore->stored->retentionReason(), std::optional<QString>(u"logout"_s));
    // The store is closed for good.
    QCOMPARE(runTask(f.repository().setConversationPinned(u"c1"_s, true)), std::nullopt);
  }

  // A retained copy is restored read-only until the first conversation-list refresh, which saves it unlocked.
  void retainedCopyIsReadOnlyUntilTheFirstListRefresh() {
    ChatStoreFixture f;
    f.seedStoredSnapshot(
        snapshot({retainedSummary(u"c1"_s)}, {{u"c1"_s, {message(u"c1"_s, u"m1"_s, 1)}}}, secondsBefore(f, 3600)));
    f.conversations.setConversations({FakeChatConversations::conversation(u"c1"_s)});
    // The restored snapshot is published before the first list refresh starts.
    f.createStore();
    bool readOnlyAtRestore = false;
    std::optional<QCoro::Task<void>> send;
    // Connected after the store is created and before bootstrap, or the first snapshot would be
    // missed. The send has to start inside this handler, because the list refresh has lifted the
    // lock by the time bootstrap returns.
    QObject::connect(&f.repository(), &ChatRepository::snapshots, &f.repository(), [&] {
      // A filled send marks the first snapshot as handled; later ones come after the state under
      // test.
      if (send) return;
      readOnlyAtRestore = f.repository().isRetainedCacheReadOnly();
      send.emplace(f.repository().sendText(u"c1"_s, u"hi"_s));
    });
    runTask(f.repository().bootstrap());
    QVERIFY(readOnlyAtRestore);
    try {
      // A QCoro task starts at once but holds its exception until it is awaited, so the refusal
      // surfaces here, after the bootstrap.
      runTask(std::move(*send));
      QFAIL("sending from a read-only cache was accepted");
    } catch (const StateError& error) {
      QCOMPARE(error.message(), u"聊天缓存正在只读恢复，服务端同步后才能发送。"_s);
    }
    // Still just m1: the refused send left no bubble behind.
    QCOMPARE(f.current().messagesByConversation().value(u"c1"_s).size(), 1);

    QVERIFY(!f.repository().isRetainedCacheReadOnly());
    QCOMPARE(f.drafts->unlocked, 1);
    QVERIFY(!f.localStore->stored->retainedAt());
  }

  void expiredRetainedCopyIsDeletedAtStart_data() {
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("kept");
    // The limit is inclusive: a copy exactly 30 days old is kept.
    QTest::newRow("30 days") << kThirtyDaysSeconds << true;
    QTest::newRow("30 days and 1 s") << kThirtyDaysSeconds + 1 << false;
  }
  void expiredRetainedCopyIsDeletedAtStart() {
    QFETCH(qint64, age);
    QFETCH(bool, kept);
    ChatStoreFixture f;
    // The id "stored" differs from the server's c1, so the first snapshot shows whether it came
    // from the saved copy.
    f.seedStoredSnapshot(snapshot({retainedSummary(u"stored"_s)}, {}, secondsBefore(f, age)));
    f.conversations.setConversations({FakeChatConversations::conversation(u"c1"_s)});
    f.bootstrap();

    QCOMPARE(f.localStore->clears, kept ? 0 : 1);
    QCOMPARE(f.drafts->cleared, kept ? 0 : 1);
    // The first snapshot is the one to look at, as later ones may already reflect the server's
    // list.
    const QList<DmConversationSummary> restored = f.snapshots.first().conversations();
    QCOMPARE(!restored.isEmpty() && restored.first().conversationId() == u"stored"_s, kept);
  }

  void cacheClearRemovesTheStoredSnapshotAndTheJournal() {
    ChatStoreFixture f;
    // Has no retainedAt, so the one clearing of drafts counted below belongs to the explicit call
    // and not to an expiry at the start.
    f.seedStoredSnapshot(snapshot({retainedSummary(u"c1"_s)}, {{u"c1"_s, {message(u"c1"_s, u"m1"_s, 1)}}}));
    f.conversations.setConversations({FakeChatConversations::conversation(u"c1"_s)});
    f.bootstrap();

    runTask(f.repository().clearCurrentUserCache());

    QVERIFY(!f.localStore->stored);
    QCOMPARE(f.drafts->cleared, 1);
    QVERIFY(f.current().conversations().isEmpty());
    QVERIFY(f.snapshots.last().conversations().isEmpty());
  }

  // A foreground flush failed earlier: dispose still disposes the socket, writes the pending snapshot and closes
  // the stream, and only then reports that failure.
  void disposeRunsEveryStepAndReportsTheFailureAtTheEnd() {
    ChatStoreFixture f;
    // Starts as unavailable, so that marking it available is a change that needs saving.
    QJsonObject unavailable = FakeChatConversations::conversation(u"c1"_s);
    unavailable.insert(u"is_available"_s, false);
    f.conversations.setConversations({unavailable, FakeChatConversations::conversation(u"c2"_s)});
    f.bootstrap();
    // Without a connection first, the later wait for zero connections would prove nothing.
    QVERIFY(waitUntil([&] { return f.realtime.connectionCount() == 1; }));
    bool closed = false;
    QObject::connect(&f.repository(), &ChatRepository::snapshotsClosed, [&] { closed = true; });

    // The first failure hits the save of the availability mark, the second the flush on leaving
    // c1; the write made by dispose is the third and succeeds.
    f.localStore->failingSaves = 2;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(f.repository().markConversationAvailableLocally(u"c1"_s)));
    // c1 has to be in the foreground before it can be left. These calls hand back no task to
    // await, so the failed flush shows up in dispose.
    f.repository().setForegroundConversation(u"c1"_s);
    f.repository().setForegroundConversation(u"c2"_s);  // flushes first; that write fails too

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(f.repository().dispose()));

    QVERIFY(waitUntil([&] { return f.realtime.connectionCount() == 0; }));
    QVERIFY(closed);
    // The mark that failed to save twice was kept in memory and reached the disk through dispose.
    QVERIFY(f.localStore->stored->conversations().first().isAvailable());
  }
};

QTEST_GUILESS_MAIN(TestLiveChatRepositoryRetention)
#include "tst_live_chat_repository_retention.moc"
