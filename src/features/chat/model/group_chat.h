#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "features/chat/model/chat_conversation_member.h"

namespace tovan {

// A group conversation as the home keeps it. Every field but id may be merged in place.
struct GroupChat {
  // The remote conversation id.
  QString id;
  QString title;
  QStringList memberIds;
  // Id of the first member marked owner, else the signed-in user's id.
  QString ownerId;
  // The members as the chat store lists them.
  QList<ChatConversationMember> members;
  // The group's member avatar addresses.
  QStringList avatarUrls;
  bool isOwner = false;
};

}  // namespace tovan
