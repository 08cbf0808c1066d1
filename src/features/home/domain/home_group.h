#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "features/chat/model/chat_conversation_member.h"
#include "features/chat/model/group_chat.h"

namespace tovan {

// A group conversation as the home keeps it: the shared GroupChat fields and the member records the names and
// avatars of the group are drawn from. Every field but id is replaced from each snapshot.
struct HomeGroup {
  // The remote conversation id.
  QString id;
  QString title;
  QStringList memberIds;
  QString ownerId;
  QList<ChatConversationMember> members;
  // The summary's member avatars (the avatar snapshot).
  QStringList avatarUrls;
  bool isOwner = false;

  GroupChat toGroupChat() const { return GroupChat{id, title, memberIds, ownerId, members, avatarUrls, isOwner}; }
};

}  // namespace tovan
