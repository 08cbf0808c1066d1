#pragma once

#include <QString>

#include "core/identity/uuid_v4.h"

namespace tovan {

// The client id of a message the client creates.
inline QString newClientMessageId() { return newUuidV4(); }

}  // namespace tovan
