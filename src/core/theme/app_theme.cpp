#include "core/theme/app_theme.h"

namespace tovan {
namespace {

QColor argb(quint32 value) { return QColor::fromRgba(value); }
QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

// A tone (0 black … 100 white) of a colour's hue, for roles the tables leave to the seed.
QColor tone(const QColor& seed, int toneValue, double saturationFactor = 1.0) {
  const QColor hsl = seed.toHsl();
  const float saturation = std::clamp(hsl.hslSaturationF() * static_cast<float>(saturationFactor), 0.0F, 1.0F);
  return QColor::fromHslF(std::max(0.0F, hsl.hslHueF()), saturation, static_cast<float>(toneValue) / 100.0F);
}

AppTextStyle textStyle(const QColor& color, const std::optional<QString>& family, double size, double height) {
  AppTextStyle style = CorvaneAppTheme::appFontStyle(family);
  style.size = size;
  style.height = height;
  style.color = color;
  return style;
}

AppTextStyle labelStyle(const QColor& color, const std::optional<QString>& family, double size) {
  return textStyle(color, family, size, 0);
}

AppMenuStyle menuStyle(const QColor& background, const QColor& border, const QColor& shadow) {
  AppMenuStyle style;
  style.background = background;
  style.shadow = shadow;
  style.elevation = 10;
  style.border = {1, border};
  style.radius = 18;
  return style;
}

QColor lerpColor(const QColor& a, const QColor& b, double t) {
  auto mix = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
  return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                          mix(a.alphaF(), b.alphaF()));
}

// The families with the colour emoji fonts put before the generic "sans-serif" (else at the end): emoji the text
// fonts lack are drawn in colour rather than by a monochrome system fallback, while digits and spaces, which
// the emoji fonts also hold, keep the text fonts.
QStringList withColorEmoji(QStringList families) {
  static const QStringList emoji{QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                                 QStringLiteral("Apple Color Emoji")};
  qsizetype at = families.indexOf(QStringLiteral("sans-serif"));
  if (at < 0) at = families.size();
  for (const QString& family : emoji) {
    if (!families.contains(family, Qt::CaseInsensitive)) families.insert(at++, family);
  }
  return families;
}

}  // namespace

QFont AppTextStyle::font(double textScale) const {
  QFont result;
  QStringList families;
  if (family) families.append(*family);
  families.append(fallback);
  result.setFamilies(withColorEmoji(families));
  result.setPixelSize(std::max(1, qRound(size * textScale)));
  result.setWeight(QFont::Normal);
  result.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  return result;
}

const QStringList& CorvaneAppTheme::fallbackFonts() {
  static const QStringList fonts{
      QStringLiteral("Microsoft YaHei UI"),  QStringLiteral("Microsoft YaHei"),  QStringLiteral("Noto Sans CJK SC"),
      QStringLiteral("Source Han Sans SC"),  QStringLiteral("PingFang SC"),      QStringLiteral("Hiragino Sans GB"),
      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Arial Unicode MS"), QStringLiteral("sans-serif"),
  };
  return fonts;
}

QStringList CorvaneAppTheme::fontFamilyFallbackFor(const std::optional<QString>& fontFamily) {
  if (!fontFamily) return fallbackFonts();
  const QString chosen = fontFamily->trimmed();
  QStringList out;
  for (const auto& entry : fallbackFonts()) {
    if (entry.compare(chosen, Qt::CaseInsensitive) != 0) out.append(entry);
  }
  return out;
}

AppTextStyle CorvaneAppTheme::appFontStyle(const std::optional<QString>& fontFamily) {
  AppTextStyle style;
  style.family = fontFamily;
  style.fallback = fontFamilyFallbackFor(fontFamily);
  return style;
}

AppTheme CorvaneAppTheme::light(const std::optional<QString>& family) {
  AppTheme theme;
  theme.brightness = ThemeBrightness::light;
  theme.fontFamily = family;
  const QColor seed = argb(0xFF2F80ED);
  auto& c = theme.colors;
  c.primary = seed;
  c.onPrimary = Qt::white;
  c.primaryContainer = argb(0xFFEAF3FF);
  c.onPrimaryContainer = argb(0xFF10203A);
  c.secondary = argb(0xFF53627A);
  c.onSecondary = Qt::white;
  c.secondaryContainer = argb(0xFFF7F9FD);
  c.onSecondaryContainer = argb(0xFF10203A);
  c.tertiary = argb(0xFF2FA56B);
  c.onTertiary = Qt::white;
  c.tertiaryContainer = tone(c.tertiary, 90);
  c.onTertiaryContainer = tone(c.tertiary, 10);
  c.error = argb(0xFFC45843);
  c.onError = Qt::white;
  c.errorContainer = tone(c.error, 90);
  c.onErrorContainer = tone(c.error, 10);
  c.surface = Qt::white;
  c.onSurface = argb(0xFF10203A);
  c.surfaceVariant = tone(seed, 92, 0.2);
  c.onSurfaceVariant = tone(seed, 30, 0.2);
  c.inverseSurface = tone(seed, 20, 0.1);
  c.onInverseSurface = tone(seed, 95, 0.1);
  c.outline = argb(0x1F3E5D85);
  c.outlineVariant = tone(seed, 80, 0.2);
  c.shadow = Qt::black;
  c.scrim = Qt::black;
  c.pageBackground = Qt::white;
  c.divider = argb(0x1F3E5D85);

  auto& t = theme.text;
  const QColor display = argb(0xFF10203A);
  t.headlineMedium = textStyle(display, family, 18, 1.12);
  t.headlineSmall = textStyle(display, family, 18, 1.12);
  t.titleLarge = textStyle(display, family, 18, 1.12);
  t.titleMedium = textStyle(display, family, 16, 1.2);
  t.bodyLarge = textStyle(argb(0xFF53627A), family, 14, 1.45);
  t.bodyMedium = textStyle(argb(0xFF53627A), family, 13, 1.45);
  t.bodySmall = textStyle(argb(0xFF94A1B4), family, 12, 1.33);
  t.labelLarge = labelStyle(display, family, 13);
  t.labelMedium = labelStyle(argb(0xFF94A1B4), family, 12);
  t.labelSmall = labelStyle(argb(0xFF94A1B4), family, 11);

  auto& k = theme.components;
  k.card.color = Qt::white;
  k.filledButton.background = seed;
  k.filledButton.foreground = Qt::white;
  k.outlinedButton.foreground = argb(0xFF10203A);
  k.outlinedButton.background = withOpacity(Qt::white, 0.42);
  k.outlinedButton.border = {1, argb(0x1F3E5D85)};
  k.textButton.foreground = seed;
  k.chip.background = argb(0xFFF7F9FD);
  k.chip.disabled = argb(0xFFF7F9FD);
  k.chip.selected = argb(0xFFEAF3FF);
  k.chip.border = argb(0x1F3E5D85);
  k.chip.label = argb(0xFF53627A);
  k.textField.fill = withOpacity(Qt::white, 0.82);
  k.textField.label = argb(0xFF53627A);
  k.textField.hint = argb(0xFF94A1B4);
  k.textField.enabledBorder = {1, argb(0x1F3E5D85)};
  k.textField.focusedBorder = {1.4, seed};
  k.appBar.background = Qt::white;
  k.appBar.foreground = argb(0xFF10203A);
  k.navigationBar.background = withOpacity(Qt::white, 0.98);
  k.navigationBar.selected = seed;
  k.navigationBar.unselected = argb(0xFF94A1B4);
  k.bottomSheet.background = argb(0xFFFCFDFF);
  k.bottomSheet.modalBackground = argb(0xFFFCFDFF);
  k.bottomSheet.dragHandle = argb(0x1F3E5D85);
  k.dialog.background = argb(0xFFFCFDFF);
  k.popupMenu.color = Qt::white;
  k.popupMenu.text = argb(0xFF10203A);
  k.popupMenu.border = {1, argb(0x1F3E5D85)};
  k.menu = menuStyle(Qt::white, argb(0x1F3E5D85), withOpacity(Qt::black, 0.12));
  k.dropdownMenu.text = argb(0xFF10203A);
  k.dropdownMenu.fieldFill = argb(0xFFF7F9FD);
  k.dropdownMenu.menu = k.menu;
  k.snackBar.background = argb(0xFF10203A);
  k.snackBar.text = Qt::white;
  return theme;
}

AppTheme CorvaneAppTheme::dark(const std::optional<QString>& family) {
  AppTheme theme = light(family);
  theme.brightness = ThemeBrightness::dark;
  const QColor seed = argb(0xFF6AA8FF);
  auto& c = theme.colors;
  c.primary = seed;
  c.onPrimary = argb(0xFF242424);
  c.primaryContainer = argb(0xFF1E3555);
  c.onPrimaryContainer = argb(0xFFF2F2F2);
  c.secondary = argb(0xFFD2D2D2);
  c.onSecondary = argb(0xFF242424);
  c.secondaryContainer = argb(0xFF3A3A3A);
  c.onSecondaryContainer = argb(0xFFF2F2F2);
  c.tertiary = argb(0xFF38AD73);
  c.onTertiary = tone(c.tertiary, 20);
  c.tertiaryContainer = tone(c.tertiary, 30);
  c.onTertiaryContainer = tone(c.tertiary, 90);
  c.error = argb(0xFFFF8978);
  c.onError = tone(c.error, 20);
  c.errorContainer = tone(c.error, 30);
  c.onErrorContainer = tone(c.error, 90);
  c.surface = argb(0xFF303030);
  c.onSurface = argb(0xFFF2F2F2);
  c.surfaceVariant = tone(seed, 30, 0.1);
  c.onSurfaceVariant = tone(seed, 80, 0.1);
  c.inverseSurface = tone(seed, 90, 0.1);
  c.onInverseSurface = tone(seed, 20, 0.1);
  c.outline = argb(0x2EF2F2F2);
  c.outlineVariant = tone(seed, 30, 0.1);
  c.pageBackground = argb(0xFF242424);
  c.divider = argb(0x2EF2F2F2);

  auto& t = theme.text;
  const QColor body = argb(0xFFD2D2D2);
  const QColor display = argb(0xFFF2F2F2);
  for (AppTextStyle* style : {&t.headlineMedium, &t.headlineSmall}) style->color = display;
  for (AppTextStyle* style : {&t.titleLarge, &t.titleMedium, &t.bodyLarge, &t.bodyMedium, &t.bodySmall, &t.labelLarge,
                              &t.labelMedium, &t.labelSmall}) {
    style->color = body;
  }

  auto& k = theme.components;
  k.card.color = argb(0xFF303030);
  k.filledButton.background = seed;
  k.filledButton.foreground = argb(0xFF242424);
  k.outlinedButton.foreground = argb(0xFFF2F2F2);
  k.outlinedButton.background = withOpacity(argb(0xFF303030), 0.72);
  k.outlinedButton.border = {1, argb(0x2EF2F2F2)};
  k.chip.background = argb(0xFF3A3A3A);
  k.chip.disabled = argb(0xFF3A3A3A);
  k.chip.selected = argb(0xFF1E3555);
  k.chip.border = argb(0x2EF2F2F2);
  k.chip.label = argb(0xFFD2D2D2);
  k.textField.fill = argb(0xFF303030);
  k.textField.label = argb(0xFFD2D2D2);
  k.textField.hint = argb(0xFFA6A6A6);
  k.appBar.background = argb(0xFF242424);
  k.appBar.foreground = argb(0xFFF2F2F2);
  k.navigationBar.background = withOpacity(argb(0xFF303030), 0.98);
  k.bottomSheet.background = argb(0xFF292929);
  k.bottomSheet.modalBackground = argb(0xFF292929);
  k.bottomSheet.dragHandle = argb(0x2EF2F2F2);
  k.dialog.background = argb(0xFF292929);
  k.popupMenu.color = argb(0xFF303030);
  k.popupMenu.text = argb(0xFFF2F2F2);
  k.popupMenu.border = {1, argb(0x2EF2F2F2)};
  k.menu = menuStyle(argb(0xFF303030), argb(0x2EF2F2F2), withOpacity(Qt::black, 0.28));
  k.dropdownMenu.text = argb(0xFFF2F2F2);
  k.dropdownMenu.fieldFill = argb(0xFF3A3A3A);
  k.dropdownMenu.menu = k.menu;
  k.snackBar.background = argb(0xFFF2F2F2);
  k.snackBar.text = argb(0xFF242424);
  return theme;
}

AppTheme AppTheme::lerp(const AppTheme& a, const AppTheme& b, double t) {
  if (t <= 0) return a;
  if (t >= 1) return b;
  AppTheme out = t < 0.5 ? a : b;
  auto mix = [&](QColor AppColorScheme::*role) { out.colors.*role = lerpColor(a.colors.*role, b.colors.*role, t); };
  for (auto role :
       {&AppColorScheme::primary, &AppColorScheme::onPrimary, &AppColorScheme::primaryContainer,
        &AppColorScheme::onPrimaryContainer, &AppColorScheme::secondary, &AppColorScheme::onSecondary,
        &AppColorScheme::secondaryContainer, &AppColorScheme::onSecondaryContainer, &AppColorScheme::tertiary,
        &AppColorScheme::error, &AppColorScheme::surface, &AppColorScheme::onSurface, &AppColorScheme::outline,
        &AppColorScheme::pageBackground, &AppColorScheme::divider}) {
    mix(role);
  }
  auto mixText = [&](AppTextStyle AppTextTheme::*style) {
    (out.text.*style).color = lerpColor((a.text.*style).color, (b.text.*style).color, t);
  };
  for (auto style :
       {&AppTextTheme::headlineMedium, &AppTextTheme::headlineSmall, &AppTextTheme::titleLarge,
        &AppTextTheme::titleMedium, &AppTextTheme::bodyLarge, &AppTextTheme::bodyMedium, &AppTextTheme::bodySmall,
        &AppTextTheme::labelLarge, &AppTextTheme::labelMedium, &AppTextTheme::labelSmall}) {
    mixText(style);
  }
  return out;
}

}  // namespace tovan
