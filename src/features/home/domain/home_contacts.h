#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

#include "features/auth/domain/user_profile.h"
#include "features/chat/domain/timeline/chat_message_contacts.h"
#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/friend.h"

namespace tovan {

// The signed-in user, the friends and the agent contacts of the home, with the lookups the conversation list
// needs. Immutable: a change of the contacts builds a new value (indexes are built once, so every lookup is a
// hash probe, never a scan). Copies share one body.
class HomeContacts : public ChatMessageContacts {
 public:
  HomeContacts();
  HomeContacts(UserProfile user, QList<Friend> friends, QList<AgentConfig> ownAgents, QList<AgentConfig> friendAgents);
  // A value of new lists that shares this value's lookups where their keys (ids, conversations, names and
  // remarks, position by position) did not change, instead of building them again.
  HomeContacts updated(UserProfile user, QList<Friend> friends, QList<AgentConfig> ownAgents,
                       QList<AgentConfig> friendAgents) const;

  const UserProfile& user() const override;
  const QList<Friend>& friends() const;
  // The user's own agents.
  const QList<AgentConfig>& ownAgents() const override;
  // The agents of friends that the user has as contacts.
  const QList<AgentConfig>& friendAgents() const override;

  // The first friend with this trimmed user id.
  const Friend* friendByUserId(const QString& userId) const override;
  // The first friend whose remote direct-message id is this trimmed id.
  const Friend* friendByRemoteConversationId(const QString& conversationId) const;
  // The friend's trimmed remark by user id (for every friend).
  const QHash<QString, QString>& friendRemarksByUserId() const override;
  // Every friend has an id of its own and at most one conversation id of its own, both non-blank and trimmed:
  // the friend of an exact id or conversation id is then the one the lookups above answer.
  bool friendKeysAreDistinct() const;
  // The first agent contact (own agents, then friends' agents) with this trimmed id.
  const AgentConfig* agentById(const QString& agentId) const override;
  // The first agent contact whose trimmed, lower-cased name equals the trimmed, lower-cased text; a blank text
  // matches nothing.
  const AgentConfig* agentByDisplayName(const QString& name) const override;
  // The one agent contact whose trimmed contact name, name or remark equals the trimmed text; none when no
  // agent, or more than one, is called so (two agents named alike keep their own chats).
  const AgentConfig* uniqueAgentByAnyName(const QString& name) const;
  // Some agent contact is called so (contact name, name or remark).
  bool hasAgentNamed(const QString& name) const;
  // Whether both are copies of one value.
  bool sharesDataWith(const HomeContacts& other) const { return d == other.d; }
  // Whether the trimmed id is the signed-in user's.
  bool isCurrentUser(const QString& userId) const override;

 private:
  struct Data;
  explicit HomeContacts(std::shared_ptr<const Data> data) : d(std::move(data)) {}
  std::shared_ptr<const Data> d;
};

}  // namespace tovan
