#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "core/json/json_value.h"
#include "core/network/api_exception.h"
#include "features/agents/data/agent_sources_local_store.h"
#include "features/agents/data/agents_api.h"
#include "features/agents/domain/agent_friend_request_gateway.h"

namespace tovan {

// The agent resources of the signed-in user over the REST client. Each operation trims the ids and texts it is
// given, returns the data of the answer, and throws ApiException for a refusing envelope (the server's message,
// or "请求失败，请稍后重试。" without one; the code in decimal text, "-1" when it is missing) and for a transport
// failure (mapped, which also reports an ended session). Decoding failures (FormatException, TypeError) reach
// the caller unchanged. The two listings follow the server's pages to the last. Besides the sources cache the
// repository keeps no state; it must outlive the operations it runs.
class AgentsRepository : public AgentFriendRequestGateway {
 public:
  static inline const QString kNoSourcesMessage = QStringLiteral("当前暂无可接入的智能体来源。");
  // Pages are asked for with this size; a listing stops after this many pages at the latest.
  static constexpr int kPageLimit = AgentsApi::kDefaultPageLimit;
  static constexpr int kMaxPages = 500;

  // For the resolved server with the bearer token, and the process-wide sources cache.
  static QCoro::Task<std::shared_ptr<AgentsRepository>> create(QString bearerToken);

  AgentsRepository(std::unique_ptr<AgentsApi> api, std::shared_ptr<AgentSourcesLocalStore> sourcesStore);
  ~AgentsRepository() override;

  // Every connection of every page, each id once.
  QCoro::Task<QList<AgentConnection>> listAvailableConnections();
  QCoro::Task<AgentConnectionManagementDetail> getConnection(QString agentId);
  // Sends the present values as given; answers the updated connection.
  QCoro::Task<AgentConnection> updateConnection(QString agentId, UpdateAgentConnectionRequest changes);
  // The answer as read, whatever it holds; its message is for the caller to show.
  QCoro::Task<UnbindAgentConnectionResult> unbindConnection(QString connectionId);
  QCoro::Task<AgentAccessRequest> removeOwnAccess(QString agentId);
  QCoro::Task<AgentConversation> openAgentConversation(QString agentId);

  // The server's sources (every page), cleaned and cached. When the server fails, refuses or lists none, the
  // cached list with fromCache set; without a usable cache the ApiException that caused the fallback
  // ("当前暂无可接入的智能体来源。" for an empty list). A failed cache write fails the listing.
  QCoro::Task<AgentSourcesResult> listSources();

  QCoro::Task<AgentPairingCode> createPairingCode(QString providerType, QString remark);
  QCoro::Task<AgentAccessRequest> createAccessRequest(QString agentId, QString note);
  QCoro::Task<void> requestAgentFriend(QString agentId, QString note) override;
  QCoro::Task<AgentAccessRequest> acceptAccessRequest(QString requestId);
  QCoro::Task<AgentAccessRequest> rejectAccessRequest(QString requestId);

  // The relationship-management answers' data objects, for the relationship management to read. A blank query
  // or snapshot time is not sent.
  QCoro::Task<JsonObject> listManagedRelationships(QString agentId, int limit, int page, std::optional<QString> query,
                                                   QString type);
  QCoro::Task<JsonObject> listManagedRelationshipMessages(QString agentId, int limit, int page, QString relationshipId,
                                                          std::optional<QString> snapshotAt);
  QCoro::Task<JsonObject> deleteManagedRelationship(QString agentId, QString relationshipId);

  // The items whose trimmed source is not blank and not seen before in the list (exact comparison), unchanged.
  static QList<AgentSourceStatus> sanitizeSources(const QList<AgentSourceStatus>& sources);

 private:
  static void ensureSuccess(qint64 code, const std::optional<QString>& message);
  // Every page of the server's list, cleaned; throws ApiException for a failure, a refusal or an empty list.
  // Static: a listing keeps its own references, so it never touches the repository after an await.
  static QCoro::Task<QList<AgentSourceStatus>> fetchSources(std::shared_ptr<AgentsApi> api);
  static QCoro::Task<AgentSourcesResult> fallbackToCache(std::shared_ptr<AgentSourcesLocalStore> store,
                                                         ApiException failure);

  std::shared_ptr<AgentsApi> m_api;
  std::shared_ptr<AgentSourcesLocalStore> m_sourcesStore;
};

}  // namespace tovan
