#pragma once

#include <QLoggingCategory>

// The logging categories of the client, one per subsystem. Log with qCWarning(lcChatStore) and so on, never with
// a bare qWarning; QT_LOGGING_RULES (for instance "tovan.net.debug=false") switches a subsystem off.
namespace tovan {

Q_DECLARE_LOGGING_CATEGORY(lcAsync)      // tovan.async: background tasks that failed
Q_DECLARE_LOGGING_CATEGORY(lcNet)        // tovan.net
Q_DECLARE_LOGGING_CATEGORY(lcStorage)    // tovan.storage: the preference store
Q_DECLARE_LOGGING_CATEGORY(lcDevice)     // tovan.device
Q_DECLARE_LOGGING_CATEGORY(lcConsole)    // tovan.console: the developer console blocks
Q_DECLARE_LOGGING_CATEGORY(lcAuth)       // tovan.auth
Q_DECLARE_LOGGING_CATEGORY(lcChatStore)  // tovan.chat.store
Q_DECLARE_LOGGING_CATEGORY(lcAgents)     // tovan.agents
Q_DECLARE_LOGGING_CATEGORY(lcFriends)    // tovan.friends
Q_DECLARE_LOGGING_CATEGORY(lcDevDebug)   // tovan.devdebug: the developer settings
Q_DECLARE_LOGGING_CATEGORY(lcApp)        // tovan.app: the application root
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)    // tovan.desktop: window, tray and shutdown

}  // namespace tovan
