#pragma once

#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/errors/error.h"
#include "core/network/session_invalidation.h"

namespace tovan {

class HttpTransportError;

// A failed server call as callers and, in the end, the user see it.
class ApiException : public Error {
 public:
  explicit ApiException(QString message, std::optional<QString> code = std::nullopt,
                        std::optional<int> statusCode = std::nullopt, std::optional<QString> requestId = std::nullopt,
                        std::shared_ptr<const HttpTransportError> cause = nullptr);

  // The text shown to the user.
  QString message() const { return m_message; }
  // The business code in decimal text.
  std::optional<QString> code() const { return m_code; }
  std::optional<int> statusCode() const { return m_statusCode; }
  std::optional<QString> requestId() const { return m_requestId; }
  // The transport error this was made from.
  const std::shared_ptr<const HttpTransportError>& cause() const { return m_cause; }

  std::optional<SessionInvalidationReason> sessionInvalidationReason() const;

  // "ApiException(message: …, code: …, statusCode: …, requestId: …)", absent values as "null".
  QString toString() const;
  const char* what() const noexcept override { return m_what.c_str(); }

 private:
  QString m_message;
  std::optional<QString> m_code;
  std::optional<int> m_statusCode;
  std::optional<QString> m_requestId;
  std::shared_ptr<const HttpTransportError> m_cause;
  std::string m_what;
};

// The text to show for a failure: an ApiException's trimmed message when it is not blank, else the fallback.
QString apiErrorText(const std::exception_ptr& failure, const QString& fallback);

}  // namespace tovan
