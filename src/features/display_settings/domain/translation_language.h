#pragma once

#include <QList>
#include <QLocale>
#include <QString>

namespace tovan {

// A language of the translation settings, stored by value name.
enum class TranslationLanguage {
  system,
  autoDetect,
  chineseSimplified,
  english,
  japanese,
  korean,
  french,
  german,
  spanish,
};

// The label shown in the dropdowns.
QString labelOf(TranslationLanguage language);
// The stored name ("auto" for autoDetect).
QString nameOf(TranslationLanguage language);
// The code sent to the translators; empty for system.
QString codeOf(TranslationLanguage language);
// Neither system nor auto, and with a code.
bool isTranslationTarget(TranslationLanguage language);

QList<TranslationLanguage> translationLanguageValues();
// The translation targets in declaration order.
QList<TranslationLanguage> translationTargetValues();
// Exact (case-sensitive) name match, else autoDetect.
TranslationLanguage translationLanguageFromName(const QString& name);
// translationLanguageFromName when that is a target, else the platform default target.
TranslationLanguage translationTargetFromName(const QString& name, const QLocale& locale = QLocale::system());
// From the locale's language: zh, ja, ko, fr, de, es map to their language, everything else to english.
TranslationLanguage platformDefaultTranslationTarget(const QLocale& locale = QLocale::system());

}  // namespace tovan
