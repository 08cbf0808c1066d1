#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "features/agents/domain/relationships/agent_relationship.h"

namespace tovan {

// One listener's stream of refresh signals: each value arrives on a later event-loop turn, in the order the
// sources produced them. Deleting the stream cancels its subscriptions.
class AgentRelationshipRefreshStream : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 Q_SIGNALS:
  void signalReceived(const tovan::AgentRelationshipRefreshSignal& signal);
  // An error of a source stream, passed on.
  void errorReceived(const QString& message);
};

// The one access path to an agent's relationship lists, histories and deletion, and to the signals that say
// the lists may have changed.
class AgentRelationshipManagementRepository {
 public:
  static constexpr int kDefaultMessageLimit = 20;

  virtual ~AgentRelationshipManagementRepository() = default;

  virtual QCoro::Task<AgentRelationshipPage> listRelationships(QString agentId, int limit, int page,
                                                               AgentRelationshipType type,
                                                               std::optional<QString> query = std::nullopt) = 0;
  virtual QCoro::Task<AgentRelationshipMessagePage> listMessages(QString agentId, int page, QString relationshipId,
                                                                 int limit = kDefaultMessageLimit,
                                                                 std::optional<QString> snapshotAt = std::nullopt) = 0;
  virtual QCoro::Task<AgentRelationshipDeleteResult> deleteRelationship(QString agentId, QString relationshipId) = 0;
  // A new stream for each caller, which owns it.
  virtual std::unique_ptr<AgentRelationshipRefreshStream> refreshSignals() = 0;
};

}  // namespace tovan
