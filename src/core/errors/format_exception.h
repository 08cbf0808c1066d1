#pragma once

#include <QString>
#include <stdexcept>

namespace tovan {

// Input that does not have the expected form (an unparsable address, a malformed record).
class FormatException : public std::runtime_error {
 public:
  explicit FormatException(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
  QString message() const { return m_message; }

 private:
  QString m_message;
};

}  // namespace tovan
