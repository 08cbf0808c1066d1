/*
 * Fetches the agent's profile for the given conversation and reduces two of its state texts to
 * flags.
 */
#include "features/agent_public_space/data/public_space_agent_group_context_status_source.h"

namespace tovan {

PublicSpaceAgentGroupContextStatusSource::PublicSpaceAgentGroupContextStatusSource(
    std::shared_ptr<AgentPublicSpaceRepository> repository)
    : m_repository(std::move(repository)) {}

QCoro::Task<AgentGroupContextStatus> PublicSpaceAgentGroupContextStatusSource::groupContextStatus(
    QString agentId, QString conversationId) {
  const std::shared_ptr<AgentPublicSpaceRepository> repository = m_repository;
  // Wrapped as a present value even when the id is empty.
  const std::optional<QString> context = conversationId;
  const AgentPublicProfile profile = co_await repository->getProfile(agentId, context);
  // " Online " counts as online; an empty or unknown text makes its flag false rather than raising
  // an error.
  co_return AgentGroupContextStatus{
      .online = profile.onlineState.trimmed().toLower() == QLatin1String("online"),
      .published = profile.publicationStatus.trimmed().toLower() == QLatin1String("published"),
  };
}

}  // namespace tovan
