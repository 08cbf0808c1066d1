/*
 * Holds what is known of a failed call and renders it as text for logs and for the user. Whether
 * the failure ends the session is worked out from the code and status at each request, not stored.
 */
#include "core/network/api_exception.h"

namespace tovan {

ApiException::ApiException(QString message, std::optional<QString> code, std::optional<int> statusCode,
                           std::optional<QString> requestId, std::shared_ptr<const HttpTransportError> cause)
    : Error("ApiException"),
      m_message(std::move(message)),
      m_code(std::move(code)),
      m_statusCode(statusCode),
      m_requestId(std::move(requestId)),
      m_cause(std::move(cause)) {
  // Built once here because what() returns a pointer into this string, which must live as long as
  // the exception.
  m_what = toString().toStdString();
}

std::optional<SessionInvalidationReason> ApiException::sessionInvalidationReason() const {
  return classifyHttpSessionInvalidation(m_code, m_statusCode);
}

QString ApiException::toString() const {
  const QString null = QStringLiteral("null");
  return QStringLiteral("ApiException(message: ") + m_message + QStringLiteral(", code: ") + m_code.value_or(null) +
         QStringLiteral(", statusCode: ") + (m_statusCode ? QString::number(*m_statusCode) : null) +
         QStringLiteral(", requestId: ") + m_requestId.value_or(null) + QLatin1Char(')');
}

QString apiErrorText(const std::exception_ptr& failure, const QString& fallback) {
  try {
    // Rethrowing is the way to learn the type behind the pointer, which must not be null.
    std::rethrow_exception(failure);
  } catch (const ApiException& error) {
    const QString message = error.message().trimmed();
    return message.isEmpty() ? fallback : message;
  } catch (...) {
    return fallback;
  }
}

}  // namespace tovan
