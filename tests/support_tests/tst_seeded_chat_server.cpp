/*
 * Drives the demo chat server as a client does, with commands over a WebSocket and requests over
 * HTTP, and checks the stored state against the pushed events. DemoServer connects one socket and
 * collects what arrives on it, while its helpers read history and the conversation list through
 * the REST routes. Commands return at once, so tests wait for the matching event or server state
 * before they go on. Some results are also parsed with the client's own model classes, which ties
 * the fake's JSON to what the client accepts. Agent tasks move on only as the tests advance the
 * manual clock.
 */
#include <qcoro/qcoronetworkreply.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>
#include <QtTest>

#include "core/json/json_text.h"
#include "fake_backend.h"
#include "fake_chat_agent.h"
#include "fake_chat_delivery.h"
#include "fake_realtime_server.h"
#include "features/chat/model/chat_conversation_list_item.h"
#include "features/chat/model/events/chat_realtime_conversation_unread_updated_event.h"
#include "features/chat/model/events/message_forward_result_event_data.h"
#include "manual_clock.h"
#include "seeded_agent.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The values are copied into the coroutine because it outlives the call that creates it. The body
// is parsed before deleteLater hands the reply to the event loop, so nothing reads it after its
// deletion.
QCoro::Task<QJsonObject> sendRequest(QNetworkAccessManager* nam, QByteArray method, QUrl url, QByteArray body,
                                     QByteArray idempotencyKey) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
  if (!idempotencyKey.isEmpty()) request.setRawHeader("Idempotency-Key", idempotencyKey);
  QNetworkReply* reply = nam->sendCustomRequest(request, method, body);
  co_await qCoro(reply).waitForFinished();
  const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
  reply->deleteLater();
  co_return answer;
}

// The demo server of tovan-fake-server with one realtime client that records the events pushed to it.
struct DemoServer {
  // The order counts: the backend must be started before its URL is used, and the handler is
  // connected before the socket opens so that no early event is missed.
  DemoServer() {
    QVERIFY(backend.start());
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [this](const QString& text) { events.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
    // Only the scheme changes, from http to ws; host and port stay those of the backend.
    socket.open(QUrl(backend.baseUrl().replace(u"http"_s, u"ws"_s) + u"/ws"_s));
    QTRY_COMPARE(realtime.connectionCount(), 1);
    // The server counts the client before the client sees its upgrade answered; a command sent earlier is lost.
    QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
  }
  // Sends {"command": name, "data": data} and does not wait. What the command did shows up later
  // in the events or in the server's state.
  void command(const QString& name, const QJsonObject& data) {
    socket.sendTextMessage(
        QString::fromUtf8(QJsonDocument(QJsonObject{{u"command"_s, name}, {u"data"_s, data}}).toJson()));
  }
  // Returns just the "data" part of the matching events, in order of arrival. It sees only what
  // the event loop has delivered so far, so a caller expecting a new event has to retry, as
  // QTRY_COMPARE does.
  QList<QJsonObject> eventsOf(const QString& type) const {
    QList<QJsonObject> found;
    for (const QJsonObject& event : events) {
      if (event.value(u"event_type"_s).toString() == type) found.append(event.value(u"data"_s).toObject());
    }
    return found;
  }
  // Returns the full answer with "code" and "data", and the path must include /api/v1. An empty
  // body is sent as no bytes.
  QJsonObject rest(const QByteArray& method, const QString& path, const QJsonObject& body = {},
                   const QByteArray& key = {}) {
    return runTask(sendRequest(&nam, method, QUrl(backend.baseUrl() + path),
                               body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(), key));
  }
  // The ids come in the order of the served page, which the tests rely on when they take messages
  // by position.
  QStringList historyIds(const QString& conversationId) {
    QStringList ids;
    const QJsonObject page = rest("GET", u"/api/v1/conversations/"_s + conversationId + u"/messages"_s);
    for (const QJsonValue& item : page.value(u"data"_s).toObject().value(u"items"_s).toArray()) {
      ids.append(item.toObject().value(u"id"_s).toString());
    }
    return ids;
  }
  // A conversation that is not listed gives an empty object, on which unread_count reads as 0.
  QJsonObject listed(const QString& conversationId) {
    const QJsonObject page = rest("GET", u"/api/v1/conversations"_s);
    for (const QJsonValue& item : page.value(u"data"_s).toObject().value(u"items"_s).toArray()) {
      if (item.toObject().value(u"id"_s).toString() == conversationId) return item.toObject();
    }
    return {};
  }

  // Declared first, so it is built before the fakes and destroyed after them. The realtime fake
  // and the agent take references to members above them, so they have to stay below those.
  ScopedManualClock time;
  FakeBackend backend;
  FakeRealtimeServer realtime{&backend};
  SeededAgent agent{backend, realtime};
  QWebSocket socket;
  QNetworkAccessManager nam;
  QList<QJsonObject> events;
};

}  // namespace

// Every test function builds its own DemoServer, so ids, unread counts and versions start from the
// same seed whatever ran before.
class SeededChatServerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void forwardStoresCopiesAndReportsEachTarget_data() {
    QTest::addColumn<QString>("mode");
    // The tests forward two messages: one by one stores two copies in the target, while merged
    // stores a single message that bundles both.
    QTest::addColumn<int>("createdPerTarget");
    QTest::newRow("one by one") << u"one_by_one"_s << 2;
    QTest::newRow("merged") << u"merged"_s << 1;
  }
  void forwardStoresCopiesAndReportsEachTarget() {
    QFETCH(QString, mode);
    QFETCH(int, createdPerTarget);
    DemoServer server;
    // Skips the first message and takes the next two. The size check makes sure the history was
    // long enough, since mid returns fewer items without complaint.
    const QStringList sources = server.historyIds(u"conv-dm-u-1002"_s).mid(1, 2);
    QCOMPARE(sources.size(), 2);
    const int before = server.historyIds(u"conv-group-hiking"_s).size();
    // One target exists and the other does not, so a single command must report a success and a
    // failure side by side.
    server.command(u"message.forward"_s,
                   {{u"target_conversation_ids"_s, QJsonArray{u"conv-group-hiking"_s, u"conv-gone"_s}},
                    {u"source_message_ids"_s, QJsonArray::fromStringList(sources)},
                    {u"mode"_s, mode},
                    {u"client_message_id"_s, u"fwd-1"_s}});
    QTRY_COMPARE(server.eventsOf(u"message.forward_result"_s).size(), 1);

    // The client reads the result as the real server's.
    const QJsonObject resultJson = server.eventsOf(u"message.forward_result"_s).first();
    const MessageForwardResultEventData result =
        MessageForwardResultEventData::fromJson(JsonValue::fromQJsonValue(resultJson).toObject());
    QCOMPARE(result.clientMessageId, u"fwd-1"_s);
    QCOMPARE(result.totalTargets, qint64(2));
    QCOMPARE(result.succeededTargets.size(), 1);
    QCOMPARE(result.succeededTargets[0].conversationId, u"conv-group-hiking"_s);
    QCOMPARE(result.succeededTargets[0].messageIds.size(), createdPerTarget);
    QCOMPARE(result.failedTargets.size(), 1);
    QCOMPARE(result.failedTargets[0].conversationId, u"conv-gone"_s);
    QCOMPARE(result.failedTargets[0].code, u"CONVERSATION_NOT_FOUND"_s);

    const QStringList after = server.historyIds(u"conv-group-hiking"_s);
    QCOMPARE(after.size(), before + createdPerTarget);
    // The new messages must stand at the end of the history, in the order the result names them.
    // With 5 messages before and two copies, mid(5) leaves exactly the two new ids.
    QCOMPARE(after.mid(before), result.succeededTargets[0].messageIds);
    // Compared without a retry: the created events must have arrived by the time the result and
    // the history request above have been handled.
    QCOMPARE(server.eventsOf(u"message.created"_s).size(), createdPerTarget);
    const QJsonObject last = server.eventsOf(u"message.created"_s).last();
    QCOMPARE(last.value(u"sender_user_id"_s).toString(), u"u-1001"_s);
    if (mode == u"merged") {
      // The bundle travels in the metadata of the one created message and is titled after the
      // conversation the sources came from, not the target.
      const QJsonObject bundle = last.value(u"metadata"_s).toObject().value(u"forward_bundle"_s).toObject();
      QCOMPARE(bundle.value(u"message_count"_s).toInt(), 2);
      QCOMPARE(bundle.value(u"source_conversation_title"_s).toString(), u"周以安"_s);
      QCOMPARE(bundle.value(u"items"_s).toArray().size(), 2);
      QVERIFY(last.value(u"content"_s).toString().startsWith(u"[聊天记录]"_s));
    }
  }

  void forwardOfUnknownMessagesOrBadModeFailsEveryTarget_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("code");
    // Each row breaks one thing: the first has a valid mode with a message id that is not found,
    // the second a mode the server does not know.
    QTest::newRow("deleted source") << u"merged"_s << u"srv-999"_s << u"MESSAGE_NOT_FOUND"_s;
    QTest::newRow("unknown mode") << u"all"_s << u"srv-1"_s << u"INVALID_ARGUMENT"_s;
  }
  void forwardOfUnknownMessagesOrBadModeFailsEveryTarget() {
    QFETCH(QString, mode);
    QFETCH(QString, source);
    QFETCH(QString, code);
    DemoServer server;
    server.command(u"message.forward"_s, {{u"target_conversation_ids"_s, QJsonArray{u"conv-group-hiking"_s}},
                                          {u"source_message_ids"_s, QJsonArray{source}},
                                          {u"mode"_s, mode},
                                          {u"client_message_id"_s, u"fwd-2"_s}});
    QTRY_COMPARE(server.eventsOf(u"message.forward_result"_s).size(), 1);
    const QJsonObject result = server.eventsOf(u"message.forward_result"_s).first();
    QCOMPARE(result.value(u"succeeded_targets"_s).toArray().size(), 0);
    QCOMPARE(result.value(u"failed_targets"_s).toArray().first().toObject().value(u"code"_s).toString(), code);
    // An absent event cannot be waited for, so this is checked after the result has come in, and a
    // failed forward must have announced no message.
    QVERIFY(server.eventsOf(u"message.created"_s).isEmpty());
  }

  void deleteRemovesTheMessagesFromHistoryOnce() {
    DemoServer server;
    const QStringList ids = server.historyIds(u"conv-group-product"_s);
    // Takes the first and the third message, leaving the middle one. The comparison with a list of
    // just ids[1] further down also requires that the conversation was seeded with exactly three.
    const QJsonObject body{{u"message_ids"_s, QJsonArray{ids[0], ids[2]}}};
    // The key is built from the conversation and the chosen ids, so the same selection gives the
    // same key.
    const QByteArray key = "selected_messages_delete:conv-group-product:" + ids[0].toUtf8() + "," + ids[2].toUtf8();
    const QJsonObject answer =
        server.rest("DELETE", u"/api/v1/conversations/conv-group-product/messages/delete"_s, body, key);
    QCOMPARE(answer.value(u"code"_s).toInt(), 0);
    QCOMPARE(answer.value(u"data"_s).toObject().value(u"status"_s).toString(), u"succeeded"_s);
    QCOMPARE(server.historyIds(u"conv-group-product"_s), QStringList{ids[1]});
    // A repeated key answers the same operation.
    const QJsonObject again =
        server.rest("DELETE", u"/api/v1/conversations/conv-group-product/messages/delete"_s, body, key);
    // By now the messages are gone, so the second request can match only by its key. Equal
    // operation ids show that no new operation was started.
    QCOMPARE(again.value(u"data"_s).toObject().value(u"operation_id"_s),
             answer.value(u"data"_s).toObject().value(u"operation_id"_s));
  }

  void readClearsTheListedUnreadAndNewMessagesRaiseIt() {
    DemoServer server;
    // The seed must leave one unread message here; otherwise the drop to 0 below would prove
    // nothing.
    QCOMPARE(server.listed(u"conv-dm-u-1002"_s).value(u"unread_count"_s).toInt(), 1);
    // The receipt is kept because its state_version is the base for the version expected of the
    // later event.
    const QJsonObject receipt = server.rest("POST", u"/api/v1/conversations/conv-dm-u-1002/read"_s);
    QCOMPARE(receipt.value(u"data"_s).toObject().value(u"unread_count"_s).toInt(), 0);
    QCOMPARE(server.listed(u"conv-dm-u-1002"_s).value(u"unread_count"_s).toInt(), 0);

    // The arguments are conversation, sender and text. The sender is the other person, so the
    // message counts as unread for the demo user.
    server.agent.delivery().broadcast(u"conv-dm-u-1002"_s, u"u-1002"_s, u"到了吗？"_s);
    const QJsonObject listed = server.listed(u"conv-dm-u-1002"_s);
    QCOMPARE(listed.value(u"unread_count"_s).toInt(), 1);
    // Read as the client reads a list item.
    const ChatConversationListItem item =
        ChatConversationListItem::fromJson(JsonValue::fromQJsonValue(listed).toObject());
    QCOMPARE(item.lastMessagePreview, u"到了吗？"_s);
    QCOMPARE(item.lastMessageSenderName, u"周以安"_s);
    QCOMPARE(item.peerUserId, std::optional<QString>(u"u-1002"_s));
    // The list is read from the server directly, but the event has to cross the socket, hence the
    // retry. The unread count of 1 checked below tells it from an event for the receipt, which
    // would carry 0.
    QTRY_COMPARE(server.eventsOf(u"conversation.unread_updated"_s).size(), 1);
    const auto event = ChatRealtimeConversationUnreadUpdatedEvent::fromJson(
        JsonValue::fromQJsonValue(server.eventsOf(u"conversation.unread_updated"_s).first()).toObject());
    QCOMPARE(event.unreadCount, qint64(1));
    QCOMPARE(event.userId, u"u-1001"_s);
    // The next state version of the conversation after the receipt's, and the next account sync version, which
    // the sync state route answers too: the client takes it without a sync recovery.
    QCOMPARE(*event.stateVersion, receipt.value(u"data"_s).toObject().value(u"state_version"_s).toInteger() + 1);
    // The optional is compared as a whole, so an event without a sync version fails here rather
    // than being read as some number.
    QCOMPARE(event.syncVersion, std::optional<qint64>(2));
    const QJsonObject sync = server.rest("GET", u"/api/v1/sync/state"_s);
    // Still 2, the same as in the event: asking for the sync state does not move it on.
    QCOMPARE(sync.value(u"data"_s).toObject().value(u"sync_version"_s).toInteger(), qint64(2));

    // The user's own messages raise nothing.
    server.agent.delivery().broadcast(u"conv-dm-u-1002"_s, u"u-1001"_s, u"快了"_s);
    // The count stays at 1: the own message neither raises it to 2 nor marks the earlier one as
    // read.
    QCOMPARE(server.listed(u"conv-dm-u-1002"_s).value(u"unread_count"_s).toInt(), 1);
  }

  void groupMessagesCarryTheSendersName() {
    DemoServer server;
    const QJsonObject page = server.rest("GET", u"/api/v1/conversations/conv-group-product/messages"_s);
    const QJsonArray items = page.value(u"data"_s).toObject().value(u"items"_s).toArray();
    // The name is looked for on the message item itself, so a client can label a group message
    // without a second lookup.
    QCOMPARE(items.last().toObject().value(u"display_name"_s).toString(), u"陈一舟"_s);
  }

  // The text of the user's message decides what the agent does. The second column is the update
  // type it must push, the third the command that answers it; both are empty for the plain text,
  // which must lead to no request.
  void demoAgentAsksForApprovalOrAQuestionWhenTold_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("answerCommand");
    QTest::newRow("approval") << u"这一步需要审批"_s << u"tool_approval_requested"_s << u"agent_tool_approval.answer"_s;
    QTest::newRow("question") << u"先问我问题"_s << u"guided_question"_s << u"agent_question.answer"_s;
    QTest::newRow("plain") << u"你好"_s << QString() << QString();
  }
  void demoAgentAsksForApprovalOrAQuestionWhenTold() {
    QFETCH(QString, text);
    QFETCH(QString, asked);
    QFETCH(QString, answerCommand);
    DemoServer server;
    server.command(u"message.send"_s, {{u"conversation_id"_s, u"conv-agent-demo"_s},
                                       {u"client_message_id"_s, u"c-1"_s},
                                       {u"content_type"_s, u"text"_s},
                                       {u"content"_s, text}});
    // The command is still on its way when it returns, so the task has to appear on the server
    // before its id can be read.
    QTRY_COMPARE(server.agent.agent().taskIds().size(), 1);
    const QString taskId = server.agent.agent().taskIds().first();
    // Counts the task updates of one type, each match adding 1. The events are read anew on every
    // call, so the count grows while QTRY_COMPARE retries it.
    auto updates = [&server](const QString& type) {
      int n = 0;
      for (const QJsonObject& data : server.eventsOf(u"agent_task.updated"_s)) n += data.value(u"type"_s) == type;
      return n;
    };
    // Moves the clock in steps of 150 until the task asks something or ends. The limit of 40
    // steps, 6000 on the manual clock, keeps a stuck task from looping forever, and the checks
    // after the loop tell which of these stopped it.
    for (int i = 0; i < 40 && !server.agent.agent().isWaitingForUser(taskId) && server.agent.agent().isRunning(taskId);
         ++i) {
      server.time.clock.advance(150);
    }
    // The plain text must run straight to its end, so there is nothing to answer and the test
    // stops here.
    if (asked.isEmpty()) {
      QVERIFY(!server.agent.agent().isRunning(taskId));
      QCOMPARE(updates(u"tool_approval_requested"_s) + updates(u"guided_question"_s), 0);
      return;
    }
    QVERIFY(server.agent.agent().isWaitingForUser(taskId));
    // Waiting is read from the agent object in this process, but the update comes over the socket
    // and may arrive a little later. Exactly one is expected, so the question is not pushed twice.
    QTRY_COMPARE(updates(asked), 1);
    // These fields are common to both kinds of answer. The client_message_id differs from the c-1
    // of the first message, so the answer is a message of its own.
    QJsonObject answer{{u"task_id"_s, taskId},
                       {u"conversation_id"_s, u"conv-agent-demo"_s},
                       {u"client_message_id"_s, u"c-2"_s},
                       {u"client_action_id"_s, u"a-1"_s}};
    if (answerCommand == u"agent_tool_approval.answer") {
      // The request id is formed from the task id: a task "t" would be answered under
      // "approval-t".
      answer.insert(u"approval_request_id"_s, QString(u"approval-"_s + taskId));
      answer.insert(u"decision"_s, u"approve"_s);
    } else {
      // A question is answered with free text instead of a decision and needs no request id here.
      answer.insert(u"content"_s, u"简短"_s);
    }
    server.command(answerCommand, answer);
    // The clock is left alone until the server has taken the answer, so the steps below run on a
    // task that is no longer paused.
    QTRY_VERIFY(!server.agent.agent().isWaitingForUser(taskId));
    // The same limit of 40 steps applies to the rest of the task.
    for (int i = 0; i < 40 && server.agent.agent().isRunning(taskId); ++i) server.time.clock.advance(150);
    // A result message must exist in the end, which shows that the task went on after the answer
    // and did not merely stop waiting.
    QVERIFY(server.agent.agent().resultMessage(taskId).has_value());
  }
};

// A QCoreApplication is enough: the test needs an event loop for its sockets and requests, but no
// windows.
QTEST_GUILESS_MAIN(SeededChatServerTest)
#include "tst_seeded_chat_server.moc"
