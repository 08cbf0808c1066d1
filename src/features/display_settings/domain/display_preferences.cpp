/*
 * Implements a preferences value whose constructor is the single place where the font size is
 * normalised and a missing translation target is filled in. The defaults and each modified copy go
 * through that constructor, so they keep the same rules.
 */
#include "features/display_settings/domain/display_preferences.h"

#include <algorithm>
#include <cmath>

namespace tovan {

// The locale matters only when no target is given. The family is kept exactly as passed, without
// trimming.
DisplayPreferences::DisplayPreferences(std::optional<QString> fontFamily, double fontSize, DisplayThemeMode themeMode,
                                       bool onlineTranslationEnabled, TranslationEngine translationEngine,
                                       TranslationLanguage translationSourceLanguage,
                                       std::optional<TranslationLanguage> translationTargetLanguage,
                                       const QLocale& locale)
    : m_fontFamily(std::move(fontFamily)),
      m_fontSize(normalizeFontSize(fontSize)),
      m_themeMode(themeMode),
      m_onlineTranslationEnabled(onlineTranslationEnabled),
      m_translationEngine(translationEngine),
      m_translationSourceLanguage(translationSourceLanguage),
      m_translationTargetLanguage(translationTargetLanguage ? *translationTargetLanguage
                                                            : platformDefaultTranslationTarget(locale)) {}

DisplayPreferences DisplayPreferences::defaults(const QLocale& locale) {
  return DisplayPreferences(std::nullopt, kStandardFontSize, DisplayThemeMode::system, true, TranslationEngine::google,
                            TranslationLanguage::autoDetect, std::nullopt, locale);
}

DisplayPreferences DisplayPreferences::copyWith(const DisplayPreferencesChanges& changes) const {
  std::optional<QString> family = m_fontFamily;
  // The flag wins when both are set. It is needed because an absent fontFamily already means keep
  // the current one.
  if (changes.clearFontFamily) {
    family.reset();
  } else if (changes.fontFamily) {
    family = changes.fontFamily;
  }
  return DisplayPreferences(family, changes.fontSize.value_or(m_fontSize), changes.themeMode.value_or(m_themeMode),
                            changes.onlineTranslationEnabled.value_or(m_onlineTranslationEnabled),
                            changes.translationEngine.value_or(m_translationEngine),
                            changes.translationSourceLanguage.value_or(m_translationSourceLanguage),
                            changes.translationTargetLanguage.value_or(m_translationTargetLanguage));
}

double DisplayPreferences::normalizeFontSize(double size) {
  // Tested first because clamping would let NaN through and turn an infinity into a bound.
  if (!std::isfinite(size)) return kStandardFontSize;
  // For example, 13.5 becomes 14, 12.4 becomes 12 and 20 becomes 18.
  return std::clamp(std::round(size), kMinFontSize, kMaxFontSize);
}

double DisplayPreferences::effectiveTextScale(double systemScale) const {
  // With a system scale of 1, size 18 gives about 1.29; with 2, the product is about 2.57 and is
  // cut to 2.5.
  return std::clamp(systemScale * m_fontSize / kStandardFontSize, 0.85, 2.5);
}

}  // namespace tovan
