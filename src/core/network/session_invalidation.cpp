/*
 * Decides from a status or close code and a JSON body whether a failure means that the session
 * ended, and why. The payload helpers extract the code and the message, and the classifiers map a
 * code to a reason. No state is kept, and a body of an unexpected shape yields none rather than an
 * error.
 */
#include "core/network/session_invalidation.h"

#include <QJsonObject>

#include "core/json/qt_json_text.h"

namespace tovan {

std::optional<SessionInvalidationReason> classifyHttpSessionInvalidation(const std::optional<QString>& code,
                                                                         std::optional<int> statusCode) {
  // A missing status compares unequal to 401, so it ends here too. Code "1403" with status 403 is
  // also none.
  if (statusCode != 401 || !code) return std::nullopt;
  if (*code == QStringLiteral("1402")) return SessionInvalidationReason::Expired;
  if (*code == QStringLiteral("1403")) return SessionInvalidationReason::Replaced;
  return std::nullopt;
}

std::optional<SessionInvalidationReason> classifyHttpSessionInvalidation(const QJsonValue& code,
                                                                         std::optional<int> statusCode) {
  return classifyHttpSessionInvalidation(jsonTextForm(code), statusCode);
}

std::optional<SessionInvalidationReason> classifyWebSocketSessionInvalidation(int closeCode, const QString& reason) {
  if (closeCode == 4001 && reason.trimmed() == QStringLiteral("SESSION_REPLACED")) {
    return SessionInvalidationReason::Replaced;
  }
  return std::nullopt;
}

std::optional<QJsonValue> sessionInvalidationCodeFromPayload(const QJsonValue& body) {
  if (!body.isObject()) return std::nullopt;
  const QJsonObject object = body.toObject();
  const QJsonValue code = object.value(QStringLiteral("code"));
  // An explicit null counts as missing, so {"code":null,"error":{"code":1403}} yields 1403.
  // Another value wins over the nested one even when it is no session code.
  if (!code.isUndefined() && !code.isNull()) return code;
  const QJsonValue error = object.value(QStringLiteral("error"));
  if (error.isObject()) {
    const QJsonValue nested = error.toObject().value(QStringLiteral("code"));
    if (!nested.isUndefined()) return nested;
  }
  return std::nullopt;
}

std::optional<QString> sessionInvalidationMessageFromPayload(const QJsonValue& body) {
  if (!body.isObject()) return std::nullopt;
  const QJsonObject object = body.toObject();
  // toString() gives an empty text for a missing or non-string value, so a message of 5 or of
  // blanks falls through to the nested one.
  const QString message = object.value(QStringLiteral("message")).toString().trimmed();
  if (!message.isEmpty()) return message;
  const QJsonValue error = object.value(QStringLiteral("error"));
  if (error.isObject()) {
    const QString nested = error.toObject().value(QStringLiteral("message")).toString().trimmed();
    if (!nested.isEmpty()) return nested;
  }
  return std::nullopt;
}

}  // namespace tovan
