#pragma once

#include <functional>

class QWidget;

namespace tovan {

class HomeScreenState;

// The profile edit page for the home's current user. Its save sends the profile through the home (with the
// user's current signature) and has the root store it. onBack empty: the page pops itself.
QWidget* buildHomeProfileEditPage(HomeScreenState* state, std::function<void()> onBack);

}  // namespace tovan
