#pragma once

#include <QString>
#include <stdexcept>

#include "core/errors/error.h"

namespace tovan {

// A value of the wrong JSON type where a record demands a given type, or a required key that is missing.
class TypeError : public Error {
 public:
  explicit TypeError(const QString& message) : Error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

}  // namespace tovan
