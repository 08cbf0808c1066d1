#pragma once

#include <QString>
#include <stdexcept>

namespace tovan {

// Input that does not have the expected format: malformed JSON or date text, or a record whose identity or
// count is unusable. message() is the exact text callers compare against.
class FormatException : public std::runtime_error {
 public:
  explicit FormatException(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

}  // namespace tovan
