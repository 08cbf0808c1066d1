/*
 * Plain value types that describe a whole theme, with the functions that build and blend them.
 * CorvaneAppTheme fills an AppTheme, which holds colour roles, text styles and per-component
 * settings side by side. The component settings hold their own copies of colours, so changing a
 * role in a finished theme does not change the components. Nothing here is shared between themes:
 * copying one gives an independent theme.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <optional>

namespace tovan {

// Appearance::setTheme animates only between themes of different brightness.
enum class ThemeBrightness { light, dark };

// A text style: family with its fallback list, size in logical pixels (before the text scale), line
// height as a multiple of the size (0 = the font's own), colour. Weight is always regular.
struct AppTextStyle {
  // None means that no family was chosen and the fallback list alone decides.
  std::optional<QString> family;
  QStringList fallback;
  double size = 14;
  double height = 0;
  // Not part of the QFont that font() returns.
  QColor color;

  // A font for this style at the given text scale.
  QFont font(double textScale = 1.0) const;
};

// Every role is a plain QColor member, which lets AppTheme::lerp reach it through a member
// pointer. A new role must be added to the list there to fade; otherwise it switches halfway.
struct AppColorScheme {
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor surface, onSurface, surfaceVariant, onSurfaceVariant, inverseSurface, onInverseSurface;
  QColor outline, outlineVariant, shadow, scrim;
  QColor pageBackground, divider;
};

// A new style needs a place in the lists of both dark() and lerp(), which name the styles one by
// one.
struct AppTextTheme {
  AppTextStyle headlineMedium, headlineSmall, titleLarge, titleMedium;
  AppTextStyle bodyLarge, bodyMedium, bodySmall;
  AppTextStyle labelLarge, labelMedium, labelSmall;
};

// Width comes first so that a side can be written as {1, colour}. The default width is 0.
struct AppBorderSide {
  double width = 0;
  QColor color;
};

struct AppMenuStyle {
  QColor background, shadow;
  double elevation = 10;
  AppBorderSide border;
  double radius = 18;
};

// The numbers given here are the geometry of both themes: light() and dark() assign only colours,
// borders and menus. The colours have no defaults and stay invalid until a theme sets them.
struct AppComponentTheme {
  struct {
    QColor color;
    double elevation = 0, radius = 16;
  } card;
  struct {
    QColor background, foreground;
    double radius = 18, paddingH = 16, paddingV = 13, elevation = 0;
  } filledButton;
  struct {
    QColor foreground, background;
    AppBorderSide border;
    double radius = 18, paddingH = 14, paddingV = 13;
  } outlinedButton;
  struct {
    QColor foreground;
  } textButton;
  struct {
    QColor background, disabled, selected, border, label;
    double radius = 999;
  } chip;
  struct {
    QColor fill, label, hint;
    double radius = 18;
    AppBorderSide enabledBorder, focusedBorder;
  } textField;
  struct {
    QColor background, foreground;
    double elevation = 0;
    bool centerTitle = false;
  } appBar;
  struct {
    double height = 60;
    QColor background, selected, unselected;
    double indicatorRadius = 10, labelSize = 11, selectedIconSize = 24, iconSize = 22;
  } navigationBar;
  struct {
    QColor background, modalBackground, dragHandle;
  } bottomSheet;
  struct {
    QColor background;
    double radius = 18;
  } dialog;
  struct {
    QColor color, text;
    double radius = 18, elevation = 10, textSize = 14;
    AppBorderSide border;
  } popupMenu;
  AppMenuStyle menu;
  struct {
    QColor text, fieldFill;
    double textSize = 14, fieldRadius = 14;
    // Separate from the menu above; light() and dark() each copy that one into it.
    AppMenuStyle menu;
  } dropdownMenu;
  struct {
    QColor background, text;
    double radius = 12;
    bool floating = true;
  } snackBar;
};

struct AppTheme {
  ThemeBrightness brightness = ThemeBrightness::light;
  // Kept as it was given to light() or dark(), so that a change of font alone counts as a new
  // theme.
  std::optional<QString> fontFamily;
  AppColorScheme colors;
  AppTextTheme text;
  AppComponentTheme components;

  bool isDark() const { return brightness == ThemeBrightness::dark; }
  // Linear interpolation of every colour, for animated theme changes.
  static AppTheme lerp(const AppTheme& a, const AppTheme& b, double t);
};

// Has no state: each call of light() or dark() builds a new theme, which the caller owns.
class CorvaneAppTheme {
 public:
  static AppTheme light(const std::optional<QString>& fontFamily = std::nullopt);
  static AppTheme dark(const std::optional<QString>& fontFamily = std::nullopt);
  static AppTextStyle appFontStyle(const std::optional<QString>& fontFamily);
  static QStringList fontFamilyFallbackFor(const std::optional<QString>& fontFamily);
  static const QStringList& fallbackFonts();
};

}  // namespace tovan
