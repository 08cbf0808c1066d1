#pragma once

#include <QString>
#include <stdexcept>

namespace tovan {

// An argument the caller passed is unusable: name() is the argument, message() says why.
class ArgumentError : public std::invalid_argument {
 public:
  ArgumentError(const QString& name, const QString& message)
      : std::invalid_argument(
            QString(QStringLiteral("Invalid argument(s) (") + name + QStringLiteral("): ") + message).toStdString()),
        m_name(name),
        m_message(message) {}

  const QString& name() const { return m_name; }
  const QString& message() const { return m_message; }

 private:
  QString m_name;
  QString m_message;
};

}  // namespace tovan
