/*
 * Turns each agent operation into one HTTP request and reads the answer into the envelope type of
 * that operation. The methods are coroutines: they build the path and body, pass them to get() or
 * send(), and await readEnvelope on the resulting task. Ids are encoded while the path is built,
 * before the request is made, so a refused id sends nothing and its exception comes out of the
 * awaited task. Envelopes are returned without a look at their business code, which is left to the
 * caller.
 */
#include "features/agents/data/agents_api.h"

#include <QUrlQuery>

#include "core/errors/format_exception.h"
#include "core/json/json_text.h"
#include "core/network/api_call.h"
#include "core/network/http_client.h"
#include "core/network/url_path.h"

namespace tovan {
namespace {

const QString kAgentsAnswer = QStringLiteral("Agents");

// The id "a1" gives "/api/v1/agents/a1"; the sub-resources of an agent are made by appending to
// this, so the id is encoded in one place.
QString agentPath(const QString& agentId) {
  return QStringLiteral("/api/v1/agents/") + encodeIdPathSegment(agentId, QStringLiteral("agentId"));
}

QString accessRequestPath(const QString& requestId) {
  return QStringLiteral("/api/v1/agent-access-requests/") + encodeIdPathSegment(requestId, QStringLiteral("requestId"));
}

// "a1" and "r2" give "/api/v1/agents/a1/relationships/r2". Each id is encoded by itself, so the
// slashes between the segments stay separators.
QString relationshipPath(const QString& agentId, const QString& relationshipId) {
  return agentPath(agentId) + QStringLiteral("/relationships/") +
         encodeIdPathSegment(relationshipId, QStringLiteral("relationshipId"));
}

// Page 2 with limit 20 gives "page=2&limit=20". The numbers are not checked or clamped here; zero
// or negative values are sent as they are.
QUrlQuery pageQuery(int page, int limit) {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("page"), QString::number(page));
  query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
  return query;
}

class HttpAgentsApi final : public AgentsApi {
 public:
  explicit HttpAgentsApi(std::unique_ptr<HttpClient> client) : m_client(std::move(client)) {}

  QCoro::Task<AgentConnectionsEnvelope> listAvailableConnections(int page, int limit) override {
    co_return co_await readEnvelope<AgentConnectionsEnvelope>(
        kAgentsAnswer, get(QStringLiteral("/api/v1/agents/available"), pageQuery(page, limit)));
  }

  QCoro::Task<AgentConnectionEnvelope> getConnection(QString agentId) override {
    co_return co_await readEnvelope<AgentConnectionEnvelope>(kAgentsAnswer, get(agentPath(agentId)));
  }

  QCoro::Task<AgentConnectionEnvelope> updateConnection(QString agentId,
                                                        UpdateAgentConnectionRequest request) override {
    co_return co_await readEnvelope<AgentConnectionEnvelope>(kAgentsAnswer,
                                                             send("PATCH", agentPath(agentId), request.toJson()));
  }

  // Takes the id of a connection, not of an agent, which is why agentPath() is not used: "c1"
  // gives "/api/v1/agents/connections/c1/binding".
  QCoro::Task<UnbindAgentConnectionResult> unbindConnection(QString connectionId) override {
    co_return co_await readEnvelope<UnbindAgentConnectionResult>(
        kAgentsAnswer, send("DELETE", QStringLiteral("/api/v1/agents/connections/") +
                                          encodeIdPathSegment(connectionId, QStringLiteral("connectionId")) +
                                          QStringLiteral("/binding")));
  }

  QCoro::Task<AgentAccessRequestEnvelope> removeOwnAccess(QString agentId) override {
    co_return co_await readEnvelope<AgentAccessRequestEnvelope>(
        kAgentsAnswer, send("DELETE", agentPath(agentId) + QStringLiteral("/access")));
  }

  QCoro::Task<AgentConversationEnvelope> openAgentConversation(CreatePrivateConversationRequest request) override {
    co_return co_await readEnvelope<AgentConversationEnvelope>(
        kAgentsAnswer, send("POST", QStringLiteral("/api/v1/conversations/private"), request.toJson()));
  }

  QCoro::Task<AgentSourcesEnvelope> listSources(int page, int limit) override {
    co_return co_await readEnvelope<AgentSourcesEnvelope>(
        kAgentsAnswer, get(QStringLiteral("/api/v1/agents/sources"), pageQuery(page, limit)));
  }

  QCoro::Task<AgentPairingCodeEnvelope> createPairingCode(CreateAgentPairingCodeRequest request) override {
    co_return co_await readEnvelope<AgentPairingCodeEnvelope>(
        kAgentsAnswer, send("POST", QStringLiteral("/api/v1/agent-integrations/pairing-codes"), request.toJson()));
  }

  QCoro::Task<AgentAccessRequestEnvelope> createAccessRequest(CreateAgentAccessRequestInput input) override {
    co_return co_await readEnvelope<AgentAccessRequestEnvelope>(
        kAgentsAnswer, send("POST", QStringLiteral("/api/v1/agent-access-requests"), input.toJson()));
  }

  QCoro::Task<AgentAccessRequestEnvelope> acceptAccessRequest(QString requestId) override {
    // Accepting sends an empty JSON object as its body, while rejecting below passes no body at
    // all; the explicit JsonObject() makes that difference.
    co_return co_await readEnvelope<AgentAccessRequestEnvelope>(
        kAgentsAnswer, send("POST", accessRequestPath(requestId) + QStringLiteral("/accept"), JsonObject()));
  }

  QCoro::Task<AgentAccessRequestEnvelope> rejectAccessRequest(QString requestId) override {
    co_return co_await readEnvelope<AgentAccessRequestEnvelope>(
        kAgentsAnswer, send("POST", accessRequestPath(requestId) + QStringLiteral("/reject")));
  }

  QCoro::Task<ManagedRelationshipPageEnvelope> listManagedRelationships(QString agentId, QString type,
                                                                        std::optional<QString> query, int page,
                                                                        int limit) override {
    // The items are added in the order type, q, page, limit, and pageQuery() would put the page
    // first. A missing query leaves "q" out; one that is present but empty still adds the item.
    QUrlQuery parameters;
    parameters.addQueryItem(QStringLiteral("type"), type);
    if (query) parameters.addQueryItem(QStringLiteral("q"), *query);
    parameters.addQueryItem(QStringLiteral("page"), QString::number(page));
    parameters.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    co_return co_await readEnvelope<ManagedRelationshipPageEnvelope>(
        kAgentsAnswer, get(agentPath(agentId) + QStringLiteral("/relationships"), parameters));
  }

  QCoro::Task<OwnerRelationshipMessagePageEnvelope> listManagedRelationshipMessages(
      QString agentId, QString relationshipId, int page, int limit, std::optional<QString> snapshotAt) override {
    QUrlQuery parameters = pageQuery(page, limit);
    // Added only when given; otherwise the request carries just the page and the limit.
    if (snapshotAt) parameters.addQueryItem(QStringLiteral("snapshot_at"), *snapshotAt);
    co_return co_await readEnvelope<OwnerRelationshipMessagePageEnvelope>(
        kAgentsAnswer, get(relationshipPath(agentId, relationshipId) + QStringLiteral("/messages"), parameters));
  }

  QCoro::Task<ManagedRelationshipDeleteEnvelope> deleteManagedRelationship(QString agentId,
                                                                           QString relationshipId) override {
    co_return co_await readEnvelope<ManagedRelationshipDeleteEnvelope>(
        kAgentsAnswer, send("DELETE", relationshipPath(agentId, relationshipId)));
  }

 private:
  // Returns the client's task without being a coroutine, so path and query are needed only during
  // the call. The query is set on the request as a separate field; it is not part of the path
  // text.
  QCoro::Task<HttpResponse> get(const QString& path, const QUrlQuery& query = {}) {
    HttpRequest request = m_client->newRequest(QByteArrayLiteral("GET"), path);
    request.query = query;
    return m_client->send(std::move(request));
  }

  QCoro::Task<HttpResponse> send(const char* method, const QString& path,
                                 std::optional<JsonObject> body = std::nullopt) {
    // No body becomes a default JsonValue, whereas an empty object is passed on as an object;
    // acceptAccessRequest relies on this.
    HttpRequest request = m_client->newRequest(QByteArray(method), path, body ? JsonValue(*body) : JsonValue());
    return m_client->send(std::move(request));
  }

  std::unique_ptr<HttpClient> m_client;
};

}  // namespace

// The client moves into the new object and ends with it, so it cannot be shared with another API
// object.
std::unique_ptr<AgentsApi> AgentsApi::overHttp(std::unique_ptr<HttpClient> client) {
  return std::make_unique<HttpAgentsApi>(std::move(client));
}

}  // namespace tovan
