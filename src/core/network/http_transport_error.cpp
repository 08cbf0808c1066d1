/*
 * Composes the full text of a failed exchange once, at construction, and gives each error kind the
 * name used in that text.
 */
#include "core/network/http_transport_error.h"

namespace tovan {

HttpTransportError::HttpTransportError(HttpErrorKind kind, HttpRequest request, QString message,
                                       std::optional<HttpResponse> response, std::exception_ptr cause)
    : Error("HttpTransportError"),
      m_kind(kind),
      m_request(std::move(request)),
      m_message(std::move(message)),
      m_response(std::move(response)),
      m_cause(std::move(cause)) {
  // Built from the members because the request and message parameters have been moved from by now.
  // what() returns a pointer into this string, so it must live as long as the error. A BadResponse
  // to GET /users with the message "no user" reads "HttpTransportError [badResponse] GET /users:
  // no user".
  m_what = QString(QStringLiteral("HttpTransportError [") + kindName(m_kind) + QStringLiteral("] ") +
                   QString::fromLatin1(m_request.method) + QLatin1Char(' ') + m_request.path + QStringLiteral(": ") +
                   m_message)
               .toStdString();
}

QString HttpTransportError::kindName(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::ConnectionTimeout: return QStringLiteral("connectionTimeout");
    case HttpErrorKind::SendTimeout: return QStringLiteral("sendTimeout");
    case HttpErrorKind::ReceiveTimeout: return QStringLiteral("receiveTimeout");
    case HttpErrorKind::BadCertificate: return QStringLiteral("badCertificate");
    case HttpErrorKind::BadResponse: return QStringLiteral("badResponse");
    case HttpErrorKind::Cancelled: return QStringLiteral("cancel");
    case HttpErrorKind::ConnectionError: return QStringLiteral("connectionError");
    case HttpErrorKind::Unknown: return QStringLiteral("unknown");
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets a
  // compiler warn when a new kind lacks a name.
  return QStringLiteral("unknown");
}

}  // namespace tovan
