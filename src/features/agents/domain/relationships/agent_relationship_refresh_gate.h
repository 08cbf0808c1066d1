#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <deque>

#include "features/agents/domain/relationships/agent_relationship.h"

namespace tovan {

// Decides for one agent which refresh signals are worth a reload: it remembers the last 200 event ids it acted
// on and the highest revision it knows of each relationship, so repeated or outdated updates reload nothing.
class AgentRelationshipRefreshGate {
 public:
  static constexpr int kSeenEventLimit = 200;

  AgentRelationshipRefreshGate(const QString& agentId, const QList<AgentRelationship>& relationships);

  // Raises the known revisions to those of the relationships.
  void syncRevisions(const QList<AgentRelationship>& relationships);
  // Whether the caller should reload; relationships are its current ones of both types.
  bool shouldRefresh(const AgentRelationshipRefreshSignal& signal, const QList<AgentRelationship>& relationships);

  qsizetype seenEventCount() const { return static_cast<qsizetype>(m_seenOrder.size()); }

 private:
  bool acceptRelationshipUpdate(const AgentRelationshipRefreshSignal& signal);
  qint64 knownRevision(const QString& relationshipId) const { return m_knownRevisions.value(relationshipId, -1); }

  QString m_agentId;
  QSet<QString> m_seen;
  std::deque<QString> m_seenOrder;
  QHash<QString, qint64> m_knownRevisions;
};

}  // namespace tovan
