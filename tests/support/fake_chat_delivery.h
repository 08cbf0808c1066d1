#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/json/json_value.h"

namespace tovan::testing {

class FakeBackend;
class FakeRealtimeServer;
struct RecordedCommand;

// How the fake server answers one "message.send".
struct FakeSendReply {
  enum class Kind {
    acknowledge,       // stores the message and pushes "message.created"
    silent,            // stores nothing and never answers
    dropBeforeAck,     // stores the message, then drops every connection instead of acknowledging
    fail,              // stores nothing and pushes "message.status_updated" "failed"
    failAfterStoring,  // stores the message and still reports it "failed" (an agent whose work failed)
  };
  Kind kind = Kind::acknowledge;
  // The answer (or the drop) comes this long after the command, on the project clock; at once for 0.
  qint64 delayMs = 0;
  QString failureCode = QStringLiteral("AGENT_EXECUTION_FAILED");
};

// The sending side of the chat server over a FakeBackend and its FakeRealtimeServer. Answers "message.send" by
// its reply policy; a send whose client id is already stored in the conversation is not stored twice (the stored
// copy is acknowledged again). Answers "message.retry" of a stored message with "message.status_updated" "sent"
// (else "failed" with "MESSAGE_NOT_FOUND"). Stored messages get server ids "srv-1", "srv-2", … and the next
// sequence of their conversation (from 1, or after seedSequence). The latest history page is served by
// serveLatestHistory(), or by another fake that receives every stored message through setStoreSink().
class FakeChatDelivery : public QObject {
 public:
  using Policy = std::function<FakeSendReply(const JsonObject& sendData)>;

  FakeChatDelivery(FakeBackend* backend, FakeRealtimeServer* realtime, QString currentUserId,
                   QObject* parent = nullptr);

  // The lasting reply policy (default: acknowledge at once).
  void setPolicy(Policy policy) { m_policy = std::move(policy); }
  void setReply(FakeSendReply reply) {
    m_policy = [reply](const JsonObject&) { return reply; };
  }
  // Replies for the next sends, in order, before the policy.
  void replyOnce(FakeSendReply reply) { m_once.append(reply); }

  // Serves GET "/api/v1/conversations/{id}/messages" with the newest 50 stored messages of the conversation, in
  // sequence order; for tests without another fake serving history.
  void serveLatestHistory();
  // Every message stored from now on is also handed to the sink (for example into another fake's history).
  void setStoreSink(std::function<void(const JsonObject& message)> sink) { m_storeSink = std::move(sink); }
  // The conversation already holds messages up to this sequence.
  void seedSequence(const QString& conversationId, qint64 lastSequence) {
    m_lastSequence[conversationId] = lastSequence;
  }

  // Stores a message of someone else and pushes its "message.created"; returns the stored message.
  JsonObject broadcast(const QString& conversationId, const QString& senderUserId, const QString& content,
                       const QString& senderType = QStringLiteral("user"));
  // Stores a message of someone else without pushing anything; the extra keys (such as "task_id" and
  // "metadata") are added to it. Returns the stored message.
  JsonObject storeMessage(const QString& conversationId, const QString& senderUserId, const QString& content,
                          const QString& senderType, const JsonObject& extra = {});

  // Stores a message with the extra keys (which replace the defaults, "content_type" and "attachments" included)
  // and pushes its "message.created"; returns the stored message.
  JsonObject broadcastMessage(const QString& conversationId, const QString& senderUserId, const QString& content,
                              const QString& senderType, const JsonObject& extra);
  // The stored message with this server id in any conversation.
  std::optional<JsonObject> findMessage(const QString& messageId) const;
  // Display names by user id: a stored message of a named sender carries its "display_name".
  void setDisplayNames(QHash<QString, QString> names) { m_displayNames = std::move(names); }

  // Drops stored messages by server id, or all of a conversation (the server side of deletes and clears).
  void removeMessages(const QString& conversationId, const QStringList& messageIds);
  void clearMessages(const QString& conversationId) { m_messages.remove(conversationId); }

  // The conversation's stored messages in sequence order (history item shape).
  QList<JsonObject> messages(const QString& conversationId) const { return m_messages.value(conversationId); }
  int sendCount() const { return m_sendCount; }
  // Sends whose answer (or drop) has gone out.
  int answeredCount() const { return m_answeredCount; }

 private:
  void onCommand(const RecordedCommand& command);
  void onSend(const JsonObject& data);
  void onRetry(const JsonObject& data);
  JsonObject store(const QString& conversationId, const QString& clientMessageId, const QString& senderType,
                   const QString& senderUserId, const JsonObject& sendData, const JsonObject& extra = {});
  const JsonObject* findStored(const QString& conversationId, const QString& clientMessageId) const;
  void pushEvent(const QString& eventType, const JsonObject& data);

  FakeBackend* m_backend;
  FakeRealtimeServer* m_realtime;
  QString m_currentUserId;
  Policy m_policy;
  QList<FakeSendReply> m_once;
  QHash<QString, QList<JsonObject>> m_messages;
  QHash<QString, qint64> m_lastSequence;
  std::function<void(const JsonObject&)> m_storeSink;
  QHash<QString, QString> m_displayNames;
  int m_nextId = 0;
  int m_nextEventId = 0;
  int m_sendCount = 0;
  int m_answeredCount = 0;
};

}  // namespace tovan::testing
