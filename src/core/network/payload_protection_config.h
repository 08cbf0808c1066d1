#pragma once

#include <QString>

namespace tovan {

// The payload protection key of one server environment: a key id sent in clear and the base64 text of a
// 32-byte AES-256 key. Whether the key decodes to 32 bytes is checked only when it is used.
struct PayloadProtectionConfig {
  QString keyId;
  QString key;

  bool isConfigured() const { return !keyId.trimmed().isEmpty() && !key.trimmed().isEmpty(); }
  friend bool operator==(const PayloadProtectionConfig&, const PayloadProtectionConfig&) = default;
};

}  // namespace tovan
