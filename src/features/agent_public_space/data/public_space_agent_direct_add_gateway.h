#pragma once

#include <memory>

#include "features/agent_public_space/domain/agent_public_space_repository.h"
#include "features/agents/domain/agent_direct_add_gateway.h"

namespace tovan {

// Adds an agent directly through the public agent space; approval is required when the space refuses with its
// access-request code.
class PublicSpaceAgentDirectAddGateway final : public AgentDirectAddGateway {
 public:
  explicit PublicSpaceAgentDirectAddGateway(std::shared_ptr<AgentPublicSpaceRepository> repository);

  QCoro::Task<AgentDirectAddAnswer> addAgent(QString agentId) override;
  bool requiresApproval(std::exception_ptr failure) const override;

 private:
  std::shared_ptr<AgentPublicSpaceRepository> m_repository;
};

}  // namespace tovan
