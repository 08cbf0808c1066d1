#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <optional>

#include "core/errors/error.h"
#include "features/agents/data/models/agent_external_permission_models.h"

namespace tovan {

class HttpClient;

// A permission or description endpoint refused the request: its business code, the server's message (or a fixed
// one) and, for code 2028, the resume failure the answer carried.
class AgentExternalPermissionApiException : public Error {
 public:
  AgentExternalPermissionApiException(qint64 code, QString message,
                                      std::optional<AgentPermissionResumeFailure> resumeFailure = std::nullopt);

  qint64 code() const { return m_code; }
  const QString& message() const { return m_message; }
  const std::optional<AgentPermissionResumeFailure>& resumeFailure() const { return m_resumeFailure; }
  // "AgentExternalPermissionApiException(code: …, message: …)".
  QString toString() const;

 private:
  qint64 m_code;
  QString m_message;
  std::optional<AgentPermissionResumeFailure> m_resumeFailure;
};

// The REST interface of external permissions and relationship descriptions under "/api/v1". Each operation
// returns the answer's envelope whatever its code. Transport failures of the HTTP client reach the caller
// unchanged; an answer without a body or whose body is not a JSON object throws TypeError. Every id and the
// relationship type go into the path percent-encoded as one segment; an empty value, ".", ".." or a value with
// "/" throws ArgumentError before anything is sent.
class AgentExternalPermissionApi {
 public:
  virtual ~AgentExternalPermissionApi() = default;

  static std::unique_ptr<AgentExternalPermissionApi> overHttp(std::unique_ptr<HttpClient> client);

  virtual QCoro::Task<AgentExternalPermissionEnvelope> getDefaultPermission(QString agentId) = 0;
  virtual QCoro::Task<AgentExternalPermissionEnvelope> putDefaultPermission(QString agentId,
                                                                            AgentPermissionSaveRequest request) = 0;
  virtual QCoro::Task<AgentExternalPermissionEnvelope> getRelationshipPermission(QString relationshipType,
                                                                                 QString relationshipId) = 0;
  virtual QCoro::Task<AgentExternalPermissionEnvelope> putRelationshipPermission(
      QString relationshipType, QString relationshipId, AgentPermissionSaveRequest request) = 0;
  virtual QCoro::Task<AgentExternalPermissionEnvelope> deleteRelationshipOverride(QString relationshipType,
                                                                                  QString relationshipId) = 0;
  virtual QCoro::Task<AgentExternalPermissionEnvelope> getGroupConversationAgentPermission(
      QString conversationId, QString agentConnectionId) = 0;
  virtual QCoro::Task<AgentExternalPermissionEnvelope> putGroupConversationAgentPermission(
      QString conversationId, QString agentConnectionId, AgentPermissionSaveRequest request) = 0;
  virtual QCoro::Task<AgentExternalPermissionEnvelope> deleteGroupConversationAgentOverride(
      QString conversationId, QString agentConnectionId) = 0;
  virtual QCoro::Task<AgentDescriptionEnvelope> getRelationshipDescription(QString relationshipType,
                                                                           QString relationshipId) = 0;
  virtual QCoro::Task<AgentDescriptionEnvelope> getGroupConversationAgentDescription(QString conversationId,
                                                                                     QString agentConnectionId) = 0;
};

// External permissions and relationship descriptions over the REST client. Each operation trims its ids,
// returns the answer's data and throws AgentExternalPermissionApiException for a non-zero code ("权限接口返回业务错误"
// or "Agent 简介接口返回业务错误" when the server gives no message). Transport failures pass unchanged. It keeps
// no state beyond its client; every screen that needs it makes its own.
class AgentExternalPermissionRepository {
 public:
  static inline const QString kPermissionFailure = QStringLiteral("权限接口返回业务错误");
  static inline const QString kDescriptionFailure = QStringLiteral("Agent 简介接口返回业务错误");
  static inline const QString kFriendRelationship = QStringLiteral("friend");

  // For the resolved server (or the given base address) with the bearer token.
  static std::shared_ptr<AgentExternalPermissionRepository> create(QString bearerToken,
                                                                   std::optional<QString> baseUrl = std::nullopt);

  explicit AgentExternalPermissionRepository(std::unique_ptr<AgentExternalPermissionApi> api);
  ~AgentExternalPermissionRepository();

  QCoro::Task<AgentExternalPermissionDto> getDefaultPermission(QString agentId);
  QCoro::Task<AgentExternalPermissionDto> getRelationshipPermission(QString relationshipId, QString relationshipType);
  QCoro::Task<AgentExternalPermissionDto> getGroupConversationAgentPermission(QString agentConnectionId,
                                                                              QString conversationId);
  QCoro::Task<AgentExternalPermissionDto> saveDefaultPermission(QString agentId, AgentPermissionSaveRequest request);
  QCoro::Task<AgentExternalPermissionDto> saveRelationshipPermission(QString relationshipId, QString relationshipType,
                                                                     AgentPermissionSaveRequest request);
  QCoro::Task<AgentExternalPermissionDto> saveGroupConversationAgentPermission(QString agentConnectionId,
                                                                               QString conversationId,
                                                                               AgentPermissionSaveRequest request);
  // Drops the override; answers the permission now in force.
  QCoro::Task<AgentExternalPermissionDto> restoreRelationshipDefault(QString relationshipId, QString relationshipType);
  QCoro::Task<AgentExternalPermissionDto> restoreGroupConversationAgentDefault(QString agentConnectionId,
                                                                               QString conversationId);

  // Always for a friend relationship.
  QCoro::Task<AgentDescriptionDto> getRelationshipDescription(QString relationshipId);
  QCoro::Task<AgentDescriptionDto> getGroupConversationAgentDescription(QString agentConnectionId,
                                                                        QString conversationId);

 private:
  static AgentExternalPermissionDto ensureSuccess(const AgentExternalPermissionEnvelope& envelope);
  static AgentDescriptionDto ensureDescriptionSuccess(const AgentDescriptionEnvelope& envelope);

  std::unique_ptr<AgentExternalPermissionApi> m_api;
};

}  // namespace tovan
