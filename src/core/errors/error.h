#pragma once

#include <QString>
#include <stdexcept>
#include <string>

namespace tovan {

// The base of the client's own errors: one catch clause tells them from the errors of libraries and the
// standard library. what() is the UTF-8 text for logs; each subclass adds what its callers act on (the text to
// show, a code, a key). The one exception is ArgumentError, which stays a std::invalid_argument.
class Error : public std::runtime_error {
 public:
  explicit Error(const QString& what) : std::runtime_error(what.toStdString()) {}
  explicit Error(const std::string& what) : std::runtime_error(what) {}
  explicit Error(const char* what) : std::runtime_error(what) {}
};

}  // namespace tovan
