#pragma once

#include <QString>

namespace tovan {

// Where a verification code is sent.
enum class AuthCodeChannel { email, sms };

// "email" or "sms".
inline QString authCodeChannelWireValue(AuthCodeChannel channel) {
  return channel == AuthCodeChannel::sms ? QStringLiteral("sms") : QStringLiteral("email");
}

}  // namespace tovan
