/*
 * Sorts a sign-in identifier into e-mail, phone or invalid by matching the whole trimmed text
 * against fixed patterns.
 */
#include "features/auth/domain/auth_entry_rules.h"

#include <QRegularExpression>

namespace tovan {

bool isValidEmail(const QString& text) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}")));
  return pattern.match(text.trimmed()).hasMatch();
}

bool isValidPhone(const QString& text) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("1[0-9]{10}")));
  return pattern.match(text.trimmed()).hasMatch();
}

LoginAccountType accountTypeOf(const QString& text) {
  // An e-mail needs an @ and a phone has digits alone, so no text passes both checks.
  if (isValidEmail(text)) return LoginAccountType::email;
  if (isValidPhone(text)) return LoginAccountType::phone;
  return LoginAccountType::invalid;
}

}  // namespace tovan
