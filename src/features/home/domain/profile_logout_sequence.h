#pragma once

#include <qcoro/qcorotask.h>
#include <functional>

namespace tovan {

// The steps of signing out from the settings page, in the order they must run.
struct ProfileLogoutSteps {
  // Writes the pending drafts and keeps the account's chat cache as a read-only copy (this stops the store).
  std::function<QCoro::Task<void>()> retainChatCache;
  // The root's logout: tells the server, clears the stored login and shows the sign-in screen.
  std::function<QCoro::Task<void>()> logout;
  // Ends the session on this device only (drops the home and shows the sign-in screen).
  std::function<QCoro::Task<void>()> endSessionLocally;
};

// Retains the chat cache, then logs out. A failure of the retention is passed on and nothing else runs. Once
// the retention ran, the store is stopped, so a failing logout still ends the session locally: an ApiException
// is then passed on (the page shows its message), any other failure is logged.
QCoro::Task<void> runProfileLogout(ProfileLogoutSteps steps);

}  // namespace tovan
