/*
 * Maps each operation to one HTTP request and reads the answer as an envelope. The methods differ
 * just in verb, path, query and body; all of them pass the client's task through exchange(), which
 * holds the common body check and parsing. The envelope's code is not judged here, so a refusal by
 * the server returns as an ordinary value.
 */
#include "features/agent_public_space/data/agent_public_space_api.h"

#include "core/errors/format_exception.h"
#include "core/json/json_text.h"
#include "core/network/http_client.h"
#include "core/network/url_path.h"

namespace tovan {
namespace {

// Takes the request task by value, so the task lives in this coroutine's frame until the response
// arrives.
QCoro::Task<AgentPublicSpaceEnvelopeDto> exchange(QCoro::Task<HttpResponse> request) {
  const HttpResponse response = co_await std::move(request);
  // A blank body is caught before parsing to give it an error message of its own.
  if (response.rawBody.trimmed().isEmpty()) {
    throw FormatException(QStringLiteral("Public space response body is missing"));
  }
  co_return AgentPublicSpaceEnvelopeDto::fromJson(parseJsonText(response.rawBody));
}

// Only the id is encoded; the tail is appended as it stands and must bring its leading slash. For
// example, "a b" with "/publication" gives "/api/v1/agents/a%20b/publication".
QString agentPath(const QString& agentId, const QString& tail) {
  return QStringLiteral("/api/v1/agents/") + encodeIdPathSegment(agentId, QStringLiteral("agentId")) + tail;
}

JsonValue body(JsonObject json) { return JsonValue(std::move(json)); }

class HttpAgentPublicSpaceApi final : public AgentPublicSpaceApi {
 public:
  explicit HttpAgentPublicSpaceApi(std::unique_ptr<HttpClient> client) : m_client(std::move(client)) {}

  QCoro::Task<AgentPublicSpaceEnvelopeDto> listAgents(std::optional<QString> query, int page, int limit) override {
    QUrlQuery parameters;
    // Only a query that is none is left out: a present but empty text still adds "q" with an empty
    // value.
    if (query) parameters.addQueryItem(QStringLiteral("q"), *query);
    parameters.addQueryItem(QStringLiteral("page"), QString::number(page));
    parameters.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    co_return co_await exchange(m_client->get(QStringLiteral("/api/v1/space/agents"), parameters));
  }
  QCoro::Task<AgentPublicSpaceEnvelopeDto> getProfile(QString agentId, std::optional<QString> conversationId) override {
    QUrlQuery parameters;
    if (conversationId) parameters.addQueryItem(QStringLiteral("conversation_id"), *conversationId);
    co_return co_await exchange(m_client->get(agentPath(agentId, QStringLiteral("/public-profile")), parameters));
  }
  QCoro::Task<AgentPublicSpaceEnvelopeDto> addAgent(QString agentId, JsonObject json) override {
    co_return co_await exchange(m_client->post(agentPath(agentId, QStringLiteral("/public-access")), body(json)));
  }
  QCoro::Task<AgentPublicSpaceEnvelopeDto> getPublication(QString agentId) override {
    co_return co_await exchange(m_client->get(agentPath(agentId, QStringLiteral("/publication"))));
  }
  QCoro::Task<AgentPublicSpaceEnvelopeDto> publish(QString agentId, JsonObject json) override {
    co_return co_await exchange(m_client->post(agentPath(agentId, QStringLiteral("/publication")), body(json)));
  }
  QCoro::Task<AgentPublicSpaceEnvelopeDto> unpublish(QString agentId, JsonObject json) override {
    // The DELETE request carries a JSON body, like the POST that publishes at the same path.
    co_return co_await exchange(
        m_client->deleteResource(agentPath(agentId, QStringLiteral("/publication")), body(json)));
  }

 private:
  // Sole owner of the client, which is therefore destroyed together with this object.
  std::unique_ptr<HttpClient> m_client;
};

}  // namespace

std::shared_ptr<AgentPublicSpaceApi> AgentPublicSpaceApi::overHttp(std::unique_ptr<HttpClient> client) {
  return std::make_shared<HttpAgentPublicSpaceApi>(std::move(client));
}

}  // namespace tovan
