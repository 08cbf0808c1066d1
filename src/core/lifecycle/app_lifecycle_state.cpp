/*
 * Maps Qt's application state onto the client's lifecycle states; a value outside the four cases
 * reads as inactive, and detached is never returned.
 */
#include "core/lifecycle/app_lifecycle_state.h"

namespace tovan {

AppLifecycleState appLifecycleStateFromQt(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive: return AppLifecycleState::resumed;
    case Qt::ApplicationInactive: return AppLifecycleState::inactive;
    case Qt::ApplicationHidden: return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended: return AppLifecycleState::paused;
  }
  return AppLifecycleState::inactive;
}

}  // namespace tovan
