#pragma once

#include "features/chat/model/group_chat.h"

namespace tovan {

// A group conversation as the home keeps it: the shared GroupChat fields, among them the member records the names
// and avatars of the group are drawn from, and the summary's member avatars (the avatar snapshot). Every field but
// id is replaced from each snapshot.
struct HomeGroup : GroupChat {
  GroupChat toGroupChat() const { return *this; }
};

}  // namespace tovan
