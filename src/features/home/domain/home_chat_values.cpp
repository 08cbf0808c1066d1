/*
 * Folds a text to a placeholder number from 0 to 5 and recognises default avatar tokens with a
 * pattern built once, on first use.
 */
#include "features/home/domain/home_chat_values.h"

#include <QRegularExpression>

namespace tovan::home_values {

int chatAvatarIndex(const QString& text) {
  qint64 sum = 0;
  for (QChar c : text) sum += c.unicode();
  return static_cast<int>(((sum % 6) + 6) % 6);
}

bool isDefaultUserAvatarToken(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^default_avatar([0-9]+|\\.png)?$"));
  return pattern.match(text.trimmed().toLower()).hasMatch();
}

}  // namespace tovan::home_values
