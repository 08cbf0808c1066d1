#pragma once

#include <QString>
#include <stdexcept>

#include "core/errors/error.h"

namespace tovan {

// Input that does not have the expected format: malformed JSON or date text, or a record whose identity or
// count is unusable. message() is the exact text callers compare against.
class FormatException : public Error {
 public:
  explicit FormatException(const QString& message) : Error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

}  // namespace tovan
