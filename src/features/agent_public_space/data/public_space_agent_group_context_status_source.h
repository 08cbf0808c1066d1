#pragma once

#include <memory>

#include "features/agent_public_space/domain/agent_public_space_repository.h"
#include "features/agents/domain/agent_group_context_status_source.h"

namespace tovan {

// An agent's status in a group's context from its public profile, asked with the group as context: online when
// its online state is "online", published when its publication status is "published" (trimmed, any case).
class PublicSpaceAgentGroupContextStatusSource final : public AgentGroupContextStatusSource {
 public:
  explicit PublicSpaceAgentGroupContextStatusSource(std::shared_ptr<AgentPublicSpaceRepository> repository);

  QCoro::Task<AgentGroupContextStatus> groupContextStatus(QString agentId, QString conversationId) override;

 private:
  std::shared_ptr<AgentPublicSpaceRepository> m_repository;
};

}  // namespace tovan
