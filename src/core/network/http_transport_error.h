#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

#include "core/errors/error.h"
#include "core/network/http_request.h"
#include "core/network/http_response.h"

namespace tovan {

enum class HttpErrorKind {
  ConnectionTimeout,
  SendTimeout,
  ReceiveTimeout,
  BadCertificate,
  // A status outside 200 to 299; the error carries the response.
  BadResponse,
  Cancelled,
  ConnectionError,
  Unknown,
};

// A failed HTTP exchange as the client reports it: its kind, the request, the response when there is one,
// a message and the underlying failure.
class HttpTransportError : public Error {
 public:
  HttpTransportError(HttpErrorKind kind, HttpRequest request, QString message = {},
                     std::optional<HttpResponse> response = std::nullopt, std::exception_ptr cause = nullptr);

  HttpErrorKind kind() const { return m_kind; }
  const HttpRequest& request() const { return m_request; }
  const std::optional<HttpResponse>& response() const { return m_response; }
  QString message() const { return m_message; }
  std::exception_ptr cause() const { return m_cause; }
  // The name of a kind as the logs print it ("connectionTimeout", "badResponse", ...).
  static QString kindName(HttpErrorKind kind);

  const char* what() const noexcept override { return m_what.c_str(); }

 private:
  HttpErrorKind m_kind;
  HttpRequest m_request;
  QString m_message;
  std::optional<HttpResponse> m_response;
  std::exception_ptr m_cause;
  std::string m_what;
};

}  // namespace tovan
