#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tovan {

enum class ComposerTranslationMode { off, automatic };
enum class ComposerTranslationLanguage { automatic, chinese, english, japanese, korean };

// The enum value's name ("off", "automatic"; "automatic", "chinese", ...), as stored.
QString composerTranslationModeName(ComposerTranslationMode mode);
QString composerTranslationLanguageName(ComposerTranslationLanguage language);
std::optional<ComposerTranslationMode> composerTranslationModeFromName(const QString& name);
std::optional<ComposerTranslationLanguage> composerTranslationLanguageFromName(const QString& name);
// "自动", "中文", "English", "日本語", "한국어".
QString composerTranslationLanguageLabel(ComposerTranslationLanguage language);
QList<ComposerTranslationLanguage> allComposerTranslationLanguages();

// A conversation's choice of automatic translation of incoming messages; an immutable value.
struct ComposerSettings {
  ComposerTranslationMode mode = ComposerTranslationMode::off;
  ComposerTranslationLanguage language = ComposerTranslationLanguage::automatic;

  static ComposerSettings defaults() { return {}; }
  // Automatic mode with a chosen language.
  bool translatesAutomatically() const {
    return mode == ComposerTranslationMode::automatic && language != ComposerTranslationLanguage::automatic;
  }
  friend bool operator==(const ComposerSettings&, const ComposerSettings&) = default;
};

}  // namespace tovan
