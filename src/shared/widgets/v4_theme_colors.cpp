/*
 * Supplies the colour roles that widgets paint with: a fixed table for the light theme and a set
 * derived from the colour scheme for the dark one. Widgets call of(), which keeps one shared
 * result and rebuilds it through forTheme() when the appearance revision has moved on. The roles
 * are returned by value, so a caller's copy does not change under it.
 */
#include "shared/widgets/v4_theme_colors.h"

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "shared/widgets/kit_style.h"

namespace tovan {
namespace {

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would ignore:
// 0x143E5D85 has alpha 20 of 255, about 0.08.
QColor paletteArgb(quint32 value) { return QColor::fromRgba(value); }

// A role the scheme may lack, or its stand-in.
QColor orElse(const QColor& color, const QColor& fallback) { return color.isValid() ? color : fallback; }

V4ThemeColors darkFrom(const AppColorScheme& scheme) {
  const QColor surface = scheme.surface;
  const QColor onSurface = scheme.onSurface;
  // The scheme's on-background colour is its onSurface.
  const QColor outline = orElse(scheme.outline, onSurface);
  // The warning colour is fixed rather than taken from the scheme; its soft and border roles
  // derive from it.
  const QColor warning = paletteArgb(0xFFF2B24D);
  V4ThemeColors c;
  c.pageBackground = scheme.pageBackground;
  c.surface = surface;
  c.panel = surface;
  // Panels are raised by mixing a little of the text colour into the surface, so they follow
  // whatever scheme is active.
  c.alternatePanel = alphaBlend(withOpacity(onSurface, 0.05), surface);
  // The mix is done first and the result then made slightly translucent, so what lies behind the
  // glass shows through.
  c.glass = withOpacity(alphaBlend(withOpacity(onSurface, 0.03), surface), 0.94);
  c.primaryText = onSurface;
  c.secondaryText = withOpacity(onSurface, 0.76);
  c.tertiaryText = withOpacity(onSurface, 0.56);
  c.hairline = withOpacity(outline, 0.10);
  c.border = withOpacity(outline, 0.18);
  c.accent = scheme.primary;
  c.accentSoft = orElse(scheme.primaryContainer, scheme.primary);
  // Roles filled through orElse stay valid as long as the fallback colour is valid.
  c.success = orElse(scheme.tertiary, scheme.secondary);
  c.warning = warning;
  c.warningSoft = alphaBlend(withAlpha(warning, 0.14), surface);
  c.warningBorder = withAlpha(warning, 0.42);
  c.danger = scheme.error;
  c.shadow = withOpacity(Qt::black, 0.18);
  c.onAccent = orElse(scheme.onPrimary, surface);
  c.scrim = orElse(scheme.scrim, Qt::black);
  c.toast = withOpacity(alphaBlend(withOpacity(onSurface, 0.16), surface), 0.96);
  c.onToast = onSurface;
  c.avatarRing = surface;
  c.switchKnob = onSurface;
  return c;
}

}  // namespace

const V4ThemeColors& V4ThemeColors::light() {
  // Built on the first call and shared afterwards. Designated initialisers must follow the order
  // in which the struct declares its fields.
  static const V4ThemeColors palette{
      .pageBackground = paletteArgb(0xFFFFFFFF),
      .surface = paletteArgb(0xFFFCFDFF),
      .panel = paletteArgb(0xFFFFFFFF),
      .alternatePanel = paletteArgb(0xFFF7F9FD),
      .glass = paletteArgb(0xE6FFFFFF),
      .primaryText = paletteArgb(0xFF10203A),
      .secondaryText = paletteArgb(0xFF53627A),
      .tertiaryText = paletteArgb(0xFF94A1B4),
      .hairline = paletteArgb(0x143E5D85),
      .border = paletteArgb(0x1F3E5D85),
      .accent = paletteArgb(0xFF2F80ED),
      .accentSoft = paletteArgb(0xFFEAF3FF),
      .success = paletteArgb(0xFF2FA56B),
      .warning = paletteArgb(0xFFEB9D2F),
      .warningSoft = paletteArgb(0xFFFFF7EA),
      .warningBorder = paletteArgb(0x52EB9D2F),
      .danger = paletteArgb(0xFFC45843),
      .shadow = paletteArgb(0x0B34537D),
      .onAccent = paletteArgb(0xFFFFFFFF),
      .scrim = paletteArgb(0xFF000000),
      .toast = paletteArgb(0xC2000000),
      .onToast = paletteArgb(0xFFFFFFFF),
      .avatarRing = paletteArgb(0xFFFFFFFF),
      .switchKnob = paletteArgb(0xFFFFFFFF),
  };
  return palette;
}

V4ThemeColors V4ThemeColors::forTheme(const AppTheme& theme) {
  return theme.isDark() ? darkFrom(theme.colors) : light();
}

V4ThemeColors V4ThemeColors::of(const QWidget* /*context*/) {
  // Painting reads the roles many times per frame: derive them once per appearance change (by its revision, so
  // that a view restyling on the change signal never reads the roles of the theme before).
  struct Cached {
    quint64 revision = 0;
    V4ThemeColors roles;
  };
  // The first call fills the cache under revision 0. If the appearance already has another
  // revision, the comparison below rebuilds it at once; if it is still 0, these roles stand. The
  // cache is static and has no lock, so calls belong on the GUI thread.
  static Cached cached{0, forTheme(Appearance::instance().theme())};
  const Appearance& appearance = Appearance::instance();
  if (cached.revision != appearance.revision()) cached = {appearance.revision(), forTheme(appearance.theme())};
  return cached.roles;
}

}  // namespace tovan
