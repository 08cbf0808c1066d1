// The chat store over a snapshot whose message lists stay on disk until a conversation needs them: when they are
// read, how they meet what arrived meanwhile, and that no message is lost across saves and restarts.
#include <QtTest>
#include <algorithm>
#include <memory>

#include "agent_task_fixtures.h"
#include "async_gate.h"
#include "chat_message_fixtures.h"
#include "chat_sending_fixture.h"
#include "core/json/json_value.h"
#include "fake_chat_account_server.h"
#include "features/chat/data/store/preferences_chat_local_store.h"
#include "scripted_history_chat_api.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace stored_messages_test {

const QString kUser = ChatStoreFixture::kUserId;

// The store's own preference-backed snapshot store, with the reads of message lists counted and held while a
// gate is set and closed.
class GatedLocalStore final : public ChatLocalStore {
 public:
  explicit GatedLocalStore(PreferenceStore& prefs) : inner(prefs) {}

  QCoro::Task<std::optional<FriendDmSnapshot>> read(QString userId) override {
    QCoro::Task<std::optional<FriendDmSnapshot>> reading = inner.read(userId);
    co_return co_await std::move(reading);
  }
  QCoro::Task<std::optional<QList<DmMessage>>> readMessages(QString userId, QString conversationId) override {
    ++messageReads;
    if (gate) co_await gate->wait();
    QCoro::Task<std::optional<QList<DmMessage>>> reading = inner.readMessages(userId, conversationId);
    co_return co_await std::move(reading);
  }
  QStringList unloadedSendsInFlight(const QString& userId) const override {
    return inner.unloadedSendsInFlight(userId);
  }
  QCoro::Task<void> save(FriendDmSnapshot snapshot, QString userId) override {
    QCoro::Task<void> saving = inner.save(std::move(snapshot), userId);
    co_await std::move(saving);
  }
  QCoro::Task<void> clear(QString userId) override {
    QCoro::Task<void> clearing = inner.clear(userId);
    co_await std::move(clearing);
  }

  PreferencesChatLocalStore inner;
  std::unique_ptr<AsyncGate> gate;
  int messageReads = 0;
};

DmMessage stored(const QString& conversationId, const QString& id, qint64 seq) {
  return chatMessage({.conversationId = conversationId,
                      .messageId = id,
                      .clientMessageId = id,
                      .conversationSeq = seq,
                      .senderUserId = u"friend"_s,
                      .content = u"message "_s + id,
                      .createdAt = atSecond(seq)});
}

JsonObject createdMessage(const QString& conversationId, const QString& id, qint64 seq) {
  return JsonObject{{u"id"_s, id},
                    {u"conversation_id"_s, conversationId},
                    {u"client_message_id"_s, id},
                    {u"conversation_seq"_s, seq},
                    {u"sender_type"_s, u"user"_s},
                    {u"sender_user_id"_s, u"friend"_s},
                    {u"content_type"_s, u"text"_s},
                    {u"content"_s, QString(u"message "_s + id)},
                    {u"status"_s, u"sent"_s},
                    {u"created_at"_s, atSecond(seq).toIso8601()}};
}

QJsonObject historyJson(const QString& conversationId, const QString& id, qint64 seq) {
  return JsonValue(historyItem(id, seq, conversationId).toJson()).toQJsonValue().toObject();
}

// The content of task t1's placeholder in c1; none when it has none.
std::optional<QString> placeholderContent(const FriendDmSnapshot& snapshot) {
  for (const DmMessage& message : snapshot.messagesByConversation().value(u"c1"_s)) {
    if (message.clientMessageId() == u"agent-task:t1"_s) return message.content();
  }
  return std::nullopt;
}

// Runs the task on its own; done is set when it ends.
QCoro::Task<void> runDetachedForTest(QCoro::Task<void> task, bool* done) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
  *done = true;
}

// A fixture whose stored chat holds "c1" (m1, m2 and the extra messages) and "c2" (n1), both listed by the server.
struct StoredChat {
  explicit StoredChat(const QList<DmMessage>& extra = {})
      : f({FakeChatConversations::conversation(u"c1"_s), FakeChatConversations::conversation(u"c2"_s)}),
        local(std::make_shared<GatedLocalStore>(*f.chat.preferences)) {
    const FriendDmSnapshot snapshot(
        {.conversations = {DmConversationSummary({.conversationId = u"c1"_s, .title = u"c1"_s}),
                           DmConversationSummary({.conversationId = u"c2"_s, .title = u"c2"_s})},
         .messagesByConversation = {{u"c1"_s, QList{stored(u"c1"_s, u"m1"_s, 1), stored(u"c1"_s, u"m2"_s, 2)} + extra},
                                    {u"c2"_s, {stored(u"c2"_s, u"n1"_s, 1)}}},
         .updatedAt = atSecond(2)});
    PreferencesChatLocalStore seeding(*f.chat.preferences);
    runTask(seeding.save(snapshot, kUser));
    f.chat.localStoreOverride = local;
  }

  // The messages a restart would read, every list decoded.
  FriendDmSnapshot afterRestart() {
    PreferencesChatLocalStore fresh(*f.chat.preferences);
    const std::optional<FriendDmSnapshot> read = runTask(fresh.readWhole(kUser));
    return read.value_or(FriendDmSnapshot());
  }
  void holdMessageReads() { local->gate = std::make_unique<AsyncGate>(); }

  ChatSendingFixture f;
  std::shared_ptr<GatedLocalStore> local;
};

}  // namespace stored_messages_test

using namespace stored_messages_test;

class LiveChatRepositoryStoredMessagesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The start shows the list without reading a message list; opening a conversation reads its list once, however
  // many readers wait for it; search reads the rest.
  void listsAreReadWhenAConversationNeedsThem() {
    StoredChat s;
    LiveChatRepository& store = s.f.start();
    QCOMPARE(conversationIds(store.currentSnapshot()), (QStringList{u"c1"_s, u"c2"_s}));
    QVERIFY(store.currentSnapshot().messagesByConversation().isEmpty());
    QCOMPARE(store.currentSnapshot().unloadedMessageConversationIds(), (QSet<QString>{u"c1"_s, u"c2"_s}));
    QCOMPARE(s.local->messageReads, 0);

    s.holdMessageReads();
    bool firstDone = false;
    bool secondDone = false;
    runDetachedForTest(store.loadStoredMessages(u"c1"_s), &firstDone);
    runDetachedForTest(store.openConversation(u"c1"_s), &secondDone);
    QVERIFY(waitUntil([&] { return s.local->gate->waiting() == 1; }));
    s.local->gate->open();
    QVERIFY(waitUntil([&] { return firstDone && secondDone; }));
    QCOMPARE(s.local->messageReads, 1);
    QCOMPARE(serverMessageIds(store.currentSnapshot()), (QStringList{u"m1"_s, u"m2"_s}));
    QCOMPARE(store.currentSnapshot().unloadedMessageConversationIds(), QSet<QString>{u"c2"_s});

    runTask(store.loadStoredMessages(QString()));
    QCOMPARE(serverMessageIds(store.currentSnapshot(), u"c2"_s), QStringList{u"n1"_s});
    QVERIFY(store.currentSnapshot().unloadedMessageConversationIds().isEmpty());
  }

  // A list holding a message still being sent is read right after the first snapshot, before the page one and
  // without the conversation being opened; the other lists stay on disk.
  void aSendInFlightIsReadRightAfterTheFirstSnapshot() {
    DmMessage::Fields sending = stored(u"c1"_s, u"m3"_s, 3).fields();
    sending.messageId.reset();
    sending.conversationSeq.reset();
    sending.senderUserId = kUser;
    sending.status = u"sending"_s;
    StoredChat s({DmMessage(sending)});
    LiveChatRepository& store = s.f.start();
    QVERIFY(s.f.chat.snapshots.size() >= 2);
    QCOMPARE(conversationIds(s.f.chat.snapshots.at(0)), (QStringList{u"c1"_s, u"c2"_s}));
    QCOMPARE(s.f.chat.snapshots.at(0).unloadedMessageConversationIds(), (QSet<QString>{u"c1"_s, u"c2"_s}));
    QCOMPARE(s.f.chat.snapshots.at(1).unloadedMessageConversationIds(), QSet<QString>{u"c2"_s});
    QCOMPARE(s.local->messageReads, 1);
    QVERIFY(s.f.message(u"m3"_s).has_value());
    QVERIFY(store.currentSnapshot().hasUnloadedMessages(u"c2"_s));
  }

  // A send in flight whose time ran out while the client was closed is failed when its list is read at the start
  // and saved so before the page one, so the next start no longer reads that list; one still within its time stays
  // as stored.
  void aTimedOutSendInFlightIsSavedAsFailedAtTheStart_data() {
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<QString>("storedStatus");
    QTest::addColumn<QStringList>("readByTheNextStart");
    QTest::newRow("timed out") << qint64(60) << u"failed"_s << QStringList();
    QTest::newRow("within its time") << qint64(1) << u"sending"_s << QStringList{u"c1"_s};
  }
  void aTimedOutSendInFlightIsSavedAsFailedAtTheStart() {
    QFETCH(qint64, ageSeconds);
    QFETCH(QString, storedStatus);
    QFETCH(QStringList, readByTheNextStart);
    // The fixture's clock starts where a new manual clock does.
    const qint64 now = ManualClock().nowMicros();
    DmMessage::Fields sending = stored(u"c1"_s, u"m3"_s, 3).fields();
    sending.messageId.reset();
    sending.conversationSeq.reset();
    sending.senderUserId = kUser;
    sending.status = u"sending"_s;
    sending.createdAt = Instant::fromMicrosSinceEpoch(now - ageSeconds * 1'000'000);
    StoredChat s({DmMessage(sending)});
    const auto pageOne = std::make_shared<AsyncGate>();
    s.f.chat.backend.scriptOnce(
        "GET", u"/api/v1/conversations"_s,
        ScriptedResponse::envelope(QJsonObject{{u"items"_s, QJsonArray{FakeChatConversations::conversation(u"c1"_s),
                                                                       FakeChatConversations::conversation(u"c2"_s)}}})
            .heldBy(pageOne));
    LiveChatRepository& store = s.f.chat.createStore();
    auto bootstrapping = store.bootstrap();
    QVERIFY(waitUntil([&] { return s.f.chat.conversations.listRequestCount() == 1; }));
    QCOMPARE(s.f.statusOf(u"m3"_s).section(u'/', 0, 0), storedStatus);

    PreferencesChatLocalStore next(*s.f.chat.preferences);
    runTask(next.read(kUser));
    QCOMPARE(next.unloadedSendsInFlight(kUser), readByTheNextStart);
    const QList<DmMessage> list = runTask(next.readMessages(kUser, u"c1"_s)).value();
    const auto m3 = std::find_if(list.cbegin(), list.cend(),
                                 [](const DmMessage& message) { return message.clientMessageId() == u"m3"_s; });
    QVERIFY(m3 != list.cend());
    QCOMPARE(m3->status(), storedStatus);

    pageOne->open();
    runTask(std::move(bootstrapping));
  }

  // A fact for a conversation whose list is still on disk: saved while the read is held, the restart has the
  // stored history and the new message; once read, the store holds both once.
  void aMessageForAnUnreadListSurvivesSavesAndRestarts() {
    StoredChat s;
    LiveChatRepository& store = s.f.start();
    s.holdMessageReads();
    s.f.chat.realtime.push(
        FakeRealtimeServer::eventFrame(u"message.created"_s, createdMessage(u"c1"_s, u"m3"_s, 3), u"evt-m3"_s));
    QVERIFY(waitUntil([&] { return s.f.messages().size() == 1 && s.local->gate->waiting() == 1; }));

    runTask(store.flushPendingChatPersistence());
    QCOMPARE(serverMessageIds(s.afterRestart()), (QStringList{u"m1"_s, u"m2"_s, u"m3"_s}));
    QCOMPARE(serverMessageIds(s.afterRestart(), u"c2"_s), QStringList{u"n1"_s});

    s.local->gate->open();
    QVERIFY(waitUntil([&] { return !store.currentSnapshot().hasUnloadedMessages(u"c1"_s); }));
    QCOMPARE(serverMessageIds(store.currentSnapshot()), (QStringList{u"m1"_s, u"m2"_s, u"m3"_s}));
    runTask(store.flushPendingChatPersistence());
    QCOMPARE(serverMessageIds(s.afterRestart()), (QStringList{u"m1"_s, u"m2"_s, u"m3"_s}));
  }

  // An open while the list is read and a fact arrives: the page one, the fact and the stored list end up in one
  // list without repeats.
  void anOpenMeetsTheStoredListAFactAndThePageOne() {
    StoredChat s;
    s.f.chat.conversations.setLatestMessages(u"c1"_s,
                                             {historyJson(u"c1"_s, u"m2"_s, 2), historyJson(u"c1"_s, u"m4"_s, 4)});
    LiveChatRepository& store = s.f.start();
    s.holdMessageReads();
    bool opened = false;
    runDetachedForTest(store.openConversation(u"c1"_s), &opened);
    QVERIFY(waitUntil([&] { return s.local->gate->waiting() == 1; }));
    s.f.chat.realtime.push(
        FakeRealtimeServer::eventFrame(u"message.created"_s, createdMessage(u"c1"_s, u"m3"_s, 3), u"evt-m3"_s));
    QVERIFY(waitUntil([&] { return s.f.messages().size() == 1; }));
    s.local->gate->open();
    QVERIFY(waitUntil([&] { return opened; }));
    QCOMPARE(serverMessageIds(store.currentSnapshot()), (QStringList{u"m1"_s, u"m2"_s, u"m3"_s, u"m4"_s}));
    runTask(store.flushPendingChatPersistence());
    QCOMPARE(serverMessageIds(s.afterRestart()), (QStringList{u"m1"_s, u"m2"_s, u"m3"_s, u"m4"_s}));
  }

  // A long list read from disk (alone, or with a fact that arrived meanwhile) takes later facts as any list
  // would: a stored message again replaces its copy, a new one joins the end.
  void aLongReadListTakesLaterFacts_data() {
    QTest::addColumn<bool>("factWhileRead");
    QTest::newRow("read alone") << false;
    QTest::newRow("a fact while it is read") << true;
  }
  void aLongReadListTakesLaterFacts() {
    QFETCH(bool, factWhileRead);
    QList<DmMessage> extra;
    QStringList expected{u"m1"_s, u"m2"_s};
    for (int i = 0; i < 300; ++i) {
      extra.append(stored(u"c1"_s, u"x%1"_s.arg(i), i + 3));
      expected.append(u"x%1"_s.arg(i));
    }
    StoredChat s(extra);
    LiveChatRepository& store = s.f.start();
    if (factWhileRead) {
      s.holdMessageReads();
      s.f.chat.realtime.push(FakeRealtimeServer::eventFrame(u"message.created"_s,
                                                            createdMessage(u"c1"_s, u"m-mid"_s, 1000), u"evt-mid"_s));
      QVERIFY(waitUntil([&] { return s.local->gate->waiting() == 1; }));
      s.local->gate->open();
      QVERIFY(waitUntil([&] { return !store.currentSnapshot().hasUnloadedMessages(u"c1"_s); }));
      expected.append(u"m-mid"_s);
    } else {
      runTask(store.loadStoredMessages(u"c1"_s));
    }
    s.f.chat.realtime.push(
        FakeRealtimeServer::eventFrame(u"message.created"_s, createdMessage(u"c1"_s, u"x150"_s, 153), u"evt-x150"_s));
    s.f.chat.realtime.push(
        FakeRealtimeServer::eventFrame(u"message.created"_s, createdMessage(u"c1"_s, u"m-new"_s, 2000), u"evt-new"_s));
    QVERIFY(waitUntil([&] { return serverMessageIds(store.currentSnapshot()).contains(u"m-new"_s); }));
    expected.append(u"m-new"_s);
    QCOMPARE(serverMessageIds(store.currentSnapshot()), expected);
    runTask(store.flushPendingChatPersistence());
  }

  // A damaged list is handled as the start handles a damaged snapshot: the stored chat goes, what is in memory
  // stays and is what the next save writes.
  void aDamagedListDropsTheStoredChat() {
    StoredChat s;
    s.f.chat.preferences->setString(PreferencesChatLocalStore::messagesKeyForUser(kUser, u"c1"_s), u"[{"_s);
    s.f.chat.conversations.setLatestMessages(u"c1"_s, {historyJson(u"c1"_s, u"m4"_s, 4)});
    LiveChatRepository& store = s.f.start();
    runTask(store.openConversation(u"c1"_s));
    QCOMPARE(serverMessageIds(store.currentSnapshot()), QStringList{u"m4"_s});
    QVERIFY(store.currentSnapshot().unloadedMessageConversationIds().isEmpty());
    runTask(store.flushPendingChatPersistence());
    const FriendDmSnapshot restarted = s.afterRestart();
    QCOMPARE(serverMessageIds(restarted), QStringList{u"m4"_s});
    QVERIFY(!restarted.messagesByConversation().contains(u"c2"_s));
  }

  // A message deleted from a conversation whose list is still on disk stays deleted: saved while the read is held,
  // the restart does not have it, nor does the list once read.
  void aDeletionInAnUnreadListReachesTheDisk() {
    StoredChat s;
    FakeChatAccountServer account(&s.f.chat.backend);
    LiveChatRepository& store = s.f.start();
    s.holdMessageReads();
    QCOMPARE(runTask(store.deleteConversationMessagesOperation(u"c1"_s, {u"m1"_s})),
             ChatDestructiveActionResult::applied());
    QVERIFY(store.currentSnapshot().hasUnloadedMessages(u"c1"_s));
    runTask(store.flushPendingChatPersistence());
    QCOMPARE(serverMessageIds(s.afterRestart()), QStringList{u"m2"_s});

    s.local->gate->open();
    QVERIFY(waitUntil([&] { return !store.currentSnapshot().hasUnloadedMessages(u"c1"_s); }));
    QCOMPARE(serverMessageIds(store.currentSnapshot()), QStringList{u"m2"_s});
    QVERIFY(store.currentSnapshot().unloadedDeletedMessageIds().isEmpty());
    runTask(store.flushPendingChatPersistence());
    QCOMPARE(serverMessageIds(s.afterRestart()), QStringList{u"m2"_s});
  }

  // An agent event for a conversation whose list is on disk is applied to the read list, as in a read conversation:
  // a late reply of a task the stored list shows finished is dropped and does not replace the finished reply.
  void agentTaskEventsWaitForTheStoredList() {
    StoredChat s(
        {agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":"completed"}})", u"完整回答"_s, u"sent"_s)});
    LiveChatRepository& store = s.f.start();
    QVERIFY(store.currentSnapshot().hasUnloadedMessages(u"c1"_s));
    s.f.chat.realtime.push(FakeRealtimeServer::eventFrame(u"agent_reply.delta"_s,
                                                          JsonObject{{u"conversation_id"_s, u"c1"_s},
                                                                     {u"task_id"_s, u"t1"_s},
                                                                     {u"sequence"_s, 9},
                                                                     {u"reply_type"_s, u"text"_s},
                                                                     {u"stream_phase"_s, u"answer"_s},
                                                                     {u"delta_text"_s, u"迟到"_s}},
                                                          u"evt-late"_s));
    QVERIFY(waitUntil([&] {
      return placeholderContent(store.currentSnapshot()) || !store.currentSnapshot().hasUnloadedMessages(u"c1"_s);
    }));
    runTask(store.loadStoredMessages(u"c1"_s));
    QCOMPARE(placeholderContent(store.currentSnapshot()), std::optional(u"完整回答"_s));
    runTask(store.flushPendingChatPersistence());
    QCOMPARE(placeholderContent(s.afterRestart()), std::optional(u"完整回答"_s));
  }

  // An agent's reply for a conversation whose list is on disk meets the task's placeholder there, as in a read
  // conversation: one message, the reply.
  void anAgentReplyFindsItsPlaceholderInTheStoredList() {
    StoredChat s({agentPlaceholder(R"({"agent":{"task_id":"t1","task_status":"running"}})", u"部分"_s, u"sent"_s)});
    LiveChatRepository& store = s.f.start();
    QVERIFY(store.currentSnapshot().hasUnloadedMessages(u"c1"_s));
    s.f.chat.realtime.push(FakeRealtimeServer::eventFrame(
        u"message.created"_s,
        JsonObject{{u"id"_s, u"srv-9"_s},
                   {u"conversation_id"_s, u"c1"_s},
                   {u"conversation_seq"_s, 4},
                   {u"task_id"_s, u"t1"_s},
                   {u"sender_type"_s, u"agent"_s},
                   {u"sender_user_id"_s, u"agent-1"_s},
                   {u"content_type"_s, u"text"_s},
                   {u"content"_s, u"最终答复"_s},
                   {u"status"_s, u"sent"_s},
                   {u"created_at"_s, atSecond(4).toIso8601()},
                   {u"metadata"_s, JsonObject{{u"agent"_s, JsonObject{{u"task_id"_s, u"t1"_s}}}}}},
        u"evt-reply"_s));
    QVERIFY(waitUntil([&] { return serverMessageIds(store.currentSnapshot()).contains(u"srv-9"_s); }));
    runTask(store.loadStoredMessages(u"c1"_s));
    QCOMPARE(serverMessageIds(store.currentSnapshot()), (QStringList{u"m1"_s, u"m2"_s, u"srv-9"_s}));
    QCOMPARE(placeholderContent(store.currentSnapshot()), std::optional(u"最终答复"_s));
    runTask(store.flushPendingChatPersistence());
    QCOMPARE(serverMessageIds(s.afterRestart()), (QStringList{u"m1"_s, u"m2"_s, u"srv-9"_s}));
  }

  // Events that wait for a conversation's read came before a clear or removal the user then makes: they do not
  // bring back what it took, and a later fact is applied as usual.
  void eventsWaitingForTheReadDoNotOutliveAClear_data() {
    QTest::addColumn<bool>("removeConversation");
    QTest::newRow("history clear") << false;
    QTest::newRow("conversation removal") << true;
  }
  void eventsWaitingForTheReadDoNotOutliveAClear() {
    QFETCH(bool, removeConversation);
    StoredChat s;
    FakeChatAccountServer account(&s.f.chat.backend);
    LiveChatRepository& store = s.f.start();
    s.holdMessageReads();
    s.f.chat.realtime.push(FakeRealtimeServer::eventFrame(u"agent_reply.delta"_s,
                                                          JsonObject{{u"conversation_id"_s, u"c1"_s},
                                                                     {u"task_id"_s, u"t1"_s},
                                                                     {u"sequence"_s, 1},
                                                                     {u"reply_type"_s, u"text"_s},
                                                                     {u"stream_phase"_s, u"answer"_s},
                                                                     {u"delta_text"_s, u"回答"_s}},
                                                          u"evt-delta"_s));
    s.f.chat.realtime.push(
        FakeRealtimeServer::eventFrame(u"message.created"_s, createdMessage(u"c1"_s, u"m3"_s, 3), u"evt-m3"_s));
    // A fact of c2 comes after them: once it is shown, both wait for c1's read.
    s.f.chat.realtime.push(
        FakeRealtimeServer::eventFrame(u"message.created"_s, createdMessage(u"c2"_s, u"n2"_s, 2), u"evt-n2"_s));
    QVERIFY(waitUntil([&] { return s.f.messages(u"c2"_s).size() == 1 && s.local->gate->waiting() == 2; }));
    QVERIFY(s.f.messages().isEmpty());
    const ChatDestructiveActionResult result = removeConversation
                                                   ? runTask(store.deleteConversationOperation(u"c1"_s))
                                                   : runTask(store.clearConversationMessagesOperation(u"c1"_s));
    QCOMPARE(result, ChatDestructiveActionResult::applied());

    s.local->gate->open();
    s.f.chat.realtime.push(
        FakeRealtimeServer::eventFrame(u"message.created"_s, createdMessage(u"c1"_s, u"m4"_s, 4), u"evt-m4"_s));
    QVERIFY(waitUntil([&] { return serverMessageIds(store.currentSnapshot()).contains(u"m4"_s); }));
    QCOMPARE(serverMessageIds(store.currentSnapshot()), QStringList{u"m4"_s});
    QVERIFY(!placeholderContent(store.currentSnapshot()));
    runTask(store.flushPendingChatPersistence());
    QCOMPARE(serverMessageIds(s.afterRestart()), QStringList{u"m4"_s});
  }

  // A history clear of a conversation whose list is on disk clears the stored list too; a read already in flight
  // brings nothing back.
  void aHistoryClearWinsOverTheStoredList() {
    StoredChat s;
    LiveChatRepository& store = s.f.start();
    s.holdMessageReads();
    bool loaded = false;
    runDetachedForTest(store.loadStoredMessages(u"c2"_s), &loaded);
    QVERIFY(waitUntil([&] { return s.local->gate->waiting() == 1; }));
    s.f.chat.realtime.push(FakeRealtimeServer::eventFrame(u"conversation.history_updated"_s,
                                                          JsonObject{{u"user_id"_s, kUser},
                                                                     {u"conversation_id"_s, u"c2"_s},
                                                                     {u"operation"_s, u"cleared"_s},
                                                                     {u"view_version"_s, 1},
                                                                     {u"visibility_generation"_s, 1},
                                                                     {u"clear_through_seq"_s, 1},
                                                                     {u"message_ids"_s, JsonValue(nullptr)},
                                                                     {u"sync_version"_s, 1}},
                                                          u"evt-clear"_s));
    s.local->gate->open();
    QVERIFY(waitUntil([&] { return loaded && !store.currentSnapshot().hasUnloadedMessages(u"c2"_s); }));
    QVERIFY(waitUntil([&] { return serverMessageIds(store.currentSnapshot(), u"c2"_s).isEmpty(); }));
    runTask(store.flushPendingChatPersistence());
    QVERIFY(serverMessageIds(s.afterRestart(), u"c2"_s).isEmpty());
    QCOMPARE(serverMessageIds(s.afterRestart()), (QStringList{u"m1"_s, u"m2"_s}));
  }
};

QTEST_GUILESS_MAIN(LiveChatRepositoryStoredMessagesTest)
#include "tst_live_chat_repository_stored_messages.moc"
