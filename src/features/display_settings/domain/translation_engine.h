#pragma once

#include <QList>
#include <QString>

namespace tovan {

// The web translator tried first, stored by value name.
enum class TranslationEngine { google, bing };

QString labelOf(TranslationEngine engine);
QString nameOf(TranslationEngine engine);
// Exact name match, else google.
TranslationEngine translationEngineFromName(const QString& name);
QList<TranslationEngine> translationEngineValues();

}  // namespace tovan
