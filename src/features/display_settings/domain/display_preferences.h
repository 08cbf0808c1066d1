#pragma once

#include <QLocale>
#include <QString>
#include <optional>

#include "features/display_settings/domain/display_theme_mode.h"
#include "features/display_settings/domain/translation_engine.h"
#include "features/display_settings/domain/translation_language.h"

namespace tovan {

// The fields a copyWith replaces; absent fields keep their value. clearFontFamily selects the system font.
struct DisplayPreferencesChanges {
  std::optional<QString> fontFamily;
  bool clearFontFamily = false;
  std::optional<double> fontSize;
  std::optional<DisplayThemeMode> themeMode;
  std::optional<bool> onlineTranslationEnabled;
  std::optional<TranslationEngine> translationEngine;
  std::optional<TranslationLanguage> translationSourceLanguage;
  std::optional<TranslationLanguage> translationTargetLanguage;
};

// The user's display and translation preferences (immutable).
class DisplayPreferences {
 public:
  static constexpr double kStandardFontSize = 14;
  static constexpr double kMinFontSize = 12;
  static constexpr double kMaxFontSize = 18;

  // fontSize is normalised; a missing target becomes the platform default target.
  DisplayPreferences(std::optional<QString> fontFamily, double fontSize, DisplayThemeMode themeMode,
                     bool onlineTranslationEnabled, TranslationEngine translationEngine,
                     TranslationLanguage translationSourceLanguage,
                     std::optional<TranslationLanguage> translationTargetLanguage,
                     const QLocale& locale = QLocale::system());

  static DisplayPreferences defaults(const QLocale& locale = QLocale::system());

  // None means the system font.
  const std::optional<QString>& fontFamily() const { return m_fontFamily; }
  // A whole number from 12 to 18; 14 is the standard size.
  double fontSize() const { return m_fontSize; }
  DisplayThemeMode themeMode() const { return m_themeMode; }
  bool onlineTranslationEnabled() const { return m_onlineTranslationEnabled; }
  TranslationEngine translationEngine() const { return m_translationEngine; }
  TranslationLanguage translationSourceLanguage() const { return m_translationSourceLanguage; }
  TranslationLanguage translationTargetLanguage() const { return m_translationTargetLanguage; }

  DisplayPreferences copyWith(const DisplayPreferencesChanges& changes) const;

  // Rounded half away from zero, then clamped to 12..18; a size that is not a finite number is 14.
  static double normalizeFontSize(double size);
  // clamp(systemScale × fontSize / 14, 0.85, 2.5).
  double effectiveTextScale(double systemScale) const;

  bool operator==(const DisplayPreferences& other) const = default;

 private:
  std::optional<QString> m_fontFamily;
  double m_fontSize;
  DisplayThemeMode m_themeMode;
  bool m_onlineTranslationEnabled;
  TranslationEngine m_translationEngine;
  TranslationLanguage m_translationSourceLanguage;
  TranslationLanguage m_translationTargetLanguage;
};

}  // namespace tovan
