/*
 * Runs the public-space operations over the REST client and returns domain objects. An operation
 * trims its ids and search text, starts the API call and hands it to request together with the
 * mapper for its answer; request awaits the call and turns a transport failure into the domain
 * exception. The operations that change something also draw one action id from m_actionIds per
 * call and send it in the body, while the reading ones send none.
 */
#include "features/agent_public_space/data/remote_agent_public_space_repository.h"

#include "core/network/api_config.h"
#include "core/network/api_error_mapper.h"
#include "core/network/http_client_factory.h"
#include "core/time/clock.h"
#include "features/agent_public_space/data/agent_public_space_mapper.h"

namespace tovan {
namespace {

// A code text "2041" with HTTP status 403 gives 2041; a text that is no integer, with status 429,
// gives 429; with neither the result is -1.
AgentPublicSpaceException fromApiException(const ApiException& exception) {
  int code = -1;
  bool parsed = false;
  if (exception.code()) code = exception.code()->toInt(&parsed);
  // A failed toInt leaves 0 in code, so the fallback must look at parsed and not at the value; a
  // code text of "0" is kept as 0.
  if (!parsed) code = exception.statusCode().value_or(-1);
  return AgentPublicSpaceException(code, exception.message());
}

// Awaits the call and maps its envelope; a transport failure becomes AgentPublicSpaceException. The client stays
// alive until the call ends, even when the repository is released meanwhile.
template <typename Record>
QCoro::Task<Record> request([[maybe_unused]] std::shared_ptr<AgentPublicSpaceApi> client,
                            QCoro::Task<AgentPublicSpaceEnvelopeDto> call, Record (*mapRecord)(const JsonObject&)) {
  std::optional<AgentPublicSpaceException> failure;
  try {
    const AgentPublicSpaceEnvelopeDto envelope = co_await std::move(call);
    co_return mapRecord(envelope.toEnvelope());
  } catch (const HttpTransportError& error) {
    failure = fromApiException(ApiErrorMapper::map(error));
  }
  // Reached only through the catch above, which has set failure, because the success path has
  // already returned. Other exceptions, such as one thrown by the mapper, pass through unchanged.
  throw *failure;
}

JsonObject idempotent(const QString& key) { return {{QStringLiteral("idempotency_key"), key}}; }

}  // namespace

std::shared_ptr<RemoteAgentPublicSpaceRepository> RemoteAgentPublicSpaceRepository::create(
    std::optional<QString> accessToken) {
  return std::make_shared<RemoteAgentPublicSpaceRepository>(
      AgentPublicSpaceApi::overHttp(HttpClientFactory(ApiConfig::resolve()).create(std::move(accessToken))));
}

// Calling an empty std::function throws, so an empty source is replaced here and the operations
// can call m_actionIds without a check.
RemoteAgentPublicSpaceRepository::RemoteAgentPublicSpaceRepository(std::shared_ptr<AgentPublicSpaceApi> api,
                                                                   ActionIdSource actionIds)
    : m_api(std::move(api)), m_actionIds(actionIds ? std::move(actionIds) : ActionIdSource(defaultActionId)) {}

QString RemoteAgentPublicSpaceRepository::defaultActionId() {
  static qint64 last = 0;
  qint64 micros = defaultClock().nowMicros();
  // The clock may stand still or step back, so the id then counts on from the last one: after
  // 1000, a reading of 1000 gives 1001 and a following reading of 998 gives 1002. The static value
  // is shared by every repository in the process.
  if (micros <= last) micros = last + 1;
  last = micros;
  return QStringLiteral("agent-public-") + QString::number(micros);
}

QCoro::Task<AgentPublicPage> RemoteAgentPublicSpaceRepository::listAgents(QString query, int page) {
  const QString trimmed = query.trimmed();
  return request(m_api,
                 m_api->listAgents(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed), page, kPageSize),
                 &AgentPublicSpaceMapper::page);
}

QCoro::Task<AgentPublicProfile> RemoteAgentPublicSpaceRepository::getProfile(QString agentId,
                                                                             std::optional<QString> conversationId) {
  // A missing conversation id and a blank one are folded together here, so both go out as nullopt.
  const QString conversation = conversationId.value_or(QString()).trimmed();
  return request(m_api,
                 m_api->getProfile(agentId.trimmed(),
                                   conversation.isEmpty() ? std::nullopt : std::optional<QString>(conversation)),
                 &AgentPublicSpaceMapper::profile);
}

QCoro::Task<AgentPublicAccessResult> RemoteAgentPublicSpaceRepository::addAgent(QString agentId) {
  // Drawn once and used for both fields, since a second call to the source would give the two
  // fields different ids.
  const QString actionId = m_actionIds();
  return request(m_api,
                 m_api->addAgent(agentId.trimmed(), {{QStringLiteral("client_action_id"), actionId},
                                                     {QStringLiteral("idempotency_key"), actionId}}),
                 &AgentPublicSpaceMapper::access);
}

QCoro::Task<AgentPublication> RemoteAgentPublicSpaceRepository::getPublication(QString agentId) {
  return request(m_api, m_api->getPublication(agentId.trimmed()), &AgentPublicSpaceMapper::publication);
}

QCoro::Task<AgentPublication> RemoteAgentPublicSpaceRepository::publish(QString agentId) {
  // A repeated publish draws a new id and so counts as a new action, not as a replay of the
  // previous one.
  return request(m_api, m_api->publish(agentId.trimmed(), idempotent(m_actionIds())),
                 &AgentPublicSpaceMapper::publication);
}

QCoro::Task<AgentPublication> RemoteAgentPublicSpaceRepository::unpublish(QString agentId) {
  return request(m_api, m_api->unpublish(agentId.trimmed(), idempotent(m_actionIds())),
                 &AgentPublicSpaceMapper::publication);
}

}  // namespace tovan
