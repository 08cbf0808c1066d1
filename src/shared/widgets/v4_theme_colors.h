#pragma once

#include <QColor>

class QWidget;

namespace tovan {

struct AppTheme;

// The colour roles of the visual system. The light palette is fixed; the dark one is derived from the current
// theme's colour scheme once per appearance change.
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
  // Text and marks on an accent, success or danger fill.
  QColor onAccent;
  // The dimming barrier behind dialogs and sheets, opaque; each barrier sets its own strength.
  QColor scrim;
  // The transient message box and its text.
  QColor toast;
  QColor onToast;
  // The ring around avatars and the fill of a picture still loading in a group avatar's cell.
  QColor avatarRing;
  // The knob of a switch.
  QColor switchKnob;

  // The roles of the current appearance (the context is where a per-view theme would be looked up).
  static V4ThemeColors of(const QWidget* context = nullptr);
  // The light palette for a light theme (whatever its colours), the dark derivation for a dark one.
  static V4ThemeColors forTheme(const AppTheme& theme);
  static const V4ThemeColors& light();

  bool operator==(const V4ThemeColors& other) const = default;
};

}  // namespace tovan
