#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <optional>

#include "features/agents/data/models/agents_envelope.h"
#include "features/agents/data/models/agents_requests.h"

namespace tovan {

class HttpClient;

// The REST interface of the agent resources under "/api/v1". Each operation sends one request and returns the
// answer's body read into its record, whatever the envelope's code; the repository checks the code. Transport
// failures of the HTTP client reach the caller unchanged. An answer without a body, or one that is not a JSON
// object, throws FormatException; a record that does not read throws TypeError. Ids go into the path
// percent-encoded as one segment each; an empty id, "." or ".." throws ArgumentError before anything is sent.
class AgentsApi {
 public:
  static constexpr int kDefaultPageLimit = 20;

  virtual ~AgentsApi() = default;

  // Over a configured client (bearer token, payload protection and logging come from its interceptors).
  static std::unique_ptr<AgentsApi> overHttp(std::unique_ptr<HttpClient> client);

  // GET "/api/v1/agents/available" with "page" and "limit".
  virtual QCoro::Task<AgentConnectionsEnvelope> listAvailableConnections(int page = 1,
                                                                         int limit = kDefaultPageLimit) = 0;
  virtual QCoro::Task<AgentConnectionEnvelope> getConnection(QString agentId) = 0;
  virtual QCoro::Task<AgentConnectionEnvelope> updateConnection(QString agentId,
                                                                UpdateAgentConnectionRequest request) = 0;
  // The answer is read bare, without an envelope.
  virtual QCoro::Task<UnbindAgentConnectionResult> unbindConnection(QString connectionId) = 0;
  virtual QCoro::Task<AgentAccessRequestEnvelope> removeOwnAccess(QString agentId) = 0;
  virtual QCoro::Task<AgentConversationEnvelope> openAgentConversation(CreatePrivateConversationRequest request) = 0;
  // GET "/api/v1/agents/sources" with "page" and "limit".
  virtual QCoro::Task<AgentSourcesEnvelope> listSources(int page = 1, int limit = kDefaultPageLimit) = 0;
  // The answer's "data" may come sealed; the client's payload protection opens it before it is read.
  virtual QCoro::Task<AgentPairingCodeEnvelope> createPairingCode(CreateAgentPairingCodeRequest request) = 0;
  virtual QCoro::Task<AgentAccessRequestEnvelope> createAccessRequest(CreateAgentAccessRequestInput input) = 0;
  // Sends the body {}.
  virtual QCoro::Task<AgentAccessRequestEnvelope> acceptAccessRequest(QString requestId) = 0;
  // Sends no body.
  virtual QCoro::Task<AgentAccessRequestEnvelope> rejectAccessRequest(QString requestId) = 0;
  // Queries "type", "q" (only when given), "page", "limit".
  virtual QCoro::Task<ManagedRelationshipPageEnvelope> listManagedRelationships(QString agentId, QString type,
                                                                                std::optional<QString> query, int page,
                                                                                int limit) = 0;
  // Queries "page", "limit", "snapshot_at" (only when given).
  virtual QCoro::Task<OwnerRelationshipMessagePageEnvelope> listManagedRelationshipMessages(
      QString agentId, QString relationshipId, int page, int limit, std::optional<QString> snapshotAt) = 0;
  virtual QCoro::Task<ManagedRelationshipDeleteEnvelope> deleteManagedRelationship(QString agentId,
                                                                                   QString relationshipId) = 0;
};

}  // namespace tovan
