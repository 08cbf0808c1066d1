/*
 * Converts translation engines to display labels and to the lowercase names used for storage and
 * lookup.
 */
#include "features/display_settings/domain/translation_engine.h"

namespace tovan {

QString labelOf(TranslationEngine engine) {
  return engine == TranslationEngine::bing ? QStringLiteral("Bing") : QStringLiteral("Google");
}

QString nameOf(TranslationEngine engine) {
  return engine == TranslationEngine::bing ? QStringLiteral("bing") : QStringLiteral("google");
}

// The comparison is case-sensitive: "bing" gives bing, while "Bing" gives google.
TranslationEngine translationEngineFromName(const QString& name) {
  return name == QLatin1String("bing") ? TranslationEngine::bing : TranslationEngine::google;
}

QList<TranslationEngine> translationEngineValues() { return {TranslationEngine::google, TranslationEngine::bing}; }

}  // namespace tovan
