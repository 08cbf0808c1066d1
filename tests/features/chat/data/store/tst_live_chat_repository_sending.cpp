// Sending through the chat store against the fake server: the local bubble, the acknowledgement, the watchdog,
// retries, an unusable socket, agent-directed sends checked against history, forwards and restored messages.
#include <QtTest>

#include "async_gate.h"
#include "chat_sending_fixture.h"
#include "core/errors/argument_error.h"
#include "core/errors/state_error.h"
#include "fake_chat_account_server.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kMe = ChatStoreFixture::kUserId;

// The "agent" type makes sends to this conversation agent-directed: a reported failure is then
// checked against the message history before it counts.
QJsonObject agentConversation(const QString& id) { return FakeChatConversations::conversation(id, u"agent"_s); }

// The first published message of the conversation with that content.
std::optional<DmMessage> firstPublished(const ChatSendingFixture& f, const QString& conversationId,
                                        const QString& content) {
  // Snapshots are held in the order they were published, so the search meets the bubble in its
  // earliest form, even if later ones hold it with another status.
  for (const FriendDmSnapshot& snapshot : f.chat.snapshots) {
    for (const DmMessage& message : snapshot.messagesByConversation().value(conversationId)) {
      if (message.content() == content) return message;
    }
  }
  return std::nullopt;
}

}  // namespace

// A test scripts the fake server's next answer with f.delivery.replyOnce before it sends; without
// a script a send is acknowledged. Frames travel through the event loop, so their effects are
// awaited with waitUntil, while the watchdog moves only when the test advances the clock.
class LiveChatRepositorySendingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sendingBubbleIsPublishedBeforeTheCommandAndTheAcknowledgementMakesItSent() {
    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    std::optional<QString> statusWhenTheFrameArrived;
    // Looks at the last published snapshot at the moment the server gets the frame. Had the store
    // sent the command before publishing the bubble, no message would match and the status would
    // stay empty.
    QObject::connect(&f.chat.realtime, &FakeRealtimeServer::commandReceived, &f.chat.realtime,
                     [&](const RecordedCommand& command) {
                       if (command.command != "message.send"_L1) return;
                       const QString clientId = command.plainData().value(u"client_message_id"_s).toString();
                       for (const DmMessage& m : f.chat.snapshots.last().messagesByConversation().value(u"c1"_s)) {
                         if (m.clientMessageId() == clientId) statusWhenTheFrameArrived = m.status();
                       }
                     });

    // The spaces around the text are trimmed before it is stored, sent and previewed, so the
    // lookups below use the bare text.
    runTask(store.sendText(u"c1"_s, u"  你好  "_s));
    QVERIFY(waitUntil([&] { return f.delivery.answeredCount() == 1; }));
    QCOMPARE(statusWhenTheFrameArrived, u"sending"_s);

    const QString id = f.clientIdOf(u"你好"_s);
    // The server having answered does not mean that the store has handled the answer yet, hence a
    // second wait.
    QVERIFY(waitUntil([&] { return f.statusOf(id) == "sent"_L1; }));
    QCOMPARE(f.message(id)->messageId(), u"srv-1"_s);
    QCOMPARE(f.message(id)->conversationSeq(), 1);
    // The acknowledgement filled in the server id and sequence on the bubble itself; it added no
    // second message.
    QCOMPARE(f.messages().size(), 1);
    QCOMPARE(f.chat.current().conversations().first().lastMessagePreview(), u"你好"_s);

    // 10,000 ms is the whole watchdog time; an acknowledged message must not be failed when it
    // runs out.
    f.chat.time.clock.advance(10'000);
    QCOMPARE(f.statusOf(id), u"sent"_s);
  }

  void unansweredSendTimesOutAndIsRetried_data() {
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("retryCommand");
    // With no answer at all the retry repeats the plain send command.
    QTest::newRow("silent server") << int(FakeSendReply::Kind::silent) << u"failed/LOCAL_ACK_TIMEOUT"_s
                                   << u"message.send"_s;
    // The server has answered with a failure, so the retry uses its own command. This conversation
    // is not an agent's, and the report is accepted although the message was stored.
    QTest::newRow("stored but reported failed")
        << int(FakeSendReply::Kind::failAfterStoring) << u"failed/RATE_LIMITED"_s << u"message.retry"_s;
  }
  void unansweredSendTimesOutAndIsRetried() {
    QFETCH(int, reply);
    QFETCH(QString, failure);
    QFETCH(QString, retryCommand);
    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    f.delivery.replyOnce({.kind = FakeSendReply::Kind(reply), .failureCode = u"RATE_LIMITED"_s});
    runTask(store.sendText(u"c1"_s, u"hi"_s));
    const QString id = f.clientIdOf(u"hi"_s);
    QVERIFY(waitUntil([&] { return f.delivery.sendCount() == 1; }));
    // The silent row needs the clock: after 9,999 ms the message is still being sent, and the next
    // millisecond completes the 10,000. In the other row the failure comes from the server and no
    // time passes.
    if (FakeSendReply::Kind(reply) == FakeSendReply::Kind::silent) {
      f.chat.time.clock.advance(9'999);
      QCOMPARE(f.statusOf(id), u"sending"_s);
      f.chat.time.clock.advance(1);
    }
    QVERIFY(waitUntil([&] { return f.statusOf(id) == failure; }));

    // The scripted reply is used up, so this attempt gets the normal acknowledgement.
    runTask(store.retryMessage(id, u"c1"_s));
    QVERIFY(waitUntil([&] { return f.statusOf(id) == "sent"_L1; }));
    const RecordedCommand retried = f.chat.realtime.commands().last();
    QCOMPARE(retried.command, retryCommand);
    // The retry keeps the client id, which ties both attempts to one message and leaves one bubble
    // in the list.
    QCOMPARE(retried.plainData().value(u"client_message_id"_s).toString(), id);
    QCOMPARE(f.messages().size(), 1);
    f.chat.time.clock.advance(10'000);
    QCOMPARE(f.statusOf(id), u"sent"_s);
  }

  void unusableSocketFailsAtOnceWithoutWatchdog() {
    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    f.chat.realtime.dropConnections();
    // The store has to have noticed the loss before the send, or it would still try the socket.
    QVERIFY(f.waitDisconnected());
    // Counted after the drop, so timers started by the disconnection are part of the baseline and
    // a watchdog would show as one more.
    const int timers = f.chat.time.clock.activeTimerCount();
    const qsizetype published = f.chat.snapshots.size();

    runTask(store.sendText(u"c1"_s, u"hi"_s));
    const QString id = f.clientIdOf(u"hi"_s);
    QCOMPARE(f.statusOf(id), u"failed/LOCAL_SOCKET_UNAVAILABLE"_s);
    QCOMPARE(f.chat.time.clock.activeTimerCount(), timers);
    // One new snapshot: the bubble appears already failed, with no "sending" state published
    // before it.
    QCOMPARE(f.chat.snapshots.size(), published + 1);
    QVERIFY(f.commands(u"message.send"_s).isEmpty());

    // A retry while the socket is still down fails the same way and sends nothing.
    runTask(store.retryMessage(id, u"c1"_s));
    QCOMPARE(f.statusOf(id), u"failed/LOCAL_SOCKET_UNAVAILABLE"_s);
    QVERIFY(f.commands(u"message.send"_s).isEmpty());
  }

  void agentDirectedSendReportedFailedIsSentFromTheLatestPage() {
    ChatSendingFixture f({agentConversation(u"a1"_s)});
    // Makes the messages request answer with what the fake delivery has stored, which the check
    // after a reported failure relies on.
    f.delivery.serveLatestHistory();
    LiveChatRepository& store = f.start();
    f.delivery.replyOnce({.kind = FakeSendReply::Kind::failAfterStoring});
    runTask(store.sendText(u"a1"_s, u"帮我总结"_s));
    // The server's answer may already have replaced the bubble: check the bubble as first published.
    const std::optional<DmMessage> bubble = firstPublished(f, u"a1"_s, u"帮我总结"_s);
    QVERIFY(bubble && bubble->metadata());
    // The mark is there from the first publication, before any answer from the server.
    QVERIFY(bubble->metadata()->contains(chat_metadata_keys::kLocalOutgoingAgentTarget));
    const QString id = bubble->clientMessageId();

    QVERIFY(waitUntil([&] { return f.statusOf(id, u"a1"_s) == "sent"_L1; }));
    QCOMPARE(f.message(id, u"a1"_s)->messageId(), u"srv-1"_s);
    // One page settles the matter. The conversation was never opened, so this request is the check
    // itself.
    QCOMPARE(f.chat.backend.requestsTo(u"/api/v1/conversations/a1/messages"_s).size(), 1);
    f.chat.time.clock.advance(10'000);
    QCOMPARE(f.statusOf(id, u"a1"_s), u"sent"_s);
  }

  void agentDirectedSendNotStoredFails() {
    ChatSendingFixture f({agentConversation(u"a1"_s)});
    f.delivery.serveLatestHistory();
    LiveChatRepository& store = f.start();
    // Here the message is not stored, so the page lacks it and the failure stands with the
    // server's code.
    f.delivery.replyOnce({.kind = FakeSendReply::Kind::fail, .failureCode = u"AGENT_OFFLINE"_s});
    runTask(store.sendText(u"a1"_s, u"帮我总结"_s));
    const QString id = f.clientIdOf(u"帮我总结"_s, u"a1"_s);
    QVERIFY(waitUntil([&] { return f.statusOf(id, u"a1"_s) == "failed/AGENT_OFFLINE"_L1; }));
  }

  // A sync recovery checks against its latest page only the messages pending before it asked for the page: a
  // message sent while the page loads is not in it, and is not failed for that.
  void messageSentDuringARecoveryIsNotCheckedAgainstItsPage() {
    ChatSendingFixture f({agentConversation(u"a1"_s)});
    f.delivery.serveLatestHistory();
    FakeChatAccountServer account(&f.chat.backend);
    LiveChatRepository& store = f.start();
    runTask(store.openConversation(u"a1"_s));
    const QString route = u"/api/v1/conversations/{}/messages"_s;
    const QString path = u"/api/v1/conversations/a1/messages"_s;
    auto gate = std::make_shared<AsyncGate>();
    // The recovery's page waits; then the failure report's own history check fails.
    f.chat.backend.scriptOnce("GET", route,
                              ScriptedResponse::envelope(QJsonObject{{u"items"_s, QJsonArray()}}).heldBy(gate));
    f.chat.backend.scriptOnce("GET", route, ScriptedResponse::json(QJsonObject(), 500));
    // Opening the conversation may already have loaded a page, so requests are counted from here.
    const qsizetype loads = f.chat.backend.requestsTo(path).size();
    auto recovery = store.requestChatSyncRecovery();
    // The recovery must have asked for its page before the message is sent; otherwise the message
    // would count as pending at that time and be checked against it.
    QVERIFY(waitUntil([&] { return f.chat.backend.requestsTo(path).size() == loads + 1; }));

    f.delivery.replyOnce({.kind = FakeSendReply::Kind::fail});
    runTask(store.sendText(u"a1"_s, u"帮我总结"_s));
    const QString id = f.clientIdOf(u"帮我总结"_s, u"a1"_s);
    QVERIFY(waitUntil([&] { return f.chat.backend.requestsTo(path).size() == loads + 2; }));
    // The failed history request decides nothing, so the message is neither failed nor sent.
    QCOMPARE(f.statusOf(id, u"a1"_s), u"sending"_s);

    // The recovery now receives a page without the message. A check against it would fail the
    // message, so the unchanged status below shows that it was left out.
    gate->open();
    runTask(std::move(recovery));
    QCOMPARE(f.statusOf(id, u"a1"_s), u"sending"_s);
  }

  void restoredSendingMessageTimesOutAfterItsRemainingTime() {
    ChatSendingFixture f;
    const Instant now = Instant::fromDateTime(f.chat.time.clock.nowUtc());
    // Created 4 s before the clock's present time and without a server id. Of the 10 s allowed 6 s
    // remain: after 5,999 ms it is still being sent, and 1 ms later it has timed out.
    const DmMessage sending({.conversationId = u"c1"_s,
                             .clientMessageId = u"k1"_s,
                             .senderType = u"user"_s,
                             .senderUserId = kMe,
                             .content = u"hi"_s,
                             .contentType = u"text"_s,
                             .status = u"sending"_s,
                             .createdAt = Instant::fromMicrosSinceEpoch(now.microsSinceEpoch() - 4'000'000)});
    // Seeded before the start, since the start restores the message and sets the rest of its time
    // running.
    f.chat.seedStoredSnapshot(FriendDmSnapshot({.messagesByConversation = {{u"c1"_s, {sending}}}}));
    f.start();
    QCOMPARE(f.statusOf(u"k1"_s), u"sending"_s);
    f.chat.time.clock.advance(5'999);
    QCOMPARE(f.statusOf(u"k1"_s), u"sending"_s);
    f.chat.time.clock.advance(1);
    QVERIFY(waitUntil([&] { return f.statusOf(u"k1"_s) == "failed/LOCAL_ACK_TIMEOUT"_L1; }));
  }

  void forwardChecksItsArgumentsAndTheSocket() {
    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    // t0 to t10, more targets than one forward accepts.
    QStringList eleven;
    for (int i = 0; i < 11; ++i) eleven.append(u"t%1"_s.arg(i));
    QVERIFY_THROWS_EXCEPTION(ArgumentError, runTask(store.forwardMessages(u"f1"_s, u"merged"_s, {u"m1"_s}, eleven)));
    // A blank source id is dropped, which leaves nothing to forward.
    QVERIFY_THROWS_EXCEPTION(ArgumentError, runTask(store.forwardMessages(u"f1"_s, u"merged"_s, {u" "_s}, {u"t1"_s})));

    // The ids are trimmed and the empty one is dropped, so the command carries "f1" and a single
    // source id.
    runTask(store.forwardMessages(u" f1 "_s, u"one_by_one"_s, {u" m1 "_s, u""_s}, {u"t1"_s}));
    QVERIFY(waitUntil([&] { return !f.commands(u"message.forward"_s).isEmpty(); }));
    const JsonObject data = f.commands(u"message.forward"_s).first().plainData();
    QCOMPARE(data.value(u"client_message_id"_s).toString(), u"f1"_s);
    QCOMPARE(data.value(u"source_message_ids"_s).toArray().size(), 1);
    // A forward adds no local bubble.
    QVERIFY(f.messages().isEmpty());

    f.chat.realtime.dropConnections();
    QVERIFY(f.waitDisconnected());
    // With no bubble to carry a failed status, an unusable socket is reported to the caller as an
    // exception, unlike in sendText.
    QVERIFY_THROWS_EXCEPTION(StateError, runTask(store.forwardMessages(u"f2"_s, u"merged"_s, {u"m1"_s}, {u"t1"_s})));
  }

  // A "not_sent" report cannot be retried; leaving the conversation removes the message from what is published.
  void notSentMessageIsDroppedWhenItsConversationIsLeft() {
    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    // Without an answer the message stays in "sending" until the pushed event changes it; the
    // event names it by client id, as no server id was given.
    f.delivery.replyOnce({.kind = FakeSendReply::Kind::silent});
    runTask(store.sendText(u"c1"_s, u"hi"_s));
    const QString id = f.clientIdOf(u"hi"_s);
    f.chat.realtime.push(FakeRealtimeServer::eventFrame(
        u"message.status_updated"_s,
        JsonObject{{u"conversation_id"_s, u"c1"_s}, {u"client_message_id"_s, id}, {u"status"_s, u"not_sent"_s}},
        u"evt-not-sent"_s));
    QVERIFY(waitUntil([&] { return f.statusOf(id) == "not_sent"_L1; }));
    runTask(store.retryMessage(id, u"c1"_s));
    QCOMPARE(f.statusOf(id), u"not_sent"_s);

    // c1 has to be in the foreground first, so that moving to c2 counts as leaving it.
    store.setForegroundConversation(u"c1"_s);
    const qsizetype published = f.chat.snapshots.size();
    store.setForegroundConversation(u"c2"_s);
    QCOMPARE(f.chat.snapshots.size(), published + 1);
    // The message was the only one in c1, so the conversation's whole entry goes from the
    // published lists.
    QVERIFY(!f.chat.snapshots.last().messagesByConversation().contains(u"c1"_s));
  }
};

QTEST_GUILESS_MAIN(LiveChatRepositorySendingTest)
#include "tst_live_chat_repository_sending.moc"
