#pragma once

#include <QColor>

class QWidget;

namespace tovan {

struct AppTheme;

// The 18 colour roles of the visual system. The light palette is fixed; the dark one is derived from the
// current theme's colour scheme at each call.
struct V4ThemeColors {
  QColor pageBackground;
  QColor surface;
  QColor panel;
  QColor alternatePanel;
  QColor glass;
  QColor primaryText;
  QColor secondaryText;
  QColor tertiaryText;
  QColor hairline;
  QColor border;
  QColor accent;
  QColor accentSoft;
  QColor success;
  QColor warning;
  QColor warningSoft;
  QColor warningBorder;
  QColor danger;
  QColor shadow;

  // The roles of the current appearance (the context is where a per-view theme would be looked up).
  static V4ThemeColors of(const QWidget* context = nullptr);
  // The light palette for a light theme (whatever its colours), the dark derivation for a dark one.
  static V4ThemeColors forTheme(const AppTheme& theme);
  static const V4ThemeColors& light();

  bool operator==(const V4ThemeColors& other) const = default;
};

}  // namespace tovan
