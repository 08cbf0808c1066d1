/*
 * Plays the account routes of a chat server on a FakeBackend: sync state, read receipts, and
 * deletes that run as trackable operations. The constructor installs handlers that capture this
 * object, so it must stay alive while the backend serves those routes. A delete goes through
 * mutate, which stores the operation under its idempotency key; a later status read finds it by
 * that key through statusRead. Both end in operationAnswer, which turns the scripted status into a
 * response. Statuses and delays are read when a request arrives, so a test can change them between
 * requests.
 */
#include "fake_chat_account_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace tovan::testing {
namespace {

// Counts segments from the end, -1 being the last: -2 on "/api/v1/conversations/a%2Fb/read" gives
// "a/b". Decoding follows the split, so an encoded slash stays inside the id.
QString pathSegment(const QString& path, int fromEnd) {
  return QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), fromEnd, fromEnd).toUtf8());
}

const QString kDate = QStringLiteral("2026-01-05T08:30:00.000Z");

QJsonObject statusView(const QString& operationId, const QString& type, const QString& status,
                       const QJsonObject& result) {
  // Only a finished operation has completion and expiry dates. A processing one has just its
  // creation date; an unknown one has no dates and an empty type.
  const bool done = status == u"succeeded" || status == u"failed";
  const bool unknown = status == u"unknown";
  return QJsonObject{
      {QStringLiteral("operation_id"), operationId},
      {QStringLiteral("operation_type"), unknown ? QString() : type},
      {QStringLiteral("status"), status},
      {QStringLiteral("result"), status == u"succeeded" ? QJsonValue(result) : QJsonValue()},
      {QStringLiteral("error"), status == u"failed" ? QJsonValue(QJsonObject{{QStringLiteral("code"), 4103},
                                                                             {QStringLiteral("message"), QString()}})
                                                    : QJsonValue()},
      {QStringLiteral("created_at"), unknown ? QJsonValue() : QJsonValue(kDate)},
      {QStringLiteral("completed_at"), done ? QJsonValue(kDate) : QJsonValue()},
      {QStringLiteral("expires_at"), done ? QJsonValue(kDate) : QJsonValue()},
  };
}

}  // namespace

FakeChatAccountServer::FakeChatAccountServer(FakeBackend* backend) : m_backend(backend) {
  backend->handle("GET", QStringLiteral("/api/v1/sync/state"), [this](const RecordedRequest&) {
    // The index stops at the last entry: versions 5 and 7 are read as 5, 7, 7. An empty list gives
    // 0. Reads answered with a business code advance the position too.
    const qint64 version = m_syncVersions.value(qMin<qsizetype>(m_syncStateReads, m_syncVersions.size() - 1));
    ++m_syncStateReads;
    if (m_syncStateCode) return ScriptedResponse::envelope(QJsonValue(), *m_syncStateCode, QStringLiteral("同步失败"));
    return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("sync_version"), version}});
  });
  backend->handle("POST", QStringLiteral("/api/v1/conversations/{}/read"), [this](const RecordedRequest& request) {
    const QString id = pathSegment(request.path, -2);
    // The count and the state version change on arrival, before any delay. The version is shared
    // by all conversations and starts at 1001.
    ++m_readRequests[id];
    return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("conversation_id"), id},
                                                  {QStringLiteral("read_through_message_id"), QJsonValue()},
                                                  {QStringLiteral("first_unread_message_id"), QJsonValue()},
                                                  {QStringLiteral("unread_count"), 0},
                                                  {QStringLiteral("unread_mention_count"), 0},
                                                  {QStringLiteral("state_version"), ++m_readStateVersion}})
        .withDelay(m_readDelayMs);
  });
  backend->handle("DELETE", QStringLiteral("/api/v1/conversations/{}/messages/delete"),
                  [this](const RecordedRequest& request) {
                    const QString id = pathSegment(request.path, -3);
                    const QJsonArray ids = request.json().toObject().value(QStringLiteral("message_ids")).toArray();
                    // The result echoes the ids as sent, so deleted_count is the length of the
                    // list; a missing list gives 0.
                    return mutate(request, QStringLiteral("selected_messages_delete"),
                                  QJsonObject{{QStringLiteral("conversation_id"), id},
                                              {QStringLiteral("deleted_message_ids"), ids},
                                              {QStringLiteral("deleted_count"), ids.size()}});
                  });
  backend->handle("DELETE", QStringLiteral("/api/v1/conversations/{}/messages"),
                  [this](const RecordedRequest& request) {
                    return mutate(request, QStringLiteral("conversation_history_clear"),
                                  QJsonObject{{QStringLiteral("conversation_id"), pathSegment(request.path, -2)},
                                              {QStringLiteral("cleared"), true}});
                  });
  // This pattern does not catch the two longer delete paths above, because a wildcard covers a
  // single segment.
  backend->handle("DELETE", QStringLiteral("/api/v1/conversations/{}"), [this](const RecordedRequest& request) {
    return mutate(request, QStringLiteral("conversation_delete"),
                  QJsonObject{{QStringLiteral("conversation_id"), pathSegment(request.path, -1)},
                              {QStringLiteral("deleted"), true}});
  });
  FakeOperationsRegistry& operations = FakeOperationsRegistry::of(backend);
  // Returning nothing for an id not started here lets the registry's other fakes answer it.
  m_operationsRoute = operations.add([this](const QString& id) {
    return m_operations.contains(id) ? std::optional<ScriptedResponse>(statusRead(id)) : std::nullopt;
  });
  // Held apart from the registration above, so that answerOnlyOwnOperations() can drop the
  // fallback and keep this fake's own operations readable.
  m_unknownOperations =
      operations.addFallback([this](const QString& id) { return std::optional<ScriptedResponse>(statusRead(id)); });
}

ScriptedResponse FakeChatAccountServer::statusRead(const QString& operationId) {
  ++m_statusReadCount;
  QString status = m_mutationStatus;
  // Scripted statuses are used up until one is left: "processing", "succeeded" reads as
  // processing, succeeded, succeeded. The list is shared by all operation ids.
  if (!m_statusReads.isEmpty()) status = m_statusReads.size() > 1 ? m_statusReads.takeFirst() : m_statusReads[0];
  return operationAnswer(operationId, status);
}

// Resent mutations appear again with the same key, so a test can check that a retry reused it.
QStringList FakeChatAccountServer::idempotencyKeys() const {
  QStringList keys;
  for (const RecordedRequest& request : m_mutations) keys.append(QString::fromUtf8(request.header("idempotency-key")));
  return keys;
}

ScriptedResponse FakeChatAccountServer::mutate(const RecordedRequest& request, const QString& type,
                                               QJsonObject result) {
  m_mutations.append(request);
  const QString key = QString::fromUtf8(request.header("idempotency-key"));
  // The first arrival of a key fixes the type and result. A resend is recorded above but neither
  // replaces them nor calls the handler again, even if the status has since become "succeeded".
  if (!m_operations.contains(key)) {
    m_operations.insert(key, {type, m_resultOverride.value_or(result)});
    if (m_appliedHandler && m_mutationStatus == u"succeeded") m_appliedHandler(type, m_operations.value(key).result);
  }
  // The connection breaks after the operation is stored, so a resend or status read with the same
  // key finds it, as when an answer is lost on the way.
  if (m_mutationStatus == u"broken") return ScriptedResponse::broken();
  return operationAnswer(key, m_mutationStatus).withDelay(m_mutationDelayMs);
}

ScriptedResponse FakeChatAccountServer::operationAnswer(const QString& operationId, const QString& status) {
  bool isCode = false;
  // A numeric status such as "5000" becomes a business code without operation data, and this comes
  // before any lookup of the id.
  const int code = status.toInt(&isCode);
  if (isCode) return ScriptedResponse::envelope(QJsonValue(), code, QStringLiteral("稍后再试"));
  // Returning here also keeps ids whose mutation never arrived out of the applied keys.
  if (m_unreceivedUnknown && !m_operations.contains(operationId)) {
    return ScriptedResponse::envelope(statusView(operationId, QString(), QStringLiteral("unknown"), {}));
  }
  const Operation operation = m_operations.value(operationId, {QStringLiteral("conversation_delete"), {}});
  // Runs for mutations and status reads alike, so an operation first answered as "processing" is
  // counted when a later read reports success, and once only.
  if (status == u"succeeded" && !m_applied.contains(operationId)) m_applied.append(operationId);
  return ScriptedResponse::envelope(statusView(operationId, operation.type, status, operation.result));
}

}  // namespace tovan::testing
