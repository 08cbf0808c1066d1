#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <functional>

#include "core/json/json_value.h"
#include "core/network/payload_protection_config.h"

namespace tovan {

// Seals JSON objects into the protection envelope {"enc", "kid", "iv", "payload"} with AES-256-GCM and
// opens them again. Stateless between calls; failures throw PayloadProtectionException with the fixed texts.
class PayloadProtectionCodec {
 public:
  // n random bytes; the default is the operating system's secure random source.
  using RandomSource = std::function<QByteArray(int count)>;

  static constexpr int kNonceBytes = 12;
  static constexpr int kTagBytes = 16;
  static constexpr int kKeyBytes = 32;

  explicit PayloadProtectionCodec(PayloadProtectionConfig config, RandomSource random = {});

  const PayloadProtectionConfig& config() const { return m_config; }

  static QString algorithm() { return QStringLiteral("A256GCM"); }

  QJsonObject encrypt(const QJsonObject& payload) const;
  // The same for the wire format's JSON: the sealed text keeps the payload's key order and numbers as written.
  JsonObject encryptJson(const JsonObject& payload) const;
  QJsonObject decrypt(const QJsonObject& envelope) const;
  // The opened payload as its text, checked as decrypt checks it.
  QByteArray decryptText(const QJsonObject& envelope) const;

 private:
  QByteArray decodeRawKey() const;
  // The envelope's "kid", "iv" and "payload" for the plaintext.
  struct Sealed {
    QString keyId;
    QString iv;
    QString payload;
  };
  Sealed seal(const QByteArray& plaintext) const;
  static QByteArray aad(const QString& iv, const QString& keyId);
  static QString readString(const QJsonObject& envelope, const QString& field);
  QByteArray secureRandomBytes(int count) const;

  PayloadProtectionConfig m_config;
  RandomSource m_random;
};

}  // namespace tovan
