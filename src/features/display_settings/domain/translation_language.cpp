/*
 * Keeps the translation languages in one table and answers label, name, code and list queries from
 * it. Stored names are turned back into languages by a scan of that table. Target lookups add a
 * second step that replaces anything unusable as a target with a default taken from the locale.
 */
#include "features/display_settings/domain/translation_language.h"

#include <array>

namespace tovan {

namespace {

struct LanguageRow {
  TranslationLanguage value;
  const char* name;
  const char* label;  // UTF-8
  const char* code;
};

// Rows must stay in the enum's declaration order because rowOf uses the enum value as the index:
// japanese is 4, so it has to be the fifth row. The array size must grow together with the enum.
constexpr std::array<LanguageRow, 9> kLanguages{{
    {TranslationLanguage::system, "system", "跟随系统", ""},
    {TranslationLanguage::autoDetect, "auto", "自动检测", "auto"},
    {TranslationLanguage::chineseSimplified, "chineseSimplified", "简体中文", "zh-CN"},
    {TranslationLanguage::english, "english", "English", "en"},
    {TranslationLanguage::japanese, "japanese", "日本语", "ja"},
    {TranslationLanguage::korean, "korean", "한국어", "ko"},
    {TranslationLanguage::french, "french", "Français", "fr"},
    {TranslationLanguage::german, "german", "Deutsch", "de"},
    {TranslationLanguage::spanish, "spanish", "Español", "es"},
}};

const LanguageRow& rowOf(TranslationLanguage language) { return kLanguages[static_cast<std::size_t>(language)]; }

}  // namespace

QString labelOf(TranslationLanguage language) { return QString::fromUtf8(rowOf(language).label); }
QString nameOf(TranslationLanguage language) { return QString::fromLatin1(rowOf(language).name); }
QString codeOf(TranslationLanguage language) { return QString::fromLatin1(rowOf(language).code); }

bool isTranslationTarget(TranslationLanguage language) {
  return language != TranslationLanguage::system && language != TranslationLanguage::autoDetect &&
         !codeOf(language).isEmpty();
}

QList<TranslationLanguage> translationLanguageValues() {
  QList<TranslationLanguage> values;
  for (const auto& row : kLanguages) values.append(row.value);
  return values;
}

QList<TranslationLanguage> translationTargetValues() {
  QList<TranslationLanguage> values;
  for (const auto& row : kLanguages) {
    if (isTranslationTarget(row.value)) values.append(row.value);
  }
  return values;
}

TranslationLanguage translationLanguageFromName(const QString& name) {
  for (const auto& row : kLanguages) {
    if (name == QLatin1String(row.name)) return row.value;
  }
  return TranslationLanguage::autoDetect;
}

// An unknown name and "auto" both come back as autoDetect, which is no target, so both end at the
// locale's language: "xx" under ja_JP gives japanese.
TranslationLanguage translationTargetFromName(const QString& name, const QLocale& locale) {
  const TranslationLanguage language = translationLanguageFromName(name);
  return isTranslationTarget(language) ? language : platformDefaultTranslationTarget(locale);
}

// Only the language part of the locale counts, not script or region: zh_TW gives chineseSimplified
// and pt_BR gives english.
TranslationLanguage platformDefaultTranslationTarget(const QLocale& locale) {
  const QString language = QLocale::languageToCode(locale.language()).toLower();
  if (language == QLatin1String("zh")) return TranslationLanguage::chineseSimplified;
  if (language == QLatin1String("ja")) return TranslationLanguage::japanese;
  if (language == QLatin1String("ko")) return TranslationLanguage::korean;
  if (language == QLatin1String("fr")) return TranslationLanguage::french;
  if (language == QLatin1String("de")) return TranslationLanguage::german;
  if (language == QLatin1String("es")) return TranslationLanguage::spanish;
  return TranslationLanguage::english;
}

}  // namespace tovan
