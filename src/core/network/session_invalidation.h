#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace tovan {

// Why the server ended a session.
enum class SessionInvalidationReason {
  // HTTP 401 with business code "1402".
  Expired,
  // HTTP 401 with "1403", or the socket closed with 4001 "SESSION_REPLACED".
  Replaced,
};

// The request extra that marks a request whose session event was already raised.
inline QString sessionInvalidationNotifiedExtra() { return QStringLiteral("session_invalidation_notified"); }

// Status 401 with the code "1402" (a number or its text) is expired, with "1403" replaced; else none.
std::optional<SessionInvalidationReason> classifyHttpSessionInvalidation(const QJsonValue& code,
                                                                         std::optional<int> statusCode);
std::optional<SessionInvalidationReason> classifyHttpSessionInvalidation(const std::optional<QString>& code,
                                                                         std::optional<int> statusCode);
// Close code 4001 with the trimmed reason "SESSION_REPLACED" is replaced; else none.
std::optional<SessionInvalidationReason> classifyWebSocketSessionInvalidation(int closeCode, const QString& reason);

// The body's "code" when present and not null, else the "code" of its "error" object; else none.
std::optional<QJsonValue> sessionInvalidationCodeFromPayload(const QJsonValue& body);
// The trimmed, non-empty "message" of the body, else of its "error" object; else none.
std::optional<QString> sessionInvalidationMessageFromPayload(const QJsonValue& body);

}  // namespace tovan
