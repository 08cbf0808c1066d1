#pragma once

#include <Qt>

namespace tovan {

// The application's lifecycle as the client's observers see it.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// Qt's application state in lifecycle terms: active → resumed, inactive → inactive, hidden → hidden,
// suspended → paused. The application's aboutToQuit is `detached`.
AppLifecycleState appLifecycleStateFromQt(Qt::ApplicationState state);

}  // namespace tovan
