#pragma once

#include <QList>
#include <QString>

namespace tovan {

// The light/dark choice, stored by value name.
enum class DisplayThemeMode { system, light, dark };

QString labelOf(DisplayThemeMode mode);
QString nameOf(DisplayThemeMode mode);
// Exact (case-sensitive) name match, else system.
DisplayThemeMode displayThemeModeFromName(const QString& name);
QList<DisplayThemeMode> displayThemeModeValues();

}  // namespace tovan
