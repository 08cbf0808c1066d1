#pragma once

// The forwarding records are shared with the chat screen, one layer down.
#include "features/chat/model/forward_models.h"
