#pragma once

#include <QString>
#include <optional>

#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/friend.h"

namespace tovan {

enum class ChatSenderProfileKind { user, agent };

// What the profile page opened from a message's sender offers, in index order.
enum class ChatSenderProfileAction { openCurrentUserProfile, openFriendProfile, addFriend, openAgentChat, viewOnly };

// The resolved profile of a message's sender.
struct ChatSenderProfile {
  ChatSenderProfileKind kind = ChatSenderProfileKind::user;
  QString id;
  QString name;
  ChatSenderProfileAction action = ChatSenderProfileAction::viewOnly;
  // A person's account line; empty for agents.
  QString subtitle;
  QString avatarUrl;
  // An agent's source label; empty for people.
  QString source;
  std::optional<QString> ownerUserId;
  // The friend, for openFriendProfile.
  std::optional<Friend> friendContact;
  // The agent contact, for openAgentChat.
  std::optional<AgentConfig> agent;
};

}  // namespace tovan
