/*
 * Defines the category objects the header declares, tying each C++ name to the dotted string that
 * filter rules match.
 */
#include "core/logging/log_categories.h"

namespace tovan {

// No minimum level is given, so debug messages are on unless a rule disables them.
Q_LOGGING_CATEGORY(lcAsync, "tovan.async")
Q_LOGGING_CATEGORY(lcNet, "tovan.net")
Q_LOGGING_CATEGORY(lcStorage, "tovan.storage")
Q_LOGGING_CATEGORY(lcDevice, "tovan.device")
Q_LOGGING_CATEGORY(lcConsole, "tovan.console")
Q_LOGGING_CATEGORY(lcAuth, "tovan.auth")
Q_LOGGING_CATEGORY(lcChatStore, "tovan.chat.store")
Q_LOGGING_CATEGORY(lcAgents, "tovan.agents")
Q_LOGGING_CATEGORY(lcFriends, "tovan.friends")
Q_LOGGING_CATEGORY(lcDevDebug, "tovan.devdebug")
Q_LOGGING_CATEGORY(lcApp, "tovan.app")
Q_LOGGING_CATEGORY(lcDesktop, "tovan.desktop")

}  // namespace tovan
