/*
 * Converts a submitted cancellation between JSON and its struct, with the same three keys in both
 * directions.
 */
#include "features/auth/data/account_cancellation_result.h"

#include "features/auth/data/auth_json_fields.h"

namespace tovan {

AccountCancellationResult AccountCancellationResult::fromJson(const QJsonObject& json) {
  using namespace auth_json;
  const QString record = QStringLiteral("AccountCancellationResult");
  AccountCancellationResult result;
  // The status is kept as received text and not compared with a list of known values.
  result.status = requiredText(json, QStringLiteral("status"), record);
  result.requestedAt = requiredTimestamp(json, QStringLiteral("requested_at"), record);
  result.finalizeAt = requiredTimestamp(json, QStringLiteral("finalize_at"), record);
  return result;
}

QJsonObject AccountCancellationResult::toJson() const {
  // JSON has no date type, so both times are written through timestampText.
  return {{QStringLiteral("status"), status},
          {QStringLiteral("requested_at"), auth_json::timestampText(requestedAt)},
          {QStringLiteral("finalize_at"), auth_json::timestampText(finalizeAt)}};
}

}  // namespace tovan
