/*
 * Translates the display preferences into the shell's own input type and hands them over, once at
 * binding and again on each change signal.
 */
#include "app/display_shell_inputs.h"

#include "features/display_settings/domain/display_preferences_controller.h"

namespace tovan {
namespace {

ShellThemeMode shellThemeMode(DisplayThemeMode mode) {
  switch (mode) {
    case DisplayThemeMode::light: return ShellThemeMode::light;
    case DisplayThemeMode::dark: return ShellThemeMode::dark;
    case DisplayThemeMode::system: break;
  }
  return ShellThemeMode::system;
}

}  // namespace

ShellDisplayInputs shellDisplayInputsFor(const DisplayPreferences& preferences) {
  ShellDisplayInputs inputs;
  inputs.fontFamily = preferences.fontFamily();
  inputs.themeMode = shellThemeMode(preferences.themeMode());
  // Captures a copy of the preferences, so the function still works after the caller's reference
  // is gone.
  inputs.effectiveTextScale = [preferences](double base) { return preferences.effectiveTextScale(base); };
  return inputs;
}

void bindDisplayPreferences(DisplayShell* shell, DisplayPreferencesController* controller) {
  shell->setDisplayInputs(shellDisplayInputsFor(controller->preferences()));
  // With the shell as context object, destroying either side ends the connection, and with it the
  // use of the two raw pointers.
  QObject::connect(controller, &DisplayPreferencesController::changed, shell,
                   [shell, controller] { shell->setDisplayInputs(shellDisplayInputsFor(controller->preferences())); });
}

}  // namespace tovan
