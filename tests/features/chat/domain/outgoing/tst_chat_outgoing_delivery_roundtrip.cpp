// The delivery pieces wired the way the store wires them, against the fake server's sending side over real
// sockets: acknowledgement, a silent server with the watchdog and a retry, a dropped connection, an agent send
// the server reports failed although it stored it, and another user's message.
#include <QtTest>

#include "core/async/detached.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "fake_backend.h"
#include "fake_chat_delivery.h"
#include "fake_realtime_server.h"
#include "features/chat/data/store/chat_outgoing_delivery_reconciliation_coordinator.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/data/transport/chat_web_socket_client.h"
#include "features/chat/domain/messages/chat_message_created_rules.h"
#include "features/chat/domain/outgoing/chat_outgoing_ack_watchdog.h"
#include "features/chat/domain/outgoing/chat_outgoing_delivery_reconciler.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"
#include "features/chat/domain/outgoing/chat_outgoing_message_status.h"
#include "features/chat/domain/outgoing/chat_outgoing_status_rules.h"
#include "features/chat/domain/outgoing/chat_outgoing_targeting_metadata.h"
#include "features/chat/model/chat_local_failure_codes.h"
#include "manual_clock.h"
#include "scoped_network_settings.h"
#include "shared/utils/models/chat_message_delivery_state.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The same id goes to the fake server, the coordinator, the message builder and the event rules.
// They have to agree on it, or the test's own messages would not be recognised as its own.
const QString kMe = u"me"_s;

// A minimal stand-in for the store: one snapshot, the watchdog, the reconciler and its coordinator, fed by the
// client's events.
struct Harness {
  // The backend is started before its address is read for both the deployment settings and the API
  // config. The conversation type decides how sends are treated: with "agent" they are registered
  // with the reconciler, with the default "dm" a reported failure is applied directly.
  explicit Harness(const QString& conversationType = u"dm"_s) {
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.buildBaseUrl = backend.baseUrl();
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
    api = ChatApi::create(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(u"tok"_s));
    coordinator.emplace(api, kMe, reconciler);
    server.serveLatestHistory();
    snapshot = FriendDmSnapshot(
        {.conversations = {DmConversationSummary({.conversationId = u"c1"_s, .type = conversationType})}});
    client = std::make_unique<ChatWebSocketClient>(u"tok"_s);
    // Connected before connect() runs, so no early event is missed. The client is also the context
    // object, and it is declared after the state that onEvent uses, so it is destroyed first and
    // the handler cannot run on members that are already gone.
    QObject::connect(client.get(), &ChatWebSocketClient::eventReceived, client.get(),
                     [this](const ChatRealtimeEventEnvelope& event) { onEvent(event); });
    runTask(client->connect());
  }

  // Reads the manual clock, so timestamps move only when a test advances it.
  Instant now() const { return Instant::fromDateTime(time.clock.nowUtc()); }

  // Puts the local message into the snapshot before writing the command, so the acknowledgement
  // finds an entry to match by client id. Ids count up from "k1" within one harness.
  QString sendText(const QString& text) {
    const ChatOutgoingPreparation prepared = prepareOutgoingMessage(snapshot, u"c1"_s, {});
    const DmMessage message =
        buildLocalOutgoingMessage(u"c1"_s, text, {}, prepared, kMe, u"k%1"_s.arg(++clientIds), now());
    // Only agent-directed sends are registered, and this happens before the write so the
    // reconciler already knows the send when a failure report arrives.
    if (prepared.agentDirected) reconciler->registerInitialAgentSend(message.clientMessageId(), u"c1"_s);
    snapshot = upsertChatMessage(snapshot, message, {}, now()).snapshot;
    write(messageSendCommand(message, std::nullopt, {}), message);
    return message.clientMessageId();
  }

  // Reuses the client id, so the retry replaces the failed entry instead of adding a second one.
  // The attempt is registered before the write, for the same reason as an initial agent send.
  void retry(const QString& clientId) {
    const std::optional<DmMessage> failed = findChatMessageByClientMessageId(snapshot, clientId, u"c1"_s);
    // Guards the dereference of the optional below. In a helper, QVERIFY returns from the helper
    // only, so a calling test carries on after the recorded failure.
    QVERIFY(isRetryableOutgoingMessage(failed));
    const DmMessage retried =
        prepareOutgoingRetryMessage(snapshot.messagesByConversation().value(u"c1"_s), *failed, now());
    reconciler->registerRetryAttempt(clientId, u"c1"_s);
    snapshot = upsertChatMessage(snapshot, retried, {}, now()).snapshot;
    // A server id means the server has reported a stored copy, so the retry command refers to that
    // one. Without an id the whole message is sent again, with the agent context and mentions read
    // back from the local metadata, since the original arguments are gone.
    if (hasOutgoingServerId(retried)) {
      write(messageRetryCommand(retried), retried);
    } else {
      const ChatOutgoingTargeting targeting = readLocalOutgoingTargeting(retried.metadata());
      write(messageSendCommand(retried, targeting.agentContext, targeting.mentionTargets), retried);
    }
  }

  // Without a connection the message fails at once and no watchdog is started. Otherwise the
  // deadline is scheduled after the command has been sent, and either an acknowledgement or the
  // timeout ends the wait.
  void write(const ChatCommandEnvelope& command, const DmMessage& message) {
    const QString clientId = message.clientMessageId();
    if (!client->isConnected()) {
      reconciler->resolveLocalFailure(clientId, u"c1"_s);
      fail(clientId, chat_failure_codes::kSocketUnavailable);
      return;
    }
    runTask(client->sendCommand(command));
    watchdog.schedule(clientId, u"c1"_s, std::nullopt, [this, clientId] {
      // Looks the message up again instead of using the one passed in, because the snapshot has
      // been replaced since. A message that is no longer "sending" is left alone, so a late timer
      // cannot turn a settled one into a failure.
      const std::optional<DmMessage> message = findChatMessageByClientMessageId(snapshot, clientId, u"c1"_s);
      if (!message || chatMessageDeliveryStateFromWireValue(message->status()) != ChatMessageDeliveryState::sending)
        return;
      reconciler->resolveLocalFailure(clientId, u"c1"_s);
      fail(clientId, chat_failure_codes::kAckTimeout);
    });
  }

  // Passes on the server id the message already has, because retry() chooses its command by it.
  // When the update yields nothing, the snapshot stays as it was.
  void fail(const QString& clientId, QLatin1StringView code) {
    const std::optional<DmMessage> message = findChatMessageByClientMessageId(snapshot, clientId, u"c1"_s);
    if (auto updated = updateOutgoingMessageStatus(snapshot, clientId, u"c1"_s, QString(code),
                                                   message ? message->messageId() : std::nullopt, u"failed"_s, now()))
      snapshot = updated->snapshot;
  }

  void onEvent(const ChatRealtimeEventEnvelope& event) {
    if (const std::optional<MessageCreatedEventData> created = event.messageCreated()) {
      if (isDroppedAgentOrganizingMessage(*created)) return;
      const ChatMessageCreatedOutcome outcome = applyMessageCreatedFact(snapshot, *created, kMe, now());
      if (outcome.ignored) return;
      snapshot = outcome.snapshot;
      // Another user's message changes the snapshot but is no acknowledgement, so it leaves the
      // watchdog and the reconciler untouched.
      if (outcome.acknowledgement) {
        watchdog.cancel(created->clientMessageId, created->conversationId);
        reconciler->confirmDurableSent(created->clientMessageId, created->conversationId);
      }
      return;
    }
    if (const std::optional<MessageStatusUpdatedEventData> status = event.messageStatusUpdated()) {
      // The reconciler takes part in the decision, so the same "failed" event can be applied at
      // once for a plain send or checked against the server first for an agent send.
      const ChatOutgoingStatusDecision decision =
          decideOutgoingStatusUpdate(snapshot, *status, event.occurredAt(), kMe, *reconciler);
      switch (decision.kind) {
        case ChatOutgoingStatusDecision::Kind::serverFailure:
          // The check awaits the coordinator, which may request history over HTTP, so it runs
          // detached and the event handler returns at once.
          runDetached(applyServerFailure(this, decision.clientMessageId, *status));
          break;
        case ChatOutgoingStatusDecision::Kind::confirmRetrySent:
          watchdog.cancel(decision.clientMessageId, status->conversationId);
          snapshot = upsertChatMessage(snapshot, *decision.message, {}, now()).snapshot;
          break;
        case ChatOutgoingStatusDecision::Kind::applyStatus:
          if (auto updated =
                  updateOutgoingMessageStatus(snapshot, decision.clientMessageId, status->conversationId,
                                              status->failedReasonCode, status->messageId, decision.status, now()))
            snapshot = updated->snapshot;
          break;
        case ChatOutgoingStatusDecision::Kind::ignore: break;
      }
    }
  }

  // The id and the status are taken by value so that the coroutine frame owns them while it is
  // suspended; a reference into the event would dangle. The harness is held by pointer and must
  // outlive the coroutine, which is why the agent tests wait for settledFailures.
  static QCoro::Task<void> applyServerFailure(Harness* self, QString clientId, MessageStatusUpdatedEventData status) {
    const ChatOutgoingDeliveryReconciliationResult result =
        co_await self->coordinator->reconcileServerFailure(clientId, status.conversationId);
    // Looked up only after the await, since other events may have replaced the snapshot in the
    // meantime.
    const std::optional<DmMessage> message =
        findChatMessage(self->snapshot, clientId, status.conversationId, status.messageId, true);
    if (!message) co_return;
    const ChatOutgoingDeliveryApplication application = applyOutgoingDeliveryResult(
        self->snapshot, *message, result, status.messageId, status.failedReasonCode, kMe, self->now());
    if (application.cancelWatchdog) self->watchdog.cancel(clientId, status.conversationId);
    if (application.confirmDurableSent) self->reconciler->confirmDurableSent(clientId, status.conversationId);
    if (application.upserted) self->snapshot = application.upserted->snapshot;
    // Counted last, so a test that sees the new count also sees the finished snapshot and watchdog
    // state. A message that was not found is not counted.
    ++self->settledFailures;
  }

  QList<DmMessage> messages() const { return snapshot.messagesByConversation().value(u"c1"_s); }
  std::optional<DmMessage> message(const QString& clientId) const {
    return findChatMessageByClientMessageId(snapshot, clientId, u"c1"_s);
  }
  QString statusOf(const QString& clientId) const {
    const std::optional<DmMessage> found = message(clientId);
    return found ? found->status() + (found->failedReasonCode() ? u"/"_s + *found->failedReasonCode() : QString())
                 : u"<none>"_s;
  }
  int countOf(const QString& clientId) const {
    int count = 0;
    for (const DmMessage& m : messages()) count += m.clientMessageId() == clientId;
    return count;
  }
  // Lets the sockets work until the condition holds.
  bool settle(const std::function<bool()>& condition) { return waitUntil(condition, 5000); }

  // Declared first, so the manual clock is in place before the other members are built and goes
  // away after them. The fakes below follow in order of dependence, because each takes pointers to
  // earlier ones.
  ScopedManualClock time;
  FakeBackend backend;
  FakeRealtimeServer realtime{&backend};
  FakeChatDelivery server{&backend, &realtime, kMe};
  std::optional<ScopedApiDeployment> deployment;
  std::shared_ptr<ChatApi> api;
  // Shared with the coordinator, so registrations made by the harness are the ones the coordinator
  // sees.
  std::shared_ptr<ChatOutgoingDeliveryReconciler> reconciler = std::make_shared<ChatOutgoingDeliveryReconciler>();
  std::optional<ChatOutgoingDeliveryReconciliationCoordinator> coordinator;
  ChatOutgoingAckWatchdog watchdog;
  FriendDmSnapshot snapshot;
  std::unique_ptr<ChatWebSocketClient> client;
  int clientIds = 0;
  int settledFailures = 0;
};

}  // namespace

// Each test builds its own Harness, so ids, clock and server state start afresh and "srv-1" is the
// first message stored in that test.
class ChatOutgoingDeliveryRoundtripTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void acknowledgedSendIsSentAndNeverTimesOut() {
    Harness h;
    // The padding is there on purpose: the stored content is expected without it.
    const QString id = h.sendText(u" 你好 "_s);
    QCOMPARE(h.statusOf(id), u"sending"_s);
    QVERIFY(h.settle([&] { return h.statusOf(id) == "sent"_L1; }));
    QCOMPARE(h.message(id)->messageId(), u"srv-1"_s);
    QCOMPARE(h.message(id)->conversationSeq(), 1);
    QCOMPARE(h.message(id)->content(), u"你好"_s);
    QVERIFY(!h.watchdog.isScheduled(id, u"c1"_s));
    // Reaches the full acknowledgement deadline of 10 000 ms. The status must stay "sent", which
    // shows that the watchdog was cancelled.
    h.time.clock.advance(10'000);
    QCOMPARE(h.statusOf(id), u"sent"_s);
    QCOMPARE(h.messages().size(), 1);
  }

  void lateAcknowledgementBeforeTheDeadline() {
    Harness h;
    h.server.replyOnce({.delayMs = 9'000});
    const QString id = h.sendText(u"hi"_s);
    // The send must have reached the server before the clock moves, or the reply's delay would
    // begin only after the advance.
    QVERIFY(h.settle([&] { return h.server.sendCount() == 1; }));
    h.time.clock.advance(9'000);
    QVERIFY(h.settle([&] { return h.statusOf(id) == "sent"_L1; }));
    // The clock now stands at 14 000 ms, past the 10 000 ms deadline, so a watchdog left running
    // would have failed the message.
    h.time.clock.advance(5'000);
    QCOMPARE(h.statusOf(id), u"sent"_s);
  }

  void silentServerTimesOutAndTheRetryIsSentOnce() {
    Harness h;
    h.server.replyOnce({.kind = FakeSendReply::Kind::silent});
    const QString id = h.sendText(u"hi"_s);
    QVERIFY(h.settle([&] { return h.server.sendCount() == 1; }));
    // One millisecond short of the deadline the message is still waiting; the next one completes
    // 10 000 ms and fails it.
    h.time.clock.advance(9'999);
    QCOMPARE(h.statusOf(id), u"sending"_s);
    h.time.clock.advance(1);
    QCOMPARE(h.statusOf(id), u"failed/LOCAL_ACK_TIMEOUT"_s);

    h.retry(id);
    QCOMPARE(h.statusOf(id), u"sending"_s);
    QVERIFY(h.settle([&] { return h.statusOf(id) == "sent"_L1; }));
    const RecordedCommand retried = h.realtime.commands().last();
    // Nothing came back from the silent server, so the message has no server id and is sent again
    // as a new send under its old client id.
    QCOMPARE(retried.command, u"message.send"_s);
    QCOMPARE(retried.plainData().value(u"client_message_id"_s).toString(), id);
    QCOMPARE(h.countOf(id), 1);
    QCOMPARE(h.server.messages(u"c1"_s).size(), 1);
  }

  // The server stored the message but the socket dropped before its acknowledgement: the message times out, and
  // its retry is acknowledged with the stored copy, so the conversation holds it once.
  void droppedConnectionBetweenWriteAndAcknowledgement() {
    Harness h;
    h.server.replyOnce({.kind = FakeSendReply::Kind::dropBeforeAck});
    const QString id = h.sendText(u"hi"_s);
    QVERIFY(h.settle([&] { return !h.client->isConnected(); }));
    h.time.clock.advance(10'000);
    QCOMPARE(h.statusOf(id), u"failed/LOCAL_ACK_TIMEOUT"_s);

    h.retry(id);  // socket down: fails at once, no watchdog
    QCOMPARE(h.statusOf(id), u"failed/LOCAL_SOCKET_UNAVAILABLE"_s);
    QVERIFY(!h.watchdog.isScheduled(id, u"c1"_s));

    // The reconnect delay runs on the manual clock, but the connection itself uses a real socket,
    // hence the wait that follows.
    h.time.clock.advance(ChatWebSocketClient::kReconnectDelayMs);
    QVERIFY(h.settle([&] { return h.client->isConnected(); }));
    h.retry(id);
    QVERIFY(h.settle([&] { return h.statusOf(id) == "sent"_L1; }));
    QCOMPARE(h.message(id)->messageId(), u"srv-1"_s);
    QCOMPARE(h.countOf(id), 1);
    QCOMPARE(h.server.messages(u"c1"_s).size(), 1);
  }

  void retryOfAStoredMessageUsesTheRetryCommand() {
    Harness h;
    // The failure report carries the id of the stored copy. The failed message keeps it, and that
    // makes the retry below a "message.retry".
    h.server.replyOnce({.kind = FakeSendReply::Kind::failAfterStoring, .failureCode = u"RATE_LIMITED"_s});
    const QString id = h.sendText(u"hi"_s);
    QVERIFY(h.settle([&] { return h.statusOf(id) == "failed/RATE_LIMITED"_L1; }));
    QCOMPARE(h.message(id)->messageId(), u"srv-1"_s);  // not agent-directed: believed at once
    h.retry(id);
    QVERIFY(h.settle([&] { return h.statusOf(id) == "sent"_L1; }));
    QCOMPARE(h.realtime.commands().last().command, u"message.retry"_s);
    // A plain send never asks for the history page; only agent sends are checked that way.
    QCOMPARE(h.backend.requestsTo(u"/api/v1/conversations/c1/messages"_s).size(), 0);
  }

  void agentSendReportedFailedIsSentWhenTheLatestPageHoldsIt() {
    Harness h(u"agent"_s);
    h.server.replyOnce({.kind = FakeSendReply::Kind::failAfterStoring});
    const QString id = h.sendText(u"帮我总结"_s);
    // Waits for the check to finish rather than for a status, so the assertions below cannot run
    // halfway through it.
    QVERIFY(h.settle([&] { return h.settledFailures == 1; }));
    QCOMPARE(h.statusOf(id), u"sent"_s);
    QCOMPARE(h.message(id)->messageId(), u"srv-1"_s);
    // The local targeting mark is needed only for sending again, so it must be gone once the
    // message counts as sent. Having no metadata at all is fine too.
    QVERIFY(!h.message(id)->metadata() ||
            !h.message(id)->metadata()->contains(QLatin1StringView("local_outgoing_agent_target")));
    QVERIFY(!h.watchdog.isScheduled(id, u"c1"_s));
    QCOMPARE(h.backend.requestsTo(u"/api/v1/conversations/c1/messages"_s).size(), 1);
  }

  void agentSendReportedFailedAndNotStoredFails() {
    Harness h(u"agent"_s);
    // Here the server stores nothing, so the check finds no copy and the reported code stands.
    h.server.replyOnce({.kind = FakeSendReply::Kind::fail, .failureCode = u"AGENT_OFFLINE"_s});
    const QString id = h.sendText(u"帮我总结"_s);
    QVERIFY(h.settle([&] { return h.settledFailures == 1; }));
    QCOMPARE(h.statusOf(id), u"failed/AGENT_OFFLINE"_s);
  }

  void otherUsersMessageIsAppended() {
    Harness h;
    // With the sequence seeded at 40, the test's own message gets 41 and the friend's broadcast
    // 42.
    h.server.seedSequence(u"c1"_s, 40);
    QList<JsonObject> kept;
    h.server.setStoreSink([&](const JsonObject& message) { kept.append(message); });
    const QString id = h.sendText(u"hi"_s);
    QVERIFY(h.settle([&] { return h.statusOf(id) == "sent"_L1; }));
    QCOMPARE(h.message(id)->conversationSeq(), 41);
    const JsonObject broadcast = h.server.broadcast(u"c1"_s, u"friend"_s, u"你好呀"_s);
    QVERIFY(h.settle([&] { return h.messages().size() == 2; }));
    QCOMPARE(h.messages().last().senderUserId(), u"friend"_s);
    QCOMPARE(h.messages().last().conversationSeq(), 42);
    QCOMPARE(h.messages().last().messageId(), broadcast.value(u"id"_s).toString());
    // The sink must have seen both messages, in the order the server holds them.
    QCOMPARE(kept, h.server.messages(u"c1"_s));
  }
};

// The sockets need an event loop but no GUI. The .moc include after it is required because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ChatOutgoingDeliveryRoundtripTest)
#include "tst_chat_outgoing_delivery_roundtrip.moc"
