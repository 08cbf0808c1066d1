#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

#include "features/auth/domain/user_profile.h"
#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/friend.h"

namespace tovan {

// The signed-in user, the friends and the agent contacts of the home, with the lookups the conversation list
// needs. Immutable: a change of the contacts builds a new value (indexes are built once, so every lookup is a
// hash probe, never a scan). Copies share one body.
class HomeContacts {
 public:
  HomeContacts();
  HomeContacts(UserProfile user, QList<Friend> friends, QList<AgentConfig> ownAgents, QList<AgentConfig> friendAgents);

  const UserProfile& user() const;
  const QList<Friend>& friends() const;
  // The user's own agents.
  const QList<AgentConfig>& ownAgents() const;
  // The agents of friends that the user has as contacts.
  const QList<AgentConfig>& friendAgents() const;

  // The first friend with this trimmed user id.
  const Friend* friendByUserId(const QString& userId) const;
  // The first friend whose remote direct-message id is this trimmed id.
  const Friend* friendByRemoteConversationId(const QString& conversationId) const;
  // The friend's trimmed remark by user id (for every friend).
  const QHash<QString, QString>& friendRemarksByUserId() const;
  // The first agent contact (own agents, then friends' agents) with this trimmed id.
  const AgentConfig* agentById(const QString& agentId) const;
  // The first agent contact whose trimmed, lower-cased name equals the trimmed, lower-cased text; a blank text
  // matches nothing.
  const AgentConfig* agentByDisplayName(const QString& name) const;
  // The one agent contact whose trimmed contact name, name or remark equals the trimmed text; none when no
  // agent, or more than one, is called so (two agents named alike keep their own chats).
  const AgentConfig* uniqueAgentByAnyName(const QString& name) const;
  // Some agent contact is called so (contact name, name or remark).
  bool hasAgentNamed(const QString& name) const;
  // Whether both are copies of one value.
  bool sharesDataWith(const HomeContacts& other) const { return d == other.d; }
  // Whether the trimmed id is the signed-in user's.
  bool isCurrentUser(const QString& userId) const;

 private:
  struct Data;
  std::shared_ptr<const Data> d;
};

}  // namespace tovan
