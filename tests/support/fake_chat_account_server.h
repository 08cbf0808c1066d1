#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "fake_backend.h"
#include "fake_operations_registry.h"

namespace tovan::testing {

// The account side of the chat server over a FakeBackend (the conversations themselves are FakeChatConversations):
// - GET "/api/v1/sync/state": the scripted sync versions in order, the last one repeating; a business code
//   instead when one is set;
// - POST "/api/v1/conversations/{id}/read": a read receipt with nothing unread and the next state version;
// - the three destructive operations (DELETE ".../messages/delete", ".../messages", the conversation itself)
//   and their status reads on the backend's shared GET "/api/v1/operations/{id}" (an id no other fake started
//   comes here too). Each answers with the operation status of its policy; a succeeded
//   status carries the result the request asks for (the selected ids, "cleared", "deleted"), unless the test
//   overrides it. Operations are kept by their "Idempotency-Key", so status reads and repeated sends of one key
//   answer the same operation; the effect of a succeeded operation is counted once per key.
class FakeChatAccountServer {
 public:
  explicit FakeChatAccountServer(FakeBackend* backend);

  // Sync state.
  void setSyncVersions(QList<qint64> versions) { m_syncVersions = std::move(versions); }
  void setSyncStateCode(std::optional<int> code) { m_syncStateCode = code; }
  int syncStateReads() const { return m_syncStateReads; }

  // Read receipts.
  int readRequests(const QString& conversationId) const { return m_readRequests.value(conversationId); }
  void setReadReceiptDelayMs(int ms) { m_readDelayMs = ms; }

  // Operations. A status is "succeeded", "processing", "unknown", "failed", or a business code ("5000");
  // "broken" drops the connection without answering.
  void setMutationStatus(QString status) { m_mutationStatus = std::move(status); }
  // Status reads of ids this fake did not start are left to the other fakes, and read as unknown (4004) when no
  // fake started them, as the real server answers them.
  void answerOnlyOwnOperations() { m_unknownOperations = {}; }
  // Later status reads of an operation (the last one repeats); by default the mutation's status.
  void setStatusReads(QStringList statuses) { m_statusReads = std::move(statuses); }
  // Replaces the result of succeeded operations.
  void setResultOverride(std::optional<QJsonObject> result) { m_resultOverride = std::move(result); }
  // Every mutation request received, in order.
  QList<RecordedRequest> mutations() const { return m_mutations; }
  QStringList idempotencyKeys() const;
  int operationStatusReads() const { return m_statusReadCount; }
  // Keys whose operation succeeded at least once.
  QStringList appliedKeys() const { return m_applied; }
  // Status reads of an operation whose mutation never arrived answer "unknown" (the default answers the
  // mutation status for a conversation delete).
  void setUnreceivedOperationsUnknown(bool unknown) { m_unreceivedUnknown = unknown; }
  // Mutations are answered this long after they arrived (and were applied).
  void setMutationDelayMs(int ms) { m_mutationDelayMs = ms; }
  // Called once per key when its mutation first arrives while mutations succeed: the operation's type and
  // result, for a test that keeps the server's data in step.
  void setAppliedHandler(std::function<void(const QString& type, const QJsonObject& result)> handler) {
    m_appliedHandler = std::move(handler);
  }

 private:
  struct Operation {
    QString type;
    QJsonObject result;
  };
  ScriptedResponse mutate(const RecordedRequest& request, const QString& type, QJsonObject result);
  ScriptedResponse operationAnswer(const QString& operationId, const QString& status);
  ScriptedResponse statusRead(const QString& operationId);

  FakeBackend* m_backend;
  QList<qint64> m_syncVersions{1};
  std::optional<int> m_syncStateCode;
  int m_syncStateReads = 0;
  QHash<QString, int> m_readRequests;
  int m_readDelayMs = 0;
  qint64 m_readStateVersion = 1000;
  QString m_mutationStatus = QStringLiteral("succeeded");
  QStringList m_statusReads;
  std::optional<QJsonObject> m_resultOverride;
  QList<RecordedRequest> m_mutations;
  QHash<QString, Operation> m_operations;
  QStringList m_applied;
  int m_statusReadCount = 0;
  bool m_unreceivedUnknown = false;
  int m_mutationDelayMs = 0;
  std::function<void(const QString&, const QJsonObject&)> m_appliedHandler;
  FakeOperationsRegistry::Registration m_operationsRoute;
  FakeOperationsRegistry::Registration m_unknownOperations;
};

}  // namespace tovan::testing
