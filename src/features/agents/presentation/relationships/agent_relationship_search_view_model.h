/*
 * Declares the search view model and the state snapshot it offers to the page. Callers use search,
 * loadMore and retry, then read state() whenever changed is emitted. Behind that, two buckets hold
 * the progress of friends and groups separately, and the snapshot is derived from them.
 */
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

#include "features/agents/domain/relationships/agent_relationship_enrichment.h"
#include "features/agents/domain/relationships/agent_relationship_management_repository.h"

namespace tovan {

// Replaced as a whole on each update, so a reference into it should not be kept across changed.
// isLoading and errorMessage occur only without results, isLoadingMore and loadMoreErrorMessage
// only with them.
struct AgentRelationshipSearchState {
  QString query;
  QList<AgentRelationship> results;
  bool isLoading = false;
  bool isLoadingMore = false;
  bool hasMore = false;
  std::optional<QString> errorMessage;
  std::optional<QString> loadMoreErrorMessage;
};

// Searches one agent's friends and groups by text: 250 ms after the last change, both types with the same
// query, merged without duplicates (friends first), each paged on its own; a newer query drops older answers.
class AgentRelationshipSearchViewModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 20;
  static constexpr int kDebounceMs = 250;

  AgentRelationshipSearchViewModel(QString agentId, QList<AgentRelationshipFriendIdentity> identities,
                                   std::shared_ptr<AgentRelationshipManagementRepository> repository,
                                   QObject* parent = nullptr);

  const AgentRelationshipSearchState& state() const { return m_state; }
  void search(const QString& text);
  QCoro::Task<void> loadMore();
  QCoro::Task<void> retry();
  void updateFriendIdentities(const QList<AgentRelationshipFriendIdentity>& identities);
  void dispose();
  // The pending debounce (tests fire it).
  QTimer& debounce() { return m_debounce; }

 Q_SIGNALS:
  void changed();

 private:
  // Progress of one type. order keeps the sequence of ids, which a QHash does not; each id in it
  // has an entry in both raw and resolved.
  struct Bucket {
    QStringList order;
    QHash<QString, AgentRelationship> raw;
    QHash<QString, AgentRelationship> resolved;
    // Last page merged, 0 before the first answer. More pages exist while it is below totalPages.
    int page = 0;
    int totalPages = 0;
    bool loading = false;
    bool loadingMore = false;
    bool firstPageFailed = false;
    bool nextPageFailed = false;
    void reset() { *this = Bucket(); }
  };
  Bucket& bucket(AgentRelationshipType type) { return type == AgentRelationshipType::friend_ ? m_friends : m_groups; }
  // Checked after each await; an answer counts only if no newer search, retry or dispose came in
  // between.
  bool isCurrent(const QString& query, qint64 generation) const {
    return !m_disposed && generation == m_generation && query == m_state.query;
  }
  void merge(Bucket& target, const QList<AgentRelationship>& relationships);
  QCoro::Task<void> loadInitial(QString query, qint64 generation);
  QCoro::Task<void> loadFirstPage(QString query, qint64 generation, AgentRelationshipType type);
  QCoro::Task<void> loadNextPage(QString query, qint64 generation, AgentRelationshipType type);
  void publish();

  QString m_agentId;
  std::shared_ptr<AgentRelationshipManagementRepository> m_repository;
  AgentRelationshipFriendIdentityResolver m_identities;
  Bucket m_friends;
  Bucket m_groups;
  AgentRelationshipSearchState m_state;
  QTimer m_debounce;
  qint64 m_generation = 0;
  bool m_disposed = false;
};

}  // namespace tovan
