/*
 * Converts the answer about a cancellation code between JSON and its struct, with the same three
 * keys in both directions.
 */
#include "features/auth/data/account_cancellation_code_data.h"

#include "features/auth/data/auth_json_fields.h"

namespace tovan {

AccountCancellationCodeData AccountCancellationCodeData::fromJson(const QJsonObject& json) {
  using namespace auth_json;
  const QString record = QStringLiteral("AccountCancellationCodeData");
  AccountCancellationCodeData data;
  // An exception from any field helper leaves at once, so no half-filled value is returned.
  data.credentialType = requiredText(json, QStringLiteral("credential_type"), record);
  data.expiresAt = requiredTimestamp(json, QStringLiteral("expires_at"), record);
  data.resendAfterSeconds = requiredInteger(json, QStringLiteral("resend_after_seconds"), record);
  return data;
}

QJsonObject AccountCancellationCodeData::toJson() const {
  // The delay stays a JSON number, while the time is written as text.
  return {{QStringLiteral("credential_type"), credentialType},
          {QStringLiteral("expires_at"), auth_json::timestampText(expiresAt)},
          {QStringLiteral("resend_after_seconds"), resendAfterSeconds}};
}

}  // namespace tovan
