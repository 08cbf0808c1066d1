/*
 * Filters refresh signals for one agent so that a reload follows only news. Reconnects pass
 * unconditionally, notices are matched by agent or conversation, and relationship updates must
 * have a new event id and a higher revision. Asking about an update changes the state, so the same
 * signal passes at most once in a row; syncRevisions feeds in what loaded lists already show.
 */
#include "features/agents/domain/relationships/agent_relationship_refresh_gate.h"

namespace tovan {

AgentRelationshipRefreshGate::AgentRelationshipRefreshGate(const QString& agentId,
                                                           const QList<AgentRelationship>& relationships)
    : m_agentId(agentId.trimmed()) {
  syncRevisions(relationships);
}

void AgentRelationshipRefreshGate::syncRevisions(const QList<AgentRelationship>& relationships) {
  for (const AgentRelationship& relationship : relationships) {
    // An unknown relationship counts as revision -1, so even revision 0 is recorded. A list older
    // than a known update never lowers the value.
    if (relationship.revision > knownRevision(relationship.relationshipId)) {
      m_knownRevisions.insert(relationship.relationshipId, relationship.revision);
    }
  }
}

bool AgentRelationshipRefreshGate::shouldRefresh(const AgentRelationshipRefreshSignal& signal,
                                                 const QList<AgentRelationship>& relationships) {
  switch (signal.kind) {
    case AgentRelationshipRefreshKind::reconnected: return true;
    case AgentRelationshipRefreshKind::relationshipUpdated: return acceptRelationshipUpdate(signal);
    case AgentRelationshipRefreshKind::relevantSystemNotice: {
      const QString agentId = signal.agentId.value_or(QString()).trimmed();
      // An agent id settles the matter alone; the conversation is consulted only when the notice
      // names no agent.
      if (!agentId.isEmpty()) return agentId == m_agentId;
      const QString conversationId = signal.conversationId.value_or(QString()).trimmed();
      if (conversationId.isEmpty()) return false;
      for (const AgentRelationship& relationship : relationships) {
        if (relationship.conversationId.value_or(QString()).trimmed() == conversationId) return true;
      }
      return false;
    }
  }
  return false;
}

bool AgentRelationshipRefreshGate::acceptRelationshipUpdate(const AgentRelationshipRefreshSignal& signal) {
  if (signal.agentId.value_or(QString()).trimmed() != m_agentId) return false;
  const QString eventId = signal.eventId.value_or(QString()).trimmed();
  if (eventId.isEmpty() || m_seen.contains(eventId)) return false;
  // The id is recorded before the revision is checked, so an event refused below still counts as
  // seen.
  m_seen.insert(eventId);
  m_seenOrder.push_back(eventId);
  // The set and the queue shrink together: the 201st id drops the oldest from both. A dropped id
  // could pass the seen test again, but its revision is still checked.
  while (m_seenOrder.size() > static_cast<size_t>(kSeenEventLimit)) {
    m_seen.remove(m_seenOrder.front());
    m_seenOrder.pop_front();
  }
  const QString relationshipId = signal.relationshipId.value_or(QString()).trimmed();
  if (relationshipId.isEmpty() || !signal.revision) return false;
  // With revision 5 known, 4 and 5 are refused, while 6 passes and becomes the known one.
  if (*signal.revision <= knownRevision(relationshipId)) return false;
  m_knownRevisions.insert(relationshipId, *signal.revision);
  return true;
}

}  // namespace tovan
