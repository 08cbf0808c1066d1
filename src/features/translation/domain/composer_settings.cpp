/*
 * Translates the composer's modes and languages to names and back, and languages to display
 * labels. The name functions hold the spelling for both directions: the lookups go through the
 * enum values and compare each one's name with the input. A new language therefore needs a name, a
 * label and an entry in the list of all languages.
 */
#include "features/translation/domain/composer_settings.h"

namespace tovan {

QString composerTranslationModeName(ComposerTranslationMode mode) {
  return mode == ComposerTranslationMode::automatic ? QStringLiteral("automatic") : QStringLiteral("off");
}

QString composerTranslationLanguageName(ComposerTranslationLanguage language) {
  switch (language) {
    case ComposerTranslationLanguage::automatic: return QStringLiteral("automatic");
    case ComposerTranslationLanguage::chinese: return QStringLiteral("chinese");
    case ComposerTranslationLanguage::english: return QStringLiteral("english");
    case ComposerTranslationLanguage::japanese: return QStringLiteral("japanese");
    case ComposerTranslationLanguage::korean: return QStringLiteral("korean");
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return QStringLiteral("automatic");
}

// The comparison is exact: "Automatic" or " off" gives none, and the caller picks the fallback.
std::optional<ComposerTranslationMode> composerTranslationModeFromName(const QString& name) {
  for (ComposerTranslationMode mode : {ComposerTranslationMode::off, ComposerTranslationMode::automatic}) {
    if (composerTranslationModeName(mode) == name) return mode;
  }
  return std::nullopt;
}

std::optional<ComposerTranslationLanguage> composerTranslationLanguageFromName(const QString& name) {
  for (ComposerTranslationLanguage language : allComposerTranslationLanguages()) {
    if (composerTranslationLanguageName(language) == name) return language;
  }
  return std::nullopt;
}

QString composerTranslationLanguageLabel(ComposerTranslationLanguage language) {
  switch (language) {
    case ComposerTranslationLanguage::automatic: return QStringLiteral("自动");
    case ComposerTranslationLanguage::chinese: return QStringLiteral("中文");
    case ComposerTranslationLanguage::english: return QStringLiteral("English");
    case ComposerTranslationLanguage::japanese: return QStringLiteral("日本語");
    case ComposerTranslationLanguage::korean: return QStringLiteral("한국어");
  }
  return QString();
}

// The name lookup searches this list, so a language left out could still be written by name but
// would read back as none.
QList<ComposerTranslationLanguage> allComposerTranslationLanguages() {
  return {ComposerTranslationLanguage::automatic, ComposerTranslationLanguage::chinese,
          ComposerTranslationLanguage::english, ComposerTranslationLanguage::japanese,
          ComposerTranslationLanguage::korean};
}

}  // namespace tovan
