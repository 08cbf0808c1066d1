// Realtime events that change what the home shows of its contacts: agent presence, and system notices that
// leave a conversation read-only (a removed friend, a removed agent access, a lost group).
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "features/chat/model/events/presence_updated_event_data.h"
#include "features/chat/model/events/system_notice_event_data.h"
#include "features/profile/presentation/providers/profile_group_metrics_view_model.h"

namespace tovan {
namespace {

QString trimmedLower(const QString& text) { return text.trimmed().toLower(); }
QString trimmedOf(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

// Stands in when a removed-friend notice brings no reason of its own. The other three codes are
// written as they are, whatever reason the notice carries.
const QString kRealtimeFriendshipRequired = QStringLiteral("FRIENDSHIP_REQUIRED");
const QString kAgentUnavailable = QStringLiteral("AGENT_UNAVAILABLE");
const QString kGroupDisbanded = QStringLiteral("GROUP_DISBANDED");
const QString kGroupMemberRequired = QStringLiteral("GROUP_MEMBER_REQUIRED");

// A presence of an agent, "online" or "offline"; anything else is not used.
struct AgentPresence {
  QString agentId;
  QString presence;
};

// Case and outer spaces are ignored for the subject type and the presence, so " Online " comes out
// as "online" and can be compared directly with stored values. The id is only trimmed, so its case
// still counts.
std::optional<AgentPresence> usablePresence(const PresenceUpdatedEventData& payload) {
  if (trimmedLower(payload.subjectType) != QLatin1String("agent")) return std::nullopt;
  const QString id = payload.subjectId.trimmed();
  const QString presence = trimmedLower(payload.presence);
  if (id.isEmpty() || (presence != QLatin1String("online") && presence != QLatin1String("offline"))) {
    return std::nullopt;
  }
  return AgentPresence{id, presence};
}

// Marks the row read-only; true when it was available before.
bool markUnavailable(ConversationListProjection& projection, Conversation& row, const QString& reason) {
  // Available takes both the flag and a blank reason. A row flagged available but carrying a
  // reason is rewritten below, yet reported as not having been available.
  const bool wasAvailable = row.isAvailable && trimmedOf(row.unavailableReason).isEmpty();
  // A repeated notice with the same reason stops here and invalidates nothing. A different reason
  // on an unavailable row is still written, and the result is then false.
  if (!row.isAvailable && row.unavailableReason == reason) return false;
  row.isAvailable = false;
  row.unavailableReason = reason;
  projection.invalidateRow(row.id);
  return wasAvailable;
}

}  // namespace

// Agents live in three places: the user's own list, the friends' agents, and the agents nested in
// each friend. Ids are compared exactly, so the caller passes a trimmed one.
bool HomeServerState::isKnownAgent(const QString& agentId) const {
  for (const AgentConfig& agent : m_agents) {
    if (agent.id == agentId) return true;
  }
  for (const AgentConfig& agent : m_friendAgents) {
    if (agent.id == agentId) return true;
  }
  for (const Friend& friendContact : m_friends) {
    for (const FriendAgent& agent : friendContact.agents) {
      if (agent.id == agentId) return true;
    }
  }
  return false;
}

// Records only that a realtime presence arrived for this agent, not which one, and does so even
// when the value equals the stored one. Agents that no list holds are passed over.
void HomeServerState::recordAgentPresenceUpdated(const PresenceUpdatedEventData& payload) {
  const std::optional<AgentPresence> presence = usablePresence(payload);
  if (presence && isKnownAgent(presence->agentId)) m_presence.recordRealtimePresence(presence->agentId);
}

// The read-only twin of handleAgentPresenceUpdated: it runs the same comparison over the same
// lists, so true means that applying the payload now would change at least one entry. Keep the two
// in step.
bool HomeServerState::hasAgentPresenceChange(const PresenceUpdatedEventData& payload) const {
  const std::optional<AgentPresence> presence = usablePresence(payload);
  if (!presence) return false;
  // An agent with no presence yet differs from both values, so its first "offline" counts as a
  // change too.
  const auto differs = [&](const std::optional<QString>& current) { return current != presence->presence; };
  for (const QList<AgentConfig>* list : {&m_agents, &m_friendAgents}) {
    for (const AgentConfig& agent : *list) {
      if (agent.id == presence->agentId && differs(agent.presence)) return true;
    }
  }
  for (const Friend& friendContact : m_friends) {
    for (const FriendAgent& agent : friendContact.agents) {
      if (agent.id == presence->agentId && differs(agent.presence)) return true;
    }
  }
  return false;
}

// The same agent can appear in more than one list, so the loops go on after a match and bring
// every copy to the same presence.
bool HomeServerState::handleAgentPresenceUpdated(const PresenceUpdatedEventData& payload) {
  const std::optional<AgentPresence> presence = usablePresence(payload);
  if (!presence) return false;
  bool changed = false;
  for (QList<AgentConfig>* list : {&m_agents, &m_friendAgents}) {
    for (AgentConfig& agent : *list) {
      if (agent.id != presence->agentId || agent.presence == presence->presence) continue;
      agent.presence = presence->presence;
      changed = true;
    }
  }
  for (Friend& friendContact : m_friends) {
    for (FriendAgent& agent : friendContact.agents) {
      if (agent.id != presence->agentId || agent.presence == presence->presence) continue;
      agent.presence = presence->presence;
      changed = true;
    }
  }
  if (changed) {
    // Raised once per event however many copies changed, and not at all for a repeated presence,
    // which also spares the contacts a push.
    ++m_agentStateRevision;
    pushContacts();
  }
  return changed;
}

bool HomeServerState::applyFriendRemovedConversationNotice(const SystemNoticeEventData& notice) {
  const QString id = trimmedOf(notice.conversationId);
  if (id.isEmpty()) return false;
  QString reason = trimmedOf(notice.unavailableReason);
  if (reason.isEmpty()) reason = kRealtimeFriendshipRequired;
  ConversationListProjection& projection = m_home->projection();
  bool wasAvailable = false;
  refresh([&] {
    // Recorded even when no row matches, so the projection knows of the removal without a row to
    // mark.
    projection.addRemovedContactConversationId(id);
    for (const std::shared_ptr<Conversation>& row : projection.conversations()) {
      if (row->kind != ConversationKind::friend_ || trimmedOf(row->remoteConversationId) != id) continue;
      // The call stands left of the "||" on purpose: the other way round, one row that had been
      // available would stop later matching rows from being marked.
      wasAvailable = markUnavailable(projection, *row, reason) || wasAvailable;
    }
  });
  return wasAvailable;
}

void HomeServerState::applyAgentAccessRemovedConversationNotice(const SystemNoticeEventData& notice) {
  const QString agentId = trimmedOf(notice.agentConnectionId);
  if (agentId.isEmpty()) return;
  // An owner keeps the agent.
  const QString me = currentUserId().trimmed();
  // With the same id as owner and visitor the notice still applies, and so it does when the
  // current user is unknown.
  if (!me.isEmpty() && me == trimmedOf(notice.ownerUserId) && me != trimmedOf(notice.visitorUserId)) return;
  // The agent's names tie a row without a peer only when no other known agent goes by that name.
  QSet<QString> names;
  // For an agent that agentById doesn't find, the set stays empty and rows are tied by peer id
  // alone.
  if (const AgentConfig* agent = agentById(agentId)) {
    for (const QString& name : {agent->contactName().trimmed(), agent->name.trimmed(), agent->remark.trimmed()}) {
      if (!name.isEmpty()) names.insert(name);
    }
  }
  // Takes out each name shared with another agent. If two agents are called "Helper", a row titled
  // "Helper" without a peer could belong to either, so it is left alone. Blank names were not
  // inserted, so removing one does nothing.
  for (const QList<AgentConfig>* list : {&m_agents, &m_friendAgents}) {
    for (const AgentConfig& other : *list) {
      if (other.id == agentId) continue;
      for (const QString& name : {other.contactName().trimmed(), other.name.trimmed(), other.remark.trimmed()}) {
        names.remove(name);
      }
    }
  }
  ConversationListProjection& projection = m_home->projection();
  refresh([&] {
    projection.addRemovedAgentId(agentId);
    for (const std::shared_ptr<Conversation>& row : projection.conversations()) {
      if (row->kind != ConversationKind::agentPrivate) continue;
      const QString peer = trimmedOf(row->peerId);
      const bool tied = peer == agentId || (peer.isEmpty() && names.contains(row->title.trimmed()));
      if (!tied) continue;
      // Gives a row found by its title the agent's id, so the next lookup can match it by peer
      // instead of by name.
      row->peerId = agentId;
      markUnavailable(projection, *row, kAgentUnavailable);
    }
  });
}

void HomeServerState::applyGroupUnavailableConversationNotice(const SystemNoticeEventData& notice) {
  const QString id = trimmedOf(notice.conversationId);
  if (id.isEmpty()) return;
  const QString type = notice.type.trimmed();
  QString reason;
  if (type == QLatin1String("group_disbanded")) {
    reason = kGroupDisbanded;
  } else if (type == QLatin1String("group_member_removed")) {
    const QString memberType = trimmedLower(notice.memberType.value_or(QString()));
    const QString me = currentUserId().trimmed();
    QString removed = trimmedOf(notice.removedUserId);
    if (removed.isEmpty()) removed = trimmedOf(notice.memberUserId);
    // A missing member type counts as a user. An agent taken out of the group has another type, so
    // the conversation stays open for the user.
    const bool isUser = memberType.isEmpty() || memberType == QLatin1String("user");
    // Either the notice says it is about this user, or the ids agree. Both must be non-empty,
    // since two blank ids would otherwise count as a match.
    const bool self = isUser && (notice.isSelf || (!removed.isEmpty() && !me.isEmpty() && removed == me));
    if (!self) return;
    reason = kGroupMemberRequired;
  } else {
    return;
  }
  // Comes after all the early returns, so another member's removal doesn't touch the metrics. It
  // runs even when the group has no conversation row.
  if (ProfileGroupMetricsViewModel* metrics = m_home->profileGroupMetricsViewModel()) metrics->markGroupUnavailable(id);
  ConversationListProjection& projection = m_home->projection();
  refresh([&] {
    for (const std::shared_ptr<Conversation>& row : projection.conversations()) {
      if (row->kind != ConversationKind::group || trimmedOf(row->remoteConversationId) != id) continue;
      markUnavailable(projection, *row, reason);
    }
  });
}

}  // namespace tovan
