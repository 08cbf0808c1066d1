#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/auth/domain/user_profile.h"
#include "features/chat/model/chat_conversation_member.h"
#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/chat_sender_profile.h"
#include "shared/utils/models/friend.h"

namespace tovan {

// Turns what the client knows about a message's sender into the profile its avatar opens. Stateless.
class ChatSenderProfileResolver {
 public:
  struct Input {
    QList<AgentConfig> ownAgents;
    QList<AgentConfig> friendAgents;
    QList<Friend> friends;
    UserProfile currentUser;
    // The group's members; empty outside group conversations.
    QList<ChatConversationMember> groupMembers;
    std::optional<JsonObject> metadata;
    QString senderType;
    std::optional<QString> senderUserId;
    QString fallbackDisplayName;
    QString fallbackAvatarUrl;
  };

  // None when the sender cannot be resolved (an unknown sender type, or a user without any id).
  // An agent counts as one of the user's agent contacts only by its agent id: a display name alone never makes
  // a group's agent the user's own (it would lend it the contact's avatar, online state and private chat).
  static std::optional<ChatSenderProfile> resolve(const Input& input);
};

}  // namespace tovan
