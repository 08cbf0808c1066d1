#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "features/auth/domain/user_profile.h"
#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/friend.h"

namespace tovan {

// The contacts a message mapping reads names and avatars from: the signed-in user, the friends and the agent
// contacts. Filled by whoever keeps the contacts (the home).
class ChatMessageContacts {
 public:
  virtual ~ChatMessageContacts() = default;

  virtual const UserProfile& user() const = 0;
  // Whether the trimmed id is the signed-in user's.
  virtual bool isCurrentUser(const QString& userId) const = 0;
  // The first friend with this trimmed user id.
  virtual const Friend* friendByUserId(const QString& userId) const = 0;
  // The friend's trimmed remark by user id.
  virtual const QHash<QString, QString>& friendRemarksByUserId() const = 0;
  // The user's own agents.
  virtual const QList<AgentConfig>& ownAgents() const = 0;
  // The agents of friends that the user has as contacts.
  virtual const QList<AgentConfig>& friendAgents() const = 0;
  // The first agent contact (own agents, then friends' agents) with this trimmed id.
  virtual const AgentConfig* agentById(const QString& agentId) const = 0;
  // The first agent contact whose trimmed, lower-cased name equals the trimmed, lower-cased text.
  virtual const AgentConfig* agentByDisplayName(const QString& name) const = 0;

 protected:
  ChatMessageContacts() = default;
  ChatMessageContacts(const ChatMessageContacts&) = default;
  ChatMessageContacts& operator=(const ChatMessageContacts&) = default;
};

}  // namespace tovan
