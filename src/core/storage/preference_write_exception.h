#pragma once

#include <QString>
#include <stdexcept>

namespace tovan {

// A write to the key-value preference store did not reach the disk.
class PreferenceWriteException : public std::runtime_error {
 public:
  explicit PreferenceWriteException(const QString& key)
      : std::runtime_error("preference write failed: " + key.toStdString()), m_key(key) {}
  const QString& key() const { return m_key; }

 private:
  QString m_key;
};

}  // namespace tovan
