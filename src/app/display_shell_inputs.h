#pragma once

#include "app/display_shell.h"

namespace tovan {

class DisplayPreferences;
class DisplayPreferencesController;

// What the shell applies of the display preferences: theme mode, font family and the text scale.
ShellDisplayInputs shellDisplayInputsFor(const DisplayPreferences& preferences);

// Applies the controller's current preferences to the shell now and after each of its changes, for as
// long as both live.
void bindDisplayPreferences(DisplayShell* shell, DisplayPreferencesController* controller);

}  // namespace tovan
