/*
 * Backs operation status reads with a scripted sequence and builds the JSON bodies for them.
 * Status reads arrive through the fallback source the constructor registers, and mutation routes
 * use the handler from mutation(); both go through answer(), which wraps statusView() for a named
 * status. Only status reads use up the script.
 */
#include "fake_operations_endpoint.h"

#include <QUrl>

namespace tovan::testing {

FakeOperationsEndpoint::FakeOperationsEndpoint(FakeBackend* backend, QString type) : m_type(std::move(type)) {
  // With "processing" then "succeeded" scripted, the first read takes "processing" off the list
  // and each later one repeats "succeeded". An empty script gives an empty status.
  m_route = FakeOperationsRegistry::of(backend).addFallback([this](const QString& id) {
    ++m_reads;
    const QString status = m_statuses.size() > 1 ? m_statuses.takeFirst() : m_statuses.value(0);
    return std::optional<ScriptedResponse>(answer(id, m_type, status));
  });
}

FakeBackend::Handler FakeOperationsEndpoint::mutation(QString status) const {
  // Type and status are captured by value, so the handler doesn't depend on this endpoint staying
  // alive.
  return [type = m_type, status](const RecordedRequest& request) {
    return answer(QString::fromUtf8(request.header("idempotency-key")), type, status);
  };
}

QByteArray FakeOperationsEndpoint::statusView(const QString& operationId, const QString& type, const QString& status) {
  const QByteArray date = R"("2026-01-05T08:30:00.000Z")";
  // These values are JSON text spliced in unescaped, so a string must carry its own quotes, as
  // date does.
  QByteArray result = "null", error = "null", created = date, completed = "null", expires = "null";
  QString shownType = type;
  if (status == u"succeeded") result = R"({"conversation_id":"c1"})";
  if (status == u"failed") error = R"({"code":4103,"message":"会话不存在"})";
  if (status == u"succeeded" || status == u"failed") completed = expires = date;
  if (status == u"unknown") {
    created = "null";
    shownType.clear();
  }
  return R"({"operation_id":")" + operationId.toUtf8() + R"(","operation_type":")" + shownType.toUtf8() +
         R"(","status":")" + status.toUtf8() + R"(","result":)" + result + R"(,"error":)" + error +
         R"(,"created_at":)" + created + R"(,"completed_at":)" + completed + R"(,"expires_at":)" + expires + "}";
}

ScriptedResponse FakeOperationsEndpoint::answer(const QString& operationId, const QString& type,
                                                const QString& status) {
  ScriptedResponse response;
  bool isCode = false;
  const int code = status.toInt(&isCode);
  // A number such as "5000" becomes the body's code with null data; "processing" fails the
  // conversion and gets code 0 with a status view.
  if (isCode) {
    response.body = R"({"code":)" + QByteArray::number(code) + R"(,"message":"稍后再试","data":null})";
  } else {
    response.body = R"({"code":0,"message":"ok","data":)" + statusView(operationId, type, status) + "}";
  }
  response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  return response;
}

}  // namespace tovan::testing
