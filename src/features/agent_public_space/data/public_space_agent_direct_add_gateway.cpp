/*
 * Forwards a direct add to the public space repository and reduces the result to two conversation
 * ids. A refusal leaves addAgent() as an exception, which the caller can hand to
 * requiresApproval() to be classified.
 */
#include "features/agent_public_space/data/public_space_agent_direct_add_gateway.h"

namespace tovan {

PublicSpaceAgentDirectAddGateway::PublicSpaceAgentDirectAddGateway(
    std::shared_ptr<AgentPublicSpaceRepository> repository)
    : m_repository(std::move(repository)) {}

QCoro::Task<AgentDirectAddAnswer> PublicSpaceAgentDirectAddGateway::addAgent(QString agentId) {
  // Keeps the repository alive while the call is suspended.
  const std::shared_ptr<AgentPublicSpaceRepository> repository = m_repository;
  const AgentPublicAccessResult result = co_await repository->addAgent(agentId);
  AgentDirectAddAnswer answer;
  answer.conversationId = result.conversationId;
  answer.actionChatConversationId = result.action.chatConversationId;
  co_return answer;
}

bool PublicSpaceAgentDirectAddGateway::requiresApproval(std::exception_ptr failure) const {
  // Rethrowing a null exception_ptr is undefined, so it is answered first.
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const AgentPublicSpaceException& error) {
    return error.code() == AgentPublicSpaceException::kAccessRequestRequired;
  } catch (...) {
    return false;
  }
}

}  // namespace tovan
