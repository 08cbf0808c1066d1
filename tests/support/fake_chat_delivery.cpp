/*
 * Plays the server's side of message delivery. For each "message.send" it picks a scripted reply,
 * stores the message if the reply calls for it, and then acknowledges it, reports a failure or
 * drops the connections, at once or after a delay. Sent messages, broadcasts and messages stored
 * for other fakes all pass through store, which numbers them and keeps them by conversation in
 * m_messages. The history route, the retry command and the lookups read from there, so they agree
 * on what the server knows.
 */
#include "fake_chat_delivery.h"

#include <QJsonArray>
#include <QJsonObject>

#include "core/time/clock.h"
#include "core/time/instant.h"
#include "fake_backend.h"
#include "fake_realtime_server.h"

namespace tovan::testing {

namespace {

QString text(const JsonObject& data, const char* key) { return data.value(QLatin1StringView(key)).toString(); }

QString nowText() { return Instant::fromDateTime(defaultClock().nowUtc()).toIso8601(); }

}  // namespace

FakeChatDelivery::FakeChatDelivery(FakeBackend* backend, FakeRealtimeServer* realtime, QString currentUserId,
                                   QObject* parent)
    : QObject(parent), m_backend(backend), m_realtime(realtime), m_currentUserId(std::move(currentUserId)) {
  // Connected on construction, so directly connected slots added to this signal later run after it
  // and find the sent message already stored.
  connect(m_realtime, &FakeRealtimeServer::commandReceived, this, &FakeChatDelivery::onCommand);
}

void FakeChatDelivery::serveLatestHistory() {
  m_backend->handle("GET", QStringLiteral("/api/v1/conversations/{}/messages"), [this](const RecordedRequest& request) {
    const QString conversationId = request.path.section(QLatin1Char('/'), 4, 4);
    const QList<JsonObject> stored = m_messages.value(conversationId);
    QJsonArray items;
    // Serves the newest 50 in the order they were stored: with 60 messages it starts at index 10,
    // and with fewer than 50 the lower bound keeps the start at 0. The answer has no cursor for
    // older messages.
    for (qsizetype i = qMax<qsizetype>(0, stored.size() - 50); i < stored.size(); ++i) {
      items.append(JsonValue(stored[i]).toQJsonValue());
    }
    return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("items"), items}});
  });
}

void FakeChatDelivery::onCommand(const RecordedCommand& command) {
  if (command.command == QLatin1StringView("message.send")) {
    onSend(command.plainData());
  } else if (command.command == QLatin1StringView("message.retry")) {
    onRetry(command.plainData());
  }
}

void FakeChatDelivery::onSend(const JsonObject& data) {
  // Counts every send, including those that get no reply. m_answeredCount rises only once the
  // reply has been carried out.
  ++m_sendCount;
  // Queued one-time replies come first and are used up in order. The policy is not asked while one
  // of them is left, and the default reply serves when there is neither.
  const FakeSendReply reply = !m_once.isEmpty() ? m_once.takeFirst() : m_policy ? m_policy(data) : FakeSendReply{};
  const QString conversationId = text(data, "conversation_id");
  const QString clientId = text(data, "client_message_id");
  using Kind = FakeSendReply::Kind;
  if (reply.kind == Kind::silent) return;
  std::optional<JsonObject> stored;
  // Every kind that reaches this point except "fail" stores the message, even when the connection
  // is dropped before the client hears of it.
  if (reply.kind != Kind::fail) {
    // Sending the same client id again reuses the stored message, so a resend after a lost
    // acknowledgement gets the same server id and makes no duplicate.
    const JsonObject* existing = findStored(conversationId, clientId);
    stored = existing ? *existing : store(conversationId, clientId, QStringLiteral("user"), m_currentUserId, data);
  }
  // Captures copies because it may run long after onSend has returned. A delayed acknowledgement
  // therefore shows the message as it was at the time of the send.
  auto answer = [this, reply, stored, conversationId, clientId] {
    switch (reply.kind) {
      // The message is present here, since only "fail" leaves it unset.
      case Kind::acknowledge: pushEvent(QStringLiteral("message.created"), *stored); break;
      case Kind::dropBeforeAck: m_realtime->dropConnections(); break;
      case Kind::fail:
      case Kind::failAfterStoring: {
        JsonObject status{{QStringLiteral("conversation_id"), conversationId},
                          {QStringLiteral("client_message_id"), clientId},
                          {QStringLiteral("status"), QStringLiteral("failed")},
                          {QStringLiteral("failed_reason_code"), reply.failureCode}};
        // Only a message that was stored has a server id to report. "message.retry" needs that id
        // to find it.
        if (stored) status.insert(QStringLiteral("id"), stored->value(QLatin1StringView("id")));
        pushEvent(QStringLiteral("message.status_updated"), status);
        break;
      }
      case Kind::silent: break;
    }
    ++m_answeredCount;
  };
  // A manual clock fires timers only when the test advances it: answers without delay go out at once.
  if (reply.delayMs > 0) {
    // The timer is bound to this object, so it does not fire once the object is destroyed.
    defaultClock().singleShot(reply.delayMs, this, answer);
  } else {
    answer();
  }
}

// Looks the message up by its server id and answers at once, without using the scripted replies. A
// stored message is reported as "sent" and is neither changed nor stored again.
void FakeChatDelivery::onRetry(const JsonObject& data) {
  const QString conversationId = text(data, "conversation_id");
  const QString messageId = text(data, "message_id");
  bool found = false;
  for (const JsonObject& message : m_messages.value(conversationId)) {
    found = found || message.value(QLatin1StringView("id")).toString() == messageId;
  }
  JsonObject status{{QStringLiteral("id"), messageId},
                    {QStringLiteral("conversation_id"), conversationId},
                    {QStringLiteral("client_message_id"), text(data, "client_message_id")},
                    {QStringLiteral("status"), found ? QStringLiteral("sent") : QStringLiteral("failed")}};
  if (!found) status.insert(QStringLiteral("failed_reason_code"), QStringLiteral("MESSAGE_NOT_FOUND"));
  pushEvent(QStringLiteral("message.status_updated"), status);
}

// Pushes no event, and the sequence counter is not turned back: after removing number 3, the next
// message is number 4. Unknown ids are ignored.
void FakeChatDelivery::removeMessages(const QString& conversationId, const QStringList& messageIds) {
  const auto it = m_messages.find(conversationId);
  if (it == m_messages.end()) return;
  it->removeIf([&messageIds](const JsonObject& message) {
    return messageIds.contains(message.value(QLatin1StringView("id")).toString());
  });
}

// Stores before it pushes, so anyone reacting to the event finds the message in the history.
JsonObject FakeChatDelivery::broadcast(const QString& conversationId, const QString& senderUserId,
                                       const QString& content, const QString& senderType) {
  const JsonObject message =
      store(conversationId, QString(), senderType, senderUserId,
            {{QStringLiteral("content"), content}, {QStringLiteral("content_type"), QStringLiteral("text")}});
  pushEvent(QStringLiteral("message.created"), message);
  return message;
}

JsonObject FakeChatDelivery::broadcastMessage(const QString& conversationId, const QString& senderUserId,
                                              const QString& content, const QString& senderType,
                                              const JsonObject& extra) {
  const JsonObject message = storeMessage(conversationId, senderUserId, content, senderType, extra);
  pushEvent(QStringLiteral("message.created"), message);
  return message;
}

// Searches every conversation, which works without a conversation id because store numbers
// messages with one counter for all of them.
std::optional<JsonObject> FakeChatDelivery::findMessage(const QString& messageId) const {
  for (const QList<JsonObject>& list : m_messages) {
    for (const JsonObject& message : list) {
      if (message.value(QLatin1StringView("id")).toString() == messageId) return message;
    }
  }
  return std::nullopt;
}

// Pushes nothing, so the caller decides when to announce the message. FakeChatAgent relies on this
// to send its task update first.
JsonObject FakeChatDelivery::storeMessage(const QString& conversationId, const QString& senderUserId,
                                          const QString& content, const QString& senderType, const JsonObject& extra) {
  return store(conversationId, QString(), senderType, senderUserId,
               {{QStringLiteral("content"), content}, {QStringLiteral("content_type"), QStringLiteral("text")}}, extra);
}

// Ids count across all conversations and sequences within each one. Storing in c1, c2 and c1 again
// gives srv-1, srv-2 and srv-3 with the sequences 1, 1 and 2.
JsonObject FakeChatDelivery::store(const QString& conversationId, const QString& clientMessageId,
                                   const QString& senderType, const QString& senderUserId, const JsonObject& sendData,
                                   const JsonObject& extra) {
  QList<JsonObject>& list = m_messages[conversationId];
  const QString id = QStringLiteral("srv-%1").arg(++m_nextId);
  const JsonValue& attachments = sendData.value(QLatin1StringView("attachments"));
  JsonObject message{
      {QStringLiteral("id"), id},
      {QStringLiteral("conversation_id"), conversationId},
      {QStringLiteral("client_message_id"), clientMessageId.isEmpty() ? id : clientMessageId},
      {QStringLiteral("conversation_seq"), ++m_lastSequence[conversationId]},
      {QStringLiteral("sender_type"), senderType},
      {QStringLiteral("sender_user_id"), senderUserId},
      {QStringLiteral("content_type"), text(sendData, "content_type")},
      {QStringLiteral("content"), text(sendData, "content")},
      {QStringLiteral("status"), QStringLiteral("sent")},
      {QStringLiteral("created_at"), nowText()},
      {QStringLiteral("attachments"), attachments.isArray() ? attachments : JsonValue(JsonArray())},
  };
  // Set before the extra fields, so a "display_name" among those replaces the registered one.
  if (const QString name = m_displayNames.value(senderUserId); !name.isEmpty()) {
    message.insert(QStringLiteral("display_name"), name);
  }
  // Goes in last and can replace any field above, the id and the sequence included.
  for (const auto& [key, value] : extra) message.insert(key, value);
  list.append(message);
  // Called after the message is in the list and before any event about it is pushed.
  if (m_storeSink) m_storeSink(message);
  return message;
}

// The pointer leads into m_messages and holds only until that list changes, so onSend copies the
// message right away.
const JsonObject* FakeChatDelivery::findStored(const QString& conversationId, const QString& clientMessageId) const {
  const auto it = m_messages.constFind(conversationId);
  if (it == m_messages.cend()) return nullptr;
  for (const JsonObject& message : *it) {
    if (message.value(QLatin1StringView("client_message_id")).toString() == clientMessageId) return &message;
  }
  return nullptr;
}

// Wraps the data in the same five fields as the agent's frames, with an event counter of its own.
void FakeChatDelivery::pushEvent(const QString& eventType, const JsonObject& data) {
  m_realtime->push({{QStringLiteral("event_id"), QStringLiteral("delivery-evt-%1").arg(++m_nextEventId)},
                    {QStringLiteral("event_type"), eventType},
                    {QStringLiteral("occurred_at"), nowText()},
                    {QStringLiteral("message"), nullptr},
                    {QStringLiteral("data"), data}});
}

}  // namespace tovan::testing
