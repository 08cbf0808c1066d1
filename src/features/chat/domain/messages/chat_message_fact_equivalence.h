#pragma once

#include "features/chat/model/dm_message.h"

namespace tovan {

// Whether two versions of a message carry the same facts: their JSON forms are deeply equal, numbers by value
// (3 equals 3.0), maps whatever their key order, lists element by element in order.
bool haveEquivalentChatMessageFacts(const DmMessage& a, const DmMessage& b);

}  // namespace tovan
