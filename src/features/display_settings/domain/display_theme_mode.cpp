/*
 * Converts theme modes to display labels and stored names. The reverse lookup runs nameOf over
 * displayThemeModeValues, so both directions share one set of names.
 */
#include "features/display_settings/domain/display_theme_mode.h"

namespace tovan {

QString labelOf(DisplayThemeMode mode) {
  switch (mode) {
    case DisplayThemeMode::light: return QStringLiteral("浅色");
    case DisplayThemeMode::dark: return QStringLiteral("深色");
    case DisplayThemeMode::system: break;
  }
  return QStringLiteral("跟随系统");
}

QString nameOf(DisplayThemeMode mode) {
  switch (mode) {
    case DisplayThemeMode::light: return QStringLiteral("light");
    case DisplayThemeMode::dark: return QStringLiteral("dark");
    case DisplayThemeMode::system: break;
  }
  return QStringLiteral("system");
}

DisplayThemeMode displayThemeModeFromName(const QString& name) {
  for (const auto mode : displayThemeModeValues()) {
    if (nameOf(mode) == name) return mode;
  }
  return DisplayThemeMode::system;
}

// The theme rows of the settings page take their icons and subtitles by index in this order, and a
// mode left out here cannot be found by name.
QList<DisplayThemeMode> displayThemeModeValues() {
  return {DisplayThemeMode::system, DisplayThemeMode::light, DisplayThemeMode::dark};
}

}  // namespace tovan
