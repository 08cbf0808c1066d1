#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <optional>

#include "core/json/json_value.h"
#include "features/agent_public_space/data/models/agent_public_space_envelope_dto.h"

namespace tovan {

class HttpClient;

// The REST client of the six public-space endpoints. Each returns the envelope read from the JSON body, whatever
// its code. Query parameters that are none are left out. Transport failures (HttpTransportError) reach the
// caller unchanged; a body that is no envelope throws FormatException. Agent ids go into the path as given,
// percent-encoded as one segment (an empty id, "." or ".." throws ArgumentError before sending).
class AgentPublicSpaceApi {
 public:
  virtual ~AgentPublicSpaceApi() = default;

  static std::shared_ptr<AgentPublicSpaceApi> overHttp(std::unique_ptr<HttpClient> client);

  // GET "/api/v1/space/agents" with "q", "page", "limit" in this order.
  virtual QCoro::Task<AgentPublicSpaceEnvelopeDto> listAgents(std::optional<QString> query, int page, int limit) = 0;
  // GET "/api/v1/agents/{id}/public-profile" with "conversation_id".
  virtual QCoro::Task<AgentPublicSpaceEnvelopeDto> getProfile(QString agentId,
                                                              std::optional<QString> conversationId) = 0;
  // POST "/api/v1/agents/{id}/public-access".
  virtual QCoro::Task<AgentPublicSpaceEnvelopeDto> addAgent(QString agentId, JsonObject body) = 0;
  // GET, POST and DELETE "/api/v1/agents/{id}/publication".
  virtual QCoro::Task<AgentPublicSpaceEnvelopeDto> getPublication(QString agentId) = 0;
  virtual QCoro::Task<AgentPublicSpaceEnvelopeDto> publish(QString agentId, JsonObject body) = 0;
  virtual QCoro::Task<AgentPublicSpaceEnvelopeDto> unpublish(QString agentId, JsonObject body) = 0;
};

}  // namespace tovan
