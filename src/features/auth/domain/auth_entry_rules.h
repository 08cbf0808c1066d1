#pragma once

#include <QString>

namespace tovan {

// What a sign-in identifier is.
enum class LoginAccountType { email, phone, invalid };

// The trimmed text is an e-mail address (a top-level part of at least two letters).
bool isValidEmail(const QString& text);
// The trimmed text is a mainland mobile number: eleven digits beginning with 1.
bool isValidPhone(const QString& text);
// E-mail first, then phone.
LoginAccountType accountTypeOf(const QString& text);

}  // namespace tovan
