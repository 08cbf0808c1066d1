#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

#include "features/agents/domain/relationships/agent_relationship_management_repository.h"

namespace tovan {

struct AgentRelationshipHistoryState {
  QList<AgentRelationshipMessage> messages;  // oldest first
  bool isLoading = false;
  bool isLoadingOlder = false;
  bool hasMore = false;
  bool isDeleting = false;
  std::optional<QString> errorMessage;
  std::optional<QString> loadOlderErrorMessage;
  bool isRelationshipUnavailable = false;
};

// The read-only history of one relationship: the newest page first, then older pages against the snapshot time
// of the first answer, ordered by creation time; it also runs the deletion of the relationship.
class AgentRelationshipHistoryViewModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 20;

  AgentRelationshipHistoryViewModel(QString agentId, AgentRelationship relationship,
                                    std::shared_ptr<AgentRelationshipManagementRepository> repository,
                                    QObject* parent = nullptr);

  const AgentRelationshipHistoryState& state() const { return m_state; }
  const AgentRelationship& relationship() const { return m_relationship; }

  QCoro::Task<void> load();
  QCoro::Task<void> retry() { return load(); }
  QCoro::Task<void> loadOlder();
  // None when a deletion already runs; failures reach the caller.
  QCoro::Task<std::optional<AgentRelationshipDeleteResult>> deleteRelationship();
  void updateRelationship(const AgentRelationship& relationship);
  void dispose();

  // Whether a failure says the history no longer exists (HTTP 404 or code "1004").
  static bool isUnavailable(const std::exception_ptr& failure);

 Q_SIGNALS:
  void changed();

 private:
  void merge(const QList<AgentRelationshipMessage>& messages);
  QList<AgentRelationshipMessage> sortedMessages() const;
  void setState(AgentRelationshipHistoryState state);

  QString m_agentId;
  AgentRelationship m_relationship;
  std::shared_ptr<AgentRelationshipManagementRepository> m_repository;
  QStringList m_order;
  QHash<QString, AgentRelationshipMessage> m_messages;
  AgentRelationshipHistoryState m_state;
  int m_page = 0;
  int m_totalPages = 0;
  qint64 m_generation = 0;
  std::optional<QString> m_snapshotAt;
  bool m_disposed = false;
};

}  // namespace tovan
