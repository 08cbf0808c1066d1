/*
 * Sets the version and variant bits in 16 secure random bytes, then hyphenates their hex text.
 */
#include "core/identity/uuid_v4.h"

#include "core/crypto/secure_random.h"

namespace tovan {

QString newUuidV4() {
  QByteArray bytes = secureRandomBytes(16);
  // The high nibble becomes the version: 0xAB turns into 0x4B.
  bytes[6] = static_cast<char>((static_cast<quint8>(bytes[6]) & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((static_cast<quint8>(bytes[8]) & 0x3F) | 0x80);
  const QString hex = QString::fromLatin1(bytes.toHex());
  return hex.left(8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
         hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20);
}

}  // namespace tovan
