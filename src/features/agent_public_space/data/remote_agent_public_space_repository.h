#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/agent_public_space/data/agent_public_space_api.h"
#include "features/agent_public_space/domain/agent_public_space_repository.h"

namespace tovan {

// The public space over its REST client. A transport failure becomes AgentPublicSpaceException with the mapped
// ApiException's code (its code text as an integer, else its HTTP status, else -1) and message; a refusing
// envelope becomes one with the envelope's code. Agent ids are trimmed before they go into the path.
class RemoteAgentPublicSpaceRepository final : public AgentPublicSpaceRepository {
 public:
  using ActionIdSource = std::function<QString()>;

  // For the resolved server with the access token as bearer token.
  static std::shared_ptr<RemoteAgentPublicSpaceRepository> create(std::optional<QString> accessToken);

  // Without an action-id source, defaultActionId.
  explicit RemoteAgentPublicSpaceRepository(std::shared_ptr<AgentPublicSpaceApi> api, ActionIdSource actionIds = {});

  // "agent-public-" + the default clock's time in microseconds since the epoch; never the same id twice in one
  // process, even within one microsecond.
  static QString defaultActionId();

  QCoro::Task<AgentPublicPage> listAgents(QString query, int page = 1) override;
  QCoro::Task<AgentPublicProfile> getProfile(QString agentId,
                                             std::optional<QString> conversationId = std::nullopt) override;
  QCoro::Task<AgentPublicAccessResult> addAgent(QString agentId) override;
  QCoro::Task<AgentPublication> getPublication(QString agentId) override;
  QCoro::Task<AgentPublication> publish(QString agentId) override;
  QCoro::Task<AgentPublication> unpublish(QString agentId) override;

 private:
  std::shared_ptr<AgentPublicSpaceApi> m_api;
  ActionIdSource m_actionIds;
};

}  // namespace tovan
