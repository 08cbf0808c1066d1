/*
 * Builds the light and dark themes and blends one into the other. dark() starts from a copy of
 * light() and overwrites what differs, so fonts, sizes and line heights are set in one place. The
 * text styles take their family and fallback list from appFontStyle(); font() later turns such a
 * style into a QFont and adds the emoji families. lerp() mixes two finished themes for one step of
 * a theme change. The only lasting state is constant font lists, so a result depends on the
 * arguments alone.
 */
#include "core/theme/app_theme.h"

namespace tovan {
namespace {

// fromRgba keeps the top byte as alpha, where the QColor constructor taking a QRgb ignores it and
// gives an opaque colour. 0x1F3E5D85 thus has alpha 0x1F, 31 of 255 or about 12 %.
QColor themeArgb(quint32 value) { return QColor::fromRgba(value); }
// Replaces the colour's alpha instead of multiplying it; opacity must lie between 0 and 1. The
// colour is a copy, so the caller's own is untouched.
QColor themeWithOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

// A tone (0 black … 100 white) of a colour's hue, for roles the tables leave to the seed.
QColor tone(const QColor& seed, int toneValue, double saturationFactor = 1.0) {
  // Only hue and saturation come from the seed; its lightness is dropped for toneValue / 100. For
  // the light seed 0xFF2F80ED, with a saturation of about 0.84, tone(seed, 92, 0.2) gives
  // saturation 0.17 and lightness 0.92, a pale blue-grey.
  const QColor hsl = seed.toHsl();
  const float saturation = std::clamp(hsl.hslSaturationF() * static_cast<float>(saturationFactor), 0.0F, 1.0F);
  // Qt reports hue -1 for a grey; 0 can stand in for it because a grey's saturation is 0 anyway.
  // toneValue must stay within 0 to 100 to give a valid colour, and the result is opaque whatever
  // the seed's alpha.
  return QColor::fromHslF(std::max(0.0F, hsl.hslHueF()), saturation, static_cast<float>(toneValue) / 100.0F);
}

// Height is a multiple of size: 18 with 1.12 means lines of about 20.2 logical pixels.
AppTextStyle textStyle(const QColor& color, const std::optional<QString>& family, double size, double height) {
  AppTextStyle style = CorvaneAppTheme::appFontStyle(family);
  style.size = size;
  style.height = height;
  style.color = color;
  return style;
}

// Labels pass height 0 and so keep the font's own line height.
AppTextStyle themeLabelStyle(const QColor& color, const std::optional<QString>& family, double size) {
  return textStyle(color, family, size, 0);
}

// Both themes share this elevation, radius and border width, so their menus differ in colours
// only.
AppMenuStyle menuStyle(const QColor& background, const QColor& border, const QColor& shadow) {
  AppMenuStyle style;
  style.background = background;
  style.shadow = shadow;
  style.elevation = 10;
  style.border = {1, border};
  style.radius = 18;
  return style;
}

// Mixes straight (not premultiplied) channels, alpha included. With t = 0.5, white and 0xFF242424
// meet at about 0.57 in red, green and blue. t is expected within 0 to 1, which lerp() ensures by
// returning early at both ends.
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
  // A family already listed, in any letter case, stays where it is and does not move the insertion
  // point. With no chosen family "sans-serif" stands at index 8, so the three emoji fonts take 8,
  // 9 and 10 in this order and "sans-serif" ends at 11.
  for (const QString& family : emoji) {
    if (!families.contains(family, Qt::CaseInsensitive)) families.insert(at++, family);
  }
  return families;
}

}  // namespace

// Carries family, size and weight only: a QFont has no place for the style's colour or line
// height, so whoever draws the text must apply those from the style.
QFont AppTextStyle::font(double textScale) const {
  QFont result;
  QStringList families;
  // The chosen family goes first because Qt tries the families in order.
  if (family) families.append(*family);
  families.append(fallback);
  result.setFamilies(withColorEmoji(families));
  // QFont accepts only pixel sizes above 0, hence the floor of 1 for tiny scales. Sizes are
  // rounded to whole pixels: 13 at scale 1.2 is 15.6 and becomes 16.
  result.setPixelSize(std::max(1, qRound(size * textScale)));
  result.setWeight(QFont::Normal);
  result.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  return result;
}

// In order of preference. The list is built on the first call and lives until the program ends, so
// the reference may be kept. withColorEmoji() looks for "sans-serif" in exactly this spelling.
const QStringList& CorvaneAppTheme::fallbackFonts() {
  static const QStringList fonts{
      QStringLiteral("Microsoft YaHei UI"),  QStringLiteral("Microsoft YaHei"),  QStringLiteral("Noto Sans CJK SC"),
      QStringLiteral("Source Han Sans SC"),  QStringLiteral("PingFang SC"),      QStringLiteral("Hiragino Sans GB"),
      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Arial Unicode MS"), QStringLiteral("sans-serif"),
  };
  return fonts;
}

// Drops the chosen family from the list so that it is not named twice. The match ignores letter
// case and surrounding spaces: " noto sans cjk sc " removes "Noto Sans CJK SC" and leaves eight
// entries. A name outside the list leaves all nine.
QStringList CorvaneAppTheme::fontFamilyFallbackFor(const std::optional<QString>& fontFamily) {
  if (!fontFamily) return fallbackFonts();
  const QString chosen = fontFamily->trimmed();
  QStringList out;
  for (const auto& entry : fallbackFonts()) {
    if (entry.compare(chosen, Qt::CaseInsensitive) != 0) out.append(entry);
  }
  return out;
}

// Leaves size and line height at the struct's defaults and the colour unset; textStyle() fills
// them in.
AppTextStyle CorvaneAppTheme::appFontStyle(const std::optional<QString>& fontFamily) {
  AppTextStyle style;
  style.family = fontFamily;
  style.fallback = fontFamilyFallbackFor(fontFamily);
  return style;
}

// Fields not assigned here, such as radii and paddings, keep the defaults declared in the structs.
AppTheme CorvaneAppTheme::light(const std::optional<QString>& family) {
  AppTheme theme;
  theme.brightness = ThemeBrightness::light;
  theme.fontFamily = family;
  const QColor seed = themeArgb(0xFF2F80ED);
  auto& c = theme.colors;
  c.primary = seed;
  c.onPrimary = Qt::white;
  c.primaryContainer = themeArgb(0xFFEAF3FF);
  c.onPrimaryContainer = themeArgb(0xFF10203A);
  c.secondary = themeArgb(0xFF53627A);
  c.onSecondary = Qt::white;
  c.secondaryContainer = themeArgb(0xFFF7F9FD);
  c.onSecondaryContainer = themeArgb(0xFF10203A);
  c.tertiary = themeArgb(0xFF2FA56B);
  c.onTertiary = Qt::white;
  // Container and text share one hue at lightness 90 and 10, which keeps the text readable on its
  // container. dark() turns the pair round with 30 and 90.
  c.tertiaryContainer = tone(c.tertiary, 90);
  c.onTertiaryContainer = tone(c.tertiary, 10);
  c.error = themeArgb(0xFFC45843);
  c.onError = Qt::white;
  c.errorContainer = tone(c.error, 90);
  c.onErrorContainer = tone(c.error, 10);
  c.surface = Qt::white;
  c.onSurface = themeArgb(0xFF10203A);
  c.surfaceVariant = tone(seed, 92, 0.2);
  c.onSurfaceVariant = tone(seed, 30, 0.2);
  c.inverseSurface = tone(seed, 20, 0.1);
  c.onInverseSurface = tone(seed, 95, 0.1);
  // Translucent, so the line takes on some of whatever it is drawn over.
  c.outline = themeArgb(0x1F3E5D85);
  c.outlineVariant = tone(seed, 80, 0.2);
  c.shadow = Qt::black;
  c.scrim = Qt::black;
  c.pageBackground = Qt::white;
  c.divider = themeArgb(0x1F3E5D85);

  auto& t = theme.text;
  const QColor display = themeArgb(0xFF10203A);
  t.headlineMedium = textStyle(display, family, 18, 1.12);
  t.headlineSmall = textStyle(display, family, 18, 1.12);
  t.titleLarge = textStyle(display, family, 18, 1.12);
  t.titleMedium = textStyle(display, family, 16, 1.2);
  t.bodyLarge = textStyle(themeArgb(0xFF53627A), family, 14, 1.45);
  t.bodyMedium = textStyle(themeArgb(0xFF53627A), family, 13, 1.45);
  t.bodySmall = textStyle(themeArgb(0xFF94A1B4), family, 12, 1.33);
  t.labelLarge = themeLabelStyle(display, family, 13);
  t.labelMedium = themeLabelStyle(themeArgb(0xFF94A1B4), family, 12);
  t.labelSmall = themeLabelStyle(themeArgb(0xFF94A1B4), family, 11);

  auto& k = theme.components;
  k.card.color = Qt::white;
  k.filledButton.background = seed;
  k.filledButton.foreground = Qt::white;
  k.outlinedButton.foreground = themeArgb(0xFF10203A);
  k.outlinedButton.background = themeWithOpacity(Qt::white, 0.42);
  k.outlinedButton.border = {1, themeArgb(0x1F3E5D85)};
  k.textButton.foreground = seed;
  k.chip.background = themeArgb(0xFFF7F9FD);
  k.chip.disabled = themeArgb(0xFFF7F9FD);
  k.chip.selected = themeArgb(0xFFEAF3FF);
  k.chip.border = themeArgb(0x1F3E5D85);
  k.chip.label = themeArgb(0xFF53627A);
  k.textField.fill = themeWithOpacity(Qt::white, 0.82);
  k.textField.label = themeArgb(0xFF53627A);
  k.textField.hint = themeArgb(0xFF94A1B4);
  k.textField.enabledBorder = {1, themeArgb(0x1F3E5D85)};
  k.textField.focusedBorder = {1.4, seed};
  k.appBar.background = Qt::white;
  k.appBar.foreground = themeArgb(0xFF10203A);
  k.navigationBar.background = themeWithOpacity(Qt::white, 0.98);
  k.navigationBar.selected = seed;
  k.navigationBar.unselected = themeArgb(0xFF94A1B4);
  k.bottomSheet.background = themeArgb(0xFFFCFDFF);
  k.bottomSheet.modalBackground = themeArgb(0xFFFCFDFF);
  k.bottomSheet.dragHandle = themeArgb(0x1F3E5D85);
  k.dialog.background = themeArgb(0xFFFCFDFF);
  k.popupMenu.color = Qt::white;
  k.popupMenu.text = themeArgb(0xFF10203A);
  k.popupMenu.border = {1, themeArgb(0x1F3E5D85)};
  k.menu = menuStyle(Qt::white, themeArgb(0x1F3E5D85), themeWithOpacity(Qt::black, 0.12));
  k.dropdownMenu.text = themeArgb(0xFF10203A);
  k.dropdownMenu.fieldFill = themeArgb(0xFFF7F9FD);
  // A copy, not a link: it has to come after k.menu is filled, and later changes to k.menu do not
  // reach it.
  k.dropdownMenu.menu = k.menu;
  k.snackBar.background = themeArgb(0xFF10203A);
  k.snackBar.text = Qt::white;
  return theme;
}

// Whatever is not assigned below keeps its light value, as the black shadow and scrim do. A colour
// added to light() therefore shows in the dark theme too unless it is also set here.
AppTheme CorvaneAppTheme::dark(const std::optional<QString>& family) {
  AppTheme theme = light(family);
  theme.brightness = ThemeBrightness::dark;
  const QColor seed = themeArgb(0xFF6AA8FF);
  auto& c = theme.colors;
  c.primary = seed;
  c.onPrimary = themeArgb(0xFF242424);
  c.primaryContainer = themeArgb(0xFF1E3555);
  c.onPrimaryContainer = themeArgb(0xFFF2F2F2);
  c.secondary = themeArgb(0xFFD2D2D2);
  c.onSecondary = themeArgb(0xFF242424);
  c.secondaryContainer = themeArgb(0xFF3A3A3A);
  c.onSecondaryContainer = themeArgb(0xFFF2F2F2);
  c.tertiary = themeArgb(0xFF38AD73);
  // The dark accents are light enough to carry dark text, so this takes lightness 20 where light()
  // uses white.
  c.onTertiary = tone(c.tertiary, 20);
  c.tertiaryContainer = tone(c.tertiary, 30);
  c.onTertiaryContainer = tone(c.tertiary, 90);
  c.error = themeArgb(0xFFFF8978);
  c.onError = tone(c.error, 20);
  c.errorContainer = tone(c.error, 30);
  c.onErrorContainer = tone(c.error, 90);
  c.surface = themeArgb(0xFF303030);
  c.onSurface = themeArgb(0xFFF2F2F2);
  c.surfaceVariant = tone(seed, 30, 0.1);
  c.onSurfaceVariant = tone(seed, 80, 0.1);
  c.inverseSurface = tone(seed, 90, 0.1);
  c.onInverseSurface = tone(seed, 20, 0.1);
  c.outline = themeArgb(0x2EF2F2F2);
  c.outlineVariant = tone(seed, 30, 0.1);
  c.pageBackground = themeArgb(0xFF242424);
  c.divider = themeArgb(0x2EF2F2F2);

  auto& t = theme.text;
  const QColor body = themeArgb(0xFFD2D2D2);
  const QColor display = themeArgb(0xFFF2F2F2);
  // The loops go through pointers to change the colour alone; family, size and line height stay as
  // light() set them.
  for (AppTextStyle* style : {&t.headlineMedium, &t.headlineSmall}) style->color = display;
  // One colour for titles, body and labels, replacing the three that light() spreads over them.
  for (AppTextStyle* style : {&t.titleLarge, &t.titleMedium, &t.bodyLarge, &t.bodyMedium, &t.bodySmall, &t.labelLarge,
                              &t.labelMedium, &t.labelSmall}) {
    style->color = body;
  }

  auto& k = theme.components;
  k.card.color = themeArgb(0xFF303030);
  k.filledButton.background = seed;
  k.filledButton.foreground = themeArgb(0xFF242424);
  k.outlinedButton.foreground = themeArgb(0xFFF2F2F2);
  k.outlinedButton.background = themeWithOpacity(themeArgb(0xFF303030), 0.72);
  k.outlinedButton.border = {1, themeArgb(0x2EF2F2F2)};
  k.chip.background = themeArgb(0xFF3A3A3A);
  k.chip.disabled = themeArgb(0xFF3A3A3A);
  k.chip.selected = themeArgb(0xFF1E3555);
  k.chip.border = themeArgb(0x2EF2F2F2);
  k.chip.label = themeArgb(0xFFD2D2D2);
  k.textField.fill = themeArgb(0xFF303030);
  k.textField.label = themeArgb(0xFFD2D2D2);
  k.textField.hint = themeArgb(0xFFA6A6A6);
  k.appBar.background = themeArgb(0xFF242424);
  k.appBar.foreground = themeArgb(0xFFF2F2F2);
  k.navigationBar.background = themeWithOpacity(themeArgb(0xFF303030), 0.98);
  k.bottomSheet.background = themeArgb(0xFF292929);
  k.bottomSheet.modalBackground = themeArgb(0xFF292929);
  k.bottomSheet.dragHandle = themeArgb(0x2EF2F2F2);
  k.dialog.background = themeArgb(0xFF292929);
  k.popupMenu.color = themeArgb(0xFF303030);
  k.popupMenu.text = themeArgb(0xFFF2F2F2);
  k.popupMenu.border = {1, themeArgb(0x2EF2F2F2)};
  k.menu = menuStyle(themeArgb(0xFF303030), themeArgb(0x2EF2F2F2), themeWithOpacity(Qt::black, 0.28));
  k.dropdownMenu.text = themeArgb(0xFFF2F2F2);
  k.dropdownMenu.fieldFill = themeArgb(0xFF3A3A3A);
  // Copied again, since the copy taken in light() still holds the light menu.
  k.dropdownMenu.menu = k.menu;
  k.snackBar.background = themeArgb(0xFFF2F2F2);
  k.snackBar.text = themeArgb(0xFF242424);
  return theme;
}

AppTheme AppTheme::lerp(const AppTheme& a, const AppTheme& b, double t) {
  // The ends return the given themes unchanged, so a finished animation lands on the exact target
  // with no rounding left in its colours.
  if (t <= 0) return a;
  if (t >= 1) return b;
  // What cannot be blended, or is not listed below, comes from the nearer theme and switches at
  // the halfway point. From light to dark, isDark() is still false at t = 0.4 and true from 0.5
  // on; the component colours jump at the same moment.
  AppTheme out = t < 0.5 ? a : b;
  // Reads from a and b, never from out, so the order of the roles does not matter. A role takes
  // part only if it is in the list below.
  auto mix = [&](QColor AppColorScheme::*role) { out.colors.*role = lerpColor(a.colors.*role, b.colors.*role, t); };
  for (auto role :
       {&AppColorScheme::primary, &AppColorScheme::onPrimary, &AppColorScheme::primaryContainer,
        &AppColorScheme::onPrimaryContainer, &AppColorScheme::secondary, &AppColorScheme::onSecondary,
        &AppColorScheme::secondaryContainer, &AppColorScheme::onSecondaryContainer, &AppColorScheme::tertiary,
        &AppColorScheme::error, &AppColorScheme::surface, &AppColorScheme::onSurface, &AppColorScheme::outline,
        &AppColorScheme::pageBackground, &AppColorScheme::divider}) {
    mix(role);
  }
  // Only the colour moves gradually; family, size and line height are those of the theme copied
  // into out.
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
