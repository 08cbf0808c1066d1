/*
 * Declares the permission editor's gateway as an interface and its implementation over the
 * repository. It covers three kinds of target: an agent's default policy, a relationship, and an
 * agent within a group conversation. All three can be read and saved, and the last two can also be
 * restored to the default. After a save fails, the caller can ask for the resume failure kept for
 * that target; this answer comes from the gateway's own memory.
 */
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/presentation/providers/agent_permission_target.h"

namespace tovan {

// The permission editor's data access.
class AgentExternalPermissionGateway {
 public:
  // Virtual so that an implementation can be destroyed through a pointer to the interface.
  virtual ~AgentExternalPermissionGateway() = default;

  // Strings are passed by value throughout, so that a coroutine implementation owns its arguments
  // and a caller's temporary may end while the task is suspended.
  virtual QCoro::Task<AgentExternalPermissionDto> getDefaultPermission(QString agentId) = 0;
  virtual QCoro::Task<AgentExternalPermissionDto> getRelationshipPermission(QString relationshipId,
                                                                            QString relationshipType) = 0;
  // The agent connection comes first and the conversation second. Both are plain strings, so the
  // compiler does not catch a swap.
  virtual QCoro::Task<AgentExternalPermissionDto> getGroupConversationAgentPermission(QString agentConnectionId,
                                                                                      QString conversationId) = 0;
  // The task yields the saved permission or throws. A caller that wants the resume failure catches
  // the exception first and then calls pendingResumeFailureFor() with the same target.
  virtual QCoro::Task<AgentExternalPermissionDto> saveDefaultPermission(QString agentId,
                                                                        AgentPermissionSaveRequest request) = 0;
  virtual QCoro::Task<AgentExternalPermissionDto> saveRelationshipPermission(QString relationshipId,
                                                                             QString relationshipType,
                                                                             AgentPermissionSaveRequest request) = 0;
  virtual QCoro::Task<AgentExternalPermissionDto> saveGroupConversationAgentPermission(
      QString agentConnectionId, QString conversationId, AgentPermissionSaveRequest request) = 0;
  // Only relationships and group agents can be restored; the default policy has no counterpart
  // here.
  virtual QCoro::Task<AgentExternalPermissionDto> restoreRelationshipDefault(QString relationshipId,
                                                                             QString relationshipType) = 0;
  virtual QCoro::Task<AgentExternalPermissionDto> restoreGroupConversationAgentDefault(QString agentConnectionId,
                                                                                       QString conversationId) = 0;
  // The resume failure remembered for the target, if any.
  virtual std::optional<AgentPermissionResumeFailure> pendingResumeFailureFor(
      const AgentPermissionTarget& target) const = 0;
};

// The gateway over the repository. A save refused with a resume failure remembers it under the target's key
// until a later save of the same target succeeds; one gateway lives as long as its permission page.
class RepositoryAgentExternalPermissionGateway final : public AgentExternalPermissionGateway {
 public:
  // The repository must not be null, as the calls use it without a check. It is shared with
  // running saves, which may outlast the gateway.
  explicit RepositoryAgentExternalPermissionGateway(std::shared_ptr<AgentExternalPermissionRepository> repository);

  // The three reads return the repository's task itself, so its result and its exceptions arrive
  // unchanged.
  QCoro::Task<AgentExternalPermissionDto> getDefaultPermission(QString agentId) override;
  QCoro::Task<AgentExternalPermissionDto> getRelationshipPermission(QString relationshipId,
                                                                    QString relationshipType) override;
  QCoro::Task<AgentExternalPermissionDto> getGroupConversationAgentPermission(QString agentConnectionId,
                                                                              QString conversationId) override;
  // The three saves return a wrapping task instead. It finishes only after the remembered failures
  // are updated, so a caller that has awaited it finds them current.
  QCoro::Task<AgentExternalPermissionDto> saveDefaultPermission(QString agentId,
                                                                AgentPermissionSaveRequest request) override;
  QCoro::Task<AgentExternalPermissionDto> saveRelationshipPermission(QString relationshipId, QString relationshipType,
                                                                     AgentPermissionSaveRequest request) override;
  QCoro::Task<AgentExternalPermissionDto> saveGroupConversationAgentPermission(
      QString agentConnectionId, QString conversationId, AgentPermissionSaveRequest request) override;
  // The two restores are forwarded like the reads and leave the remembered failures alone.
  QCoro::Task<AgentExternalPermissionDto> restoreRelationshipDefault(QString relationshipId,
                                                                     QString relationshipType) override;
  QCoro::Task<AgentExternalPermissionDto> restoreGroupConversationAgentDefault(QString agentConnectionId,
                                                                               QString conversationId) override;
  // Makes no request and does not wait. The target must have the same kind and ids as the one
  // saved, since the lookup goes by its key alone.
  std::optional<AgentPermissionResumeFailure> pendingResumeFailureFor(
      const AgentPermissionTarget& target) const override;

 private:
  // Each save copies this pointer into its coroutine, so the repository lives until the last
  // running save has ended.
  std::shared_ptr<AgentExternalPermissionRepository> m_repository;
  // Shared with running saves, so that a save finishing after the gateway went touches nothing freed.
  std::shared_ptr<QHash<QString, AgentPermissionResumeFailure>> m_resumeFailures;
};

}  // namespace tovan
