#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace tovan {

// The answer to a request for an account-cancellation verification code.
struct AccountCancellationCodeData {
  QString credentialType;
  QDateTime expiresAt;
  qint64 resendAfterSeconds = 0;

  static AccountCancellationCodeData fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
};

}  // namespace tovan
