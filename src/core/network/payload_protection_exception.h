#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

#include "core/errors/error.h"

namespace tovan {

// A failure to seal or open a protected payload. The message is one of the fixed protection texts.
class PayloadProtectionException : public Error {
 public:
  explicit PayloadProtectionException(const QString& message, QString causeText = {},
                                      std::exception_ptr cause = nullptr);

  QString message() const { return m_message; }
  // Describes the kept cause; empty when there is none.
  QString causeText() const { return m_causeText; }
  std::exception_ptr cause() const { return m_cause; }
  // "PayloadProtectionException: " + message, then " (" + cause + ")" when a cause is kept.
  QString toString() const;

 private:
  QString m_message;
  QString m_causeText;
  std::exception_ptr m_cause;
};

}  // namespace tovan
