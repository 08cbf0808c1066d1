#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "features/agents/domain/relationships/agent_relationship_enrichment.h"
#include "features/agents/domain/relationships/agent_relationship_management_repository.h"
#include "features/agents/domain/relationships/agent_relationship_refresh_gate.h"
#include "features/agents/presentation/relationships/agent_relationship_management_state.h"
#include "features/agents/presentation/relationships/agent_relationship_permission_facts.h"

namespace tovan {

// The owner's view of one agent's friends and groups: each type paged 20 at a time, shown under the local
// friend identities with the permission markers of the agent's detail, refreshed silently when a realtime
// signal passes the gate, and denied as a whole on the server's code "2004".
class AgentRelationshipManagementViewModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 20;
  static inline const QString kPermissionDeniedCode = QStringLiteral("2004");

  AgentRelationshipManagementViewModel(QString agentId, QList<AgentRelationshipFriendIdentity> identities,
                                       std::shared_ptr<AgentRelationshipManagementRepository> repository,
                                       QObject* parent = nullptr);
  ~AgentRelationshipManagementViewModel() override;

  const AgentRelationshipManagementState& state() const { return m_state; }
  const QString& agentId() const { return m_agentId; }

  // Clears a denial and loads page 1 of both types visibly, side by side.
  QCoro::Task<void> load();
  // Reloads page 1 of both types silently; while one runs, later calls only ask for one more round.
  QCoro::Task<void> refresh();
  QCoro::Task<void> retry(AgentRelationshipType type);
  // The next page of the type, or of both.
  QCoro::Task<void> loadMore(std::optional<AgentRelationshipType> type = std::nullopt);
  // As loadMore, after a pending rebuild of the paging; after a failed silent refresh it reloads page 1.
  QCoro::Task<void> retryLoadMore(std::optional<AgentRelationshipType> type = std::nullopt);
  // None when a deletion of that id already runs. Failures reach the caller.
  QCoro::Task<std::optional<AgentRelationshipDeleteResult>> deleteRelationship(AgentRelationship relationship);
  void setPermissionMetadata(QList<AgentGroupPermissionMetadata> groups, QList<AgentFriendPermissionVisitor> visitors);
  void updateFriendIdentities(const QList<AgentRelationshipFriendIdentity>& identities);
  void dispose();

  bool isRefreshing() const { return m_refreshing; }

 Q_SIGNALS:
  void changed();

 private:
  struct Bucket {
    QStringList order;
    QHash<QString, AgentRelationship> raw;
    QHash<QString, AgentRelationship> enriched;
    bool loading = false;
    bool loadingMore = false;
    int page = 0;
    int totalPages = 0;
    qint64 generation = 0;
    bool rebuildNeeded = false;
    std::optional<OneShot<bool>> rebuild;
    std::optional<QString> errorMessage;
    std::optional<QString> loadMoreErrorMessage;

    void clear() {
      order.clear();
      raw.clear();
      enriched.clear();
    }
  };

  Bucket& bucket(AgentRelationshipType type) { return type == AgentRelationshipType::friend_ ? m_friends : m_groups; }
  AgentRelationship enrich(const AgentRelationship& relationship) const;
  void merge(AgentRelationshipType type, const QList<AgentRelationship>& relationships);
  void replace(AgentRelationshipType type, const QList<AgentRelationship>& relationships);
  QList<AgentRelationship> allEnriched() const;
  QCoro::Task<bool> loadFirstPage(AgentRelationshipType type, bool silent);
  QCoro::Task<bool> loadNextPage(AgentRelationshipType type);
  QCoro::Task<void> loadMoreOf(AgentRelationshipType type, bool force);
  QCoro::Task<void> loadMoreOfBoth(bool force);
  std::optional<OneShot<bool>> startPaginationRebuild(AgentRelationshipType type);
  QCoro::Task<void> runPaginationRebuild(AgentRelationshipType type, OneShot<bool> done);
  void invalidatePaginationRebuild();
  QCoro::Task<void> refreshSilently();
  void handleRefreshSignal(const AgentRelationshipRefreshSignal& signal);
  void denyPermission(const std::exception_ptr& failure);
  void publish();
  AgentRelationshipCollectionState collectionState(const Bucket& bucket) const;

  QString m_agentId;
  std::shared_ptr<AgentRelationshipManagementRepository> m_repository;
  AgentRelationshipFriendIdentityResolver m_identities;
  Bucket m_friends;
  Bucket m_groups;
  QSet<QString> m_deletingIds;
  QSet<QString> m_deletedIds;
  QList<AgentFriendPermissionVisitor> m_visitors;
  QList<AgentGroupPermissionMetadata> m_groupMetadata;
  AgentRelationshipManagementState m_state;
  AgentRelationshipRefreshGate m_refreshGate;
  std::unique_ptr<AgentRelationshipRefreshStream> m_refreshSubscription;
  bool m_permissionDenied = false;
  bool m_disposed = false;
  bool m_refreshing = false;
  bool m_refreshRequestedAgain = false;
  std::optional<QString> m_permissionDeniedMessage;
};

// The toast after a failed deletion of the relationship from the list.
namespace AgentRelationshipDeleteFeedback {
QString failureMessage(const AgentRelationship& relationship);
}

// Awaits the deletion and hands its result to onSuccess; any failure calls onFailure with the failure text.
template <typename Result>
QCoro::Task<void> runAgentRelationshipListDeletion(std::function<QCoro::Task<Result>()> action, QString failureText,
                                                   std::function<void(QString)> onFailure,
                                                   std::function<void(Result)> onSuccess) {
  std::optional<Result> result;
  try {
    QCoro::Task<Result> running = action();
    result = co_await std::move(running);
  } catch (...) {
    result.reset();
    if (onFailure) onFailure(failureText);
    co_return;
  }
  if (onSuccess) onSuccess(std::move(*result));
}

}  // namespace tovan
