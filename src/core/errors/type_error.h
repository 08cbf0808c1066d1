#pragma once

#include <QString>
#include <stdexcept>

namespace tovan {

// A value of the wrong JSON type where a record demands a given type, or a required key that is missing.
class TypeError : public std::runtime_error {
 public:
  explicit TypeError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

}  // namespace tovan
