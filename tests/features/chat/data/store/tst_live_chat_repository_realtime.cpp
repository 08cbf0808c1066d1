// The chat store's realtime routing against the fake server: which "message.created" facts reload the
// conversation list, identical repeats and unreadable payloads.
#include <QtTest>

#include "chat_sending_fixture.h"
#include "fake_chat_account_server.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kMe = ChatStoreFixture::kUserId;

// The id is also used as the client message id. With no sender user id the key is left out
// altogether rather than set to null.
JsonObject createdMessage(const QString& conversationId, const QString& id, qint64 seq, const QString& senderType,
                          const std::optional<QString>& senderUserId) {
  JsonObject data{{u"id"_s, id},
                  {u"conversation_id"_s, conversationId},
                  {u"client_message_id"_s, id},
                  {u"conversation_seq"_s, seq},
                  {u"sender_type"_s, senderType},
                  {u"content_type"_s, u"text"_s},
                  {u"content"_s, u"你好"_s},
                  {u"status"_s, u"sent"_s},
                  {u"created_at"_s, u"2026-01-01T00:00:05Z"_s}};
  if (senderUserId) data.insert(u"sender_user_id"_s, *senderUserId);
  return data;
}

}  // namespace

// Each test starts the store, puts c1 in the foreground and pushes frames through the fake
// realtime server. Frames are handled asynchronously, so expected effects are awaited with
// waitUntil, while the absence of an effect is shown by a fixed wait or by a later event that must
// come through.
class LiveChatRepositoryRealtimeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void messageCreatedReloadsTheListOnlyForOthersOutsideTheForeground_data() {
    QTest::addColumn<QString>("conversation");
    QTest::addColumn<QString>("senderType");
    QTest::addColumn<QString>("sender");  // "" for none
    QTest::addColumn<bool>("reload");
    QTest::newRow("other user, background") << u"c2"_s << u"user"_s << u"friend"_s << true;
    QTest::newRow("other user, foreground") << u"c1"_s << u"user"_s << u"friend"_s << false;
    QTest::newRow("agent, background") << u"c2"_s << u"agent"_s << u""_s << true;
    QTest::newRow("own message elsewhere") << u"c2"_s << u"user"_s << kMe << false;
    // A user message without a sender id does not reload the list, whereas the agent row above
    // reloads without one.
    QTest::newRow("user without sender id") << u"c2"_s << u"user"_s << u""_s << false;
    // "User" is not "user", so the check for own messages does not apply and the list reloads even
    // though the sender is the current user.
    QTest::newRow("sender type compared exactly") << u"c2"_s << u"User"_s << kMe << true;
  }
  void messageCreatedReloadsTheListOnlyForOthersOutsideTheForeground() {
    QFETCH(QString, conversation);
    QFETCH(QString, senderType);
    QFETCH(QString, sender);
    QFETCH(bool, reload);
    ChatSendingFixture f({FakeChatConversations::conversation(u"c1"_s), FakeChatConversations::conversation(u"c2"_s)});
    LiveChatRepository& store = f.start();
    store.setForegroundConversation(u"c1"_s);
    // Both baselines are taken after the start and before the push, so the start's own list
    // requests and snapshots are not counted.
    const int lists = f.chat.conversations.listRequestCount();
    const qsizetype published = f.chat.snapshots.size();

    const JsonObject data =
        createdMessage(conversation, u"s1"_s, 1, senderType, sender.isEmpty() ? std::nullopt : std::optional(sender));
    f.chat.realtime.push(FakeRealtimeServer::eventFrame(u"message.created"_s, data));
    QVERIFY(waitUntil([&] { return f.chat.snapshots.size() > published; }));
    // The message is stored in every row; only the list reload depends on the sender and the
    // foreground.
    QCOMPARE(f.messages(conversation).size(), 1);
    if (reload) QVERIFY(waitUntil([&] { return f.chat.conversations.listRequestCount() == lists + 1; }));
    // Give a wrongly started reload the time to reach the server.
    QTest::qWait(50);
    // The exact count also catches a second reload in the rows that expect one.
    QCOMPARE(f.chat.conversations.listRequestCount(), lists + (reload ? 1 : 0));
  }

  void identicalRepeatOfAStoredFactPublishesNothing() {
    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    store.setForegroundConversation(u"c1"_s);
    const JsonObject frame = FakeRealtimeServer::eventFrame(
        u"message.created"_s, createdMessage(u"c1"_s, u"s1"_s, 1, u"user"_s, u"friend"_s), u"evt-1"_s);
    f.chat.realtime.push(frame);
    QVERIFY(waitUntil([&] { return f.messages().size() == 1; }));
    // Taken after the first delivery has been stored, so only later publications count.
    const qsizetype published = f.chat.snapshots.size();

    f.chat.realtime.push(frame);
    // A marker event behind the repeat: once it is applied the repeat has been handled.
    f.chat.realtime.push(FakeRealtimeServer::eventFrame(
        u"message.created"_s, createdMessage(u"c1"_s, u"s2"_s, 2, u"user"_s, u"friend"_s), u"evt-2"_s));
    QVERIFY(waitUntil([&] { return f.messages().size() == 2; }));
    // The one extra snapshot belongs to s2. Had the repeat been published as well, the difference
    // would be 2.
    QCOMPARE(f.chat.snapshots.size(), published + 1);
  }

  void unreadableAndUnhandledEventsChangeNothing() {
    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    store.setForegroundConversation(u"c1"_s);
    const qsizetype published = f.chat.snapshots.size();
    // Without created_at the message cannot be read, so the event is dropped as a whole instead of
    // being stored with a gap in it.
    JsonObject noCreatedAt = createdMessage(u"c1"_s, u"s1"_s, 1, u"user"_s, u"friend"_s);
    noCreatedAt.remove(u"created_at"_s);
    f.chat.realtime.push(FakeRealtimeServer::eventFrame(u"message.created"_s, noCreatedAt, u"evt-1"_s));
    f.chat.realtime.push(
        FakeRealtimeServer::eventFrame(u"presence.updated"_s, JsonObject{{u"user_id"_s, u"friend"_s}}, u"evt-2"_s));
    // A readable event behind the other two serves as the marker. It reuses sequence 1, which the
    // dropped s1 never took up.
    f.chat.realtime.push(FakeRealtimeServer::eventFrame(
        u"message.created"_s, createdMessage(u"c1"_s, u"s2"_s, 1, u"user"_s, u"friend"_s), u"evt-3"_s));
    QVERIFY(waitUntil([&] { return f.messages().size() == 1; }));
    QCOMPARE(f.messages().first().messageId(), u"s2"_s);
    // Three events went in and one snapshot came out, so neither the unreadable nor the unhandled
    // one published anything.
    QCOMPARE(f.chat.snapshots.size(), published + 1);
  }

  // A conversation sequence that skips a number means missed events: a sync recovery starts. One that follows on
  // starts none.
  void aSequenceGapStartsARecovery() {
    ChatSendingFixture f;
    // Attached before the store starts; its count of sync state reads is how the test notices a
    // recovery.
    FakeChatAccountServer account(&f.chat.backend);
    LiveChatRepository& store = f.start();
    store.setForegroundConversation(u"c1"_s);
    for (qint64 seq : {1, 2}) {
      const QString id = u"s"_s + QString::number(seq);
      f.chat.realtime.push(FakeRealtimeServer::eventFrame(
          u"message.created"_s, createdMessage(u"c1"_s, id, seq, u"user"_s, u"friend"_s), u"evt-"_s + id));
    }
    QVERIFY(waitUntil([&] { return f.messages().size() == 2; }));
    // A wrongly started recovery would run in the background, so it gets time to reach the server
    // before the count is checked.
    QTest::qWait(50);
    QCOMPARE(account.syncStateReads(), 0);

    // After 1 and 2 the next number would be 3, so the jump to 4 reveals a missed message.
    f.chat.realtime.push(FakeRealtimeServer::eventFrame(
        u"message.created"_s, createdMessage(u"c1"_s, u"s4"_s, 4, u"user"_s, u"friend"_s), u"evt-s4"_s));
    QVERIFY(waitUntil([&] { return account.syncStateReads() > 0; }));
  }

  // Once the store is closed, a realtime fact changes, publishes and saves nothing.
  void eventsAfterTheStoreClosedAreDropped() {
    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    store.setForegroundConversation(u"c1"_s);
    // The store is closed before the baselines are read, so what closing itself publishes or saves
    // is not counted.
    runTask(store.dispose());
    const qsizetype published = f.chat.snapshots.size();
    const qsizetype saves = f.chat.localStore->saves.size();

    f.chat.realtime.push(FakeRealtimeServer::eventFrame(
        u"message.created"_s, createdMessage(u"c1"_s, u"s1"_s, 1, u"user"_s, u"friend"_s), u"evt-1"_s));
    // There is nothing to wait for when an event is dropped, hence the fixed delay before the
    // checks.
    QTest::qWait(100);
    // The snapshot can still be read after dispose, which is how the test sees that the message
    // was not added.
    QVERIFY(store.currentSnapshot().messagesByConversation().value(u"c1"_s).isEmpty());
    QCOMPARE(f.chat.snapshots.size(), published);
    QCOMPARE(f.chat.localStore->saves.size(), saves);
  }
};

QTEST_GUILESS_MAIN(LiveChatRepositoryRealtimeTest)
#include "tst_live_chat_repository_realtime.moc"
