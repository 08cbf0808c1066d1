#pragma once

#include <QString>
#include <stdexcept>

#include "core/errors/error.h"

namespace tovan {

// A write to the key-value preference store did not reach the disk.
class PreferenceWriteException : public Error {
 public:
  explicit PreferenceWriteException(const QString& key)
      : Error("preference write failed: " + key.toStdString()), m_key(key) {}
  const QString& key() const { return m_key; }

 private:
  QString m_key;
};

}  // namespace tovan
