#include "shared/widgets/v4_theme_colors.h"

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "shared/widgets/kit_style.h"

namespace tovan {
namespace {

QColor argb(quint32 value) { return QColor::fromRgba(value); }

// A role the scheme may lack, or its stand-in.
QColor orElse(const QColor& color, const QColor& fallback) { return color.isValid() ? color : fallback; }

V4ThemeColors darkFrom(const AppColorScheme& scheme) {
  const QColor surface = scheme.surface;
  const QColor onSurface = scheme.onSurface;
  // The scheme's on-background colour is its onSurface.
  const QColor outline = orElse(scheme.outline, onSurface);
  const QColor warning = argb(0xFFF2B24D);
  V4ThemeColors c;
  c.pageBackground = scheme.pageBackground;
  c.surface = surface;
  c.panel = surface;
  c.alternatePanel = alphaBlend(withOpacity(onSurface, 0.05), surface);
  c.glass = withOpacity(alphaBlend(withOpacity(onSurface, 0.03), surface), 0.94);
  c.primaryText = onSurface;
  c.secondaryText = withOpacity(onSurface, 0.76);
  c.tertiaryText = withOpacity(onSurface, 0.56);
  c.hairline = withOpacity(outline, 0.10);
  c.border = withOpacity(outline, 0.18);
  c.accent = scheme.primary;
  c.accentSoft = orElse(scheme.primaryContainer, scheme.primary);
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
  static const V4ThemeColors palette{
      .pageBackground = argb(0xFFFFFFFF),
      .surface = argb(0xFFFCFDFF),
      .panel = argb(0xFFFFFFFF),
      .alternatePanel = argb(0xFFF7F9FD),
      .glass = argb(0xE6FFFFFF),
      .primaryText = argb(0xFF10203A),
      .secondaryText = argb(0xFF53627A),
      .tertiaryText = argb(0xFF94A1B4),
      .hairline = argb(0x143E5D85),
      .border = argb(0x1F3E5D85),
      .accent = argb(0xFF2F80ED),
      .accentSoft = argb(0xFFEAF3FF),
      .success = argb(0xFF2FA56B),
      .warning = argb(0xFFEB9D2F),
      .warningSoft = argb(0xFFFFF7EA),
      .warningBorder = argb(0x52EB9D2F),
      .danger = argb(0xFFC45843),
      .shadow = argb(0x0B34537D),
      .onAccent = argb(0xFFFFFFFF),
      .scrim = argb(0xFF000000),
      .toast = argb(0xC2000000),
      .onToast = argb(0xFFFFFFFF),
      .avatarRing = argb(0xFFFFFFFF),
      .switchKnob = argb(0xFFFFFFFF),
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
  static Cached cached{0, forTheme(Appearance::instance().theme())};
  const Appearance& appearance = Appearance::instance();
  if (cached.revision != appearance.revision()) cached = {appearance.revision(), forTheme(appearance.theme())};
  return cached.roles;
}

}  // namespace tovan
