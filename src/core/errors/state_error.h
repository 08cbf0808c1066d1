#pragma once

#include <QString>
#include <stdexcept>

#include "core/errors/error.h"

namespace tovan {

// An operation reached a state it cannot continue from (a success answer without its data, a closed
// connection); the message is shown or logged as it is.
class StateError : public Error {
 public:
  explicit StateError(const QString& message) : Error(message.toStdString()), m_message(message) {}
  QString message() const { return m_message; }

 private:
  QString m_message;
};

}  // namespace tovan
