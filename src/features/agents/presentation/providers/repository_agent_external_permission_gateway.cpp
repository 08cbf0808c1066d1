/*
 * Forwards permission reads, saves and restores to the repository and adds a memory of resume
 * failures to the saves. Each save works out its target's key and hands the repository's task to
 * captureResumeFailure(), which updates the shared map when the task ends.
 * pendingResumeFailureFor() later reads that map by the same key.
 */
#include "features/agents/presentation/providers/repository_agent_external_permission_gateway.h"

namespace tovan {
namespace permission_gateway_detail {

using ResumeFailures = QHash<QString, AgentPermissionResumeFailure>;

// Runs the save. Success forgets the target's remembered failure; a refusal carrying a resume failure is
// remembered (replacing an older one) and passed on; any other failure passes on and changes nothing. The
// repository is held until the save ends.
QCoro::Task<AgentExternalPermissionDto> captureResumeFailure(
    std::shared_ptr<AgentExternalPermissionRepository> repository, std::shared_ptr<ResumeFailures> failures,
    QString targetKey, QCoro::Task<AgentExternalPermissionDto> save) {
  // QCoro tasks start when called, so the save is already under way here; this only waits for its
  // end.
  std::optional<AgentExternalPermissionDto> saved;
  try {
    saved = co_await std::move(save);
  } catch (const AgentExternalPermissionApiException& refusal) {
    // A refusal without a resume failure leaves an older remembered one in place. The exception is
    // rethrown in both cases, so the caller still sees the refusal.
    if (refusal.resumeFailure()) failures->insert(targetKey, *refusal.resumeFailure());
    throw;
  }
  failures->remove(targetKey);
  // Holding the parameter is its whole use: it lives in the coroutine's frame and keeps the
  // repository alive across the await.
  Q_UNUSED(repository);
  co_return std::move(*saved);
}

}  // namespace permission_gateway_detail

using permission_gateway_detail::captureResumeFailure;
using permission_gateway_detail::ResumeFailures;

// The map is created here and never null, so saves can share it from the start.
RepositoryAgentExternalPermissionGateway::RepositoryAgentExternalPermissionGateway(
    std::shared_ptr<AgentExternalPermissionRepository> repository)
    : m_repository(std::move(repository)), m_resumeFailures(std::make_shared<ResumeFailures>()) {}

// Reads go straight through and neither consult nor change the remembered failures.
QCoro::Task<AgentExternalPermissionDto> RepositoryAgentExternalPermissionGateway::getDefaultPermission(
    QString agentId) {
  return m_repository->getDefaultPermission(std::move(agentId));
}

QCoro::Task<AgentExternalPermissionDto> RepositoryAgentExternalPermissionGateway::getRelationshipPermission(
    QString relationshipId, QString relationshipType) {
  return m_repository->getRelationshipPermission(std::move(relationshipId), std::move(relationshipType));
}

QCoro::Task<AgentExternalPermissionDto> RepositoryAgentExternalPermissionGateway::getGroupConversationAgentPermission(
    QString agentConnectionId, QString conversationId) {
  return m_repository->getGroupConversationAgentPermission(std::move(agentConnectionId), std::move(conversationId));
}

QCoro::Task<AgentExternalPermissionDto> RepositoryAgentExternalPermissionGateway::saveDefaultPermission(
    QString agentId, AgentPermissionSaveRequest request) {
  // The key is taken before agentId is moved into the call, which may leave it empty. The same
  // order holds in the other saves.
  const QString key = AgentPermissionTarget::defaultPolicy(agentId).key();
  return captureResumeFailure(m_repository, m_resumeFailures, key,
                              m_repository->saveDefaultPermission(std::move(agentId), std::move(request)));
}

QCoro::Task<AgentExternalPermissionDto> RepositoryAgentExternalPermissionGateway::saveRelationshipPermission(
    QString relationshipId, QString relationshipType, AgentPermissionSaveRequest request) {
  // The target takes the type first and the id second, the reverse of this method. Both are
  // strings, so a swap would compile and file the failure under a different key.
  const QString key = AgentPermissionTarget::relationship(relationshipType, relationshipId).key();
  return captureResumeFailure(m_repository, m_resumeFailures, key,
                              m_repository->saveRelationshipPermission(
                                  std::move(relationshipId), std::move(relationshipType), std::move(request)));
}

QCoro::Task<AgentExternalPermissionDto> RepositoryAgentExternalPermissionGateway::saveGroupConversationAgentPermission(
    QString agentConnectionId, QString conversationId, AgentPermissionSaveRequest request) {
  // Here too the order turns round: the target wants the conversation before the agent connection.
  const QString key = AgentPermissionTarget::groupConversationAgent(conversationId, agentConnectionId).key();
  return captureResumeFailure(m_repository, m_resumeFailures, key,
                              m_repository->saveGroupConversationAgentPermission(
                                  std::move(agentConnectionId), std::move(conversationId), std::move(request)));
}

// Restoring does not pass through captureResumeFailure(), so a failure remembered for the target
// stays after it.
QCoro::Task<AgentExternalPermissionDto> RepositoryAgentExternalPermissionGateway::restoreRelationshipDefault(
    QString relationshipId, QString relationshipType) {
  return m_repository->restoreRelationshipDefault(std::move(relationshipId), std::move(relationshipType));
}

QCoro::Task<AgentExternalPermissionDto> RepositoryAgentExternalPermissionGateway::restoreGroupConversationAgentDefault(
    QString agentConnectionId, QString conversationId) {
  return m_repository->restoreGroupConversationAgentDefault(std::move(agentConnectionId), std::move(conversationId));
}

std::optional<AgentPermissionResumeFailure> RepositoryAgentExternalPermissionGateway::pendingResumeFailureFor(
    const AgentPermissionTarget& target) const {
  // constFind looks the key up without adding an entry for an unknown target. The caller gets a
  // copy, which later saves do not alter.
  const auto found = m_resumeFailures->constFind(target.key());
  if (found == m_resumeFailures->constEnd()) return std::nullopt;
  return *found;
}

}  // namespace tovan
