/*
 * Seals a JSON object with AES-256-GCM into a four-field envelope and opens such envelopes. Both
 * encrypt forms serialise the payload and hand the text to seal, which decodes the key, draws a
 * nonce and calls sealGcm; decrypt parses the text that decryptText has authenticated and checked.
 * The key id and the iv text are bound in as associated data, built by aad for both directions, so
 * changing either one makes opening fail. Key and nonce sizes are checked before the OpenSSL
 * helpers run, because these work on raw pointers.
 */
#include "core/network/payload_protection_codec.h"

#include <openssl/evp.h>
#include <QJsonDocument>
#include <QStringDecoder>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/crypto/openssl_library.h"
#include "core/crypto/secure_random.h"
#include "core/json/json_text.h"
#include "core/json/qt_json_text.h"
#include "core/network/payload_protection_exception.h"

namespace tovan {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(OpenSslLibrary::cipherContextFree)>;

// A view without a copy: the pointer holds only while the array lives unchanged.
const unsigned char* bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }

// AES-256-GCM: returns the ciphertext followed by the 16-byte tag.
QByteArray sealGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad, const QByteArray& plaintext) {
  const OpenSslLibrary& ssl = OpenSslLibrary::get();
  // The smart pointer frees the context on return and on throw. A null context stops the chain
  // below at its first test.
  CipherContext context(ssl.cipherContextNew(), ssl.cipherContextFree);
  // GCM adds no padding, so the ciphertext is as long as the plaintext: 5 bytes of input give 5 +
  // 16 = 21 bytes of output.
  QByteArray out(plaintext.size() + PayloadProtectionCodec::kTagBytes, Qt::Uninitialized);
  auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
  int length = 0;
  int finalLength = 0;
  // The order is fixed: cipher, nonce length, key and nonce, associated data, plaintext, final
  // step, and only then the tag. The null output pointer in the first encryptUpdate marks its
  // input as associated data, and the length it sets is overwritten by the plaintext call. The
  // chain stops at the first step that fails.
  const bool ok =
      context && ssl.encryptInit(context.get(), ssl.aes256Gcm(), nullptr, nullptr, nullptr) == 1 &&
      ssl.cipherContextCtrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
      ssl.encryptInit(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
      ssl.encryptUpdate(context.get(), nullptr, &length, bytes(aad), static_cast<int>(aad.size())) == 1 &&
      ssl.encryptUpdate(context.get(), outBytes, &length, bytes(plaintext), static_cast<int>(plaintext.size())) == 1 &&
      ssl.encryptFinal(context.get(), outBytes + length, &finalLength) == 1 &&
      ssl.cipherContextCtrl(context.get(), EVP_CTRL_GCM_GET_TAG, PayloadProtectionCodec::kTagBytes,
                            outBytes + length + finalLength) == 1;
  if (!ok) throw std::runtime_error("AES-GCM encryption failed");
  out.resize(length + finalLength + PayloadProtectionCodec::kTagBytes);
  return out;
}

// The tag comes by value because OpenSSL's control call takes a non-const pointer, which
// tag.data() supplies from this private copy.
QByteArray openGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad, const QByteArray& ciphertext,
                   QByteArray tag) {
  const OpenSslLibrary& ssl = OpenSslLibrary::get();
  CipherContext context(ssl.cipherContextNew(), ssl.cipherContextFree);
  QByteArray out(ciphertext.size(), Qt::Uninitialized);
  auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
  int length = 0;
  int finalLength = 0;
  // The tag must be set before decryptFinal, which compares it. Until that succeeds the bytes in
  // the output buffer are unverified, so they are returned only after the check. A wrong key,
  // changed data and a failed library call end in the same error.
  const bool ok =
      context && ssl.decryptInit(context.get(), ssl.aes256Gcm(), nullptr, nullptr, nullptr) == 1 &&
      ssl.cipherContextCtrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
      ssl.decryptInit(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
      ssl.decryptUpdate(context.get(), nullptr, &length, bytes(aad), static_cast<int>(aad.size())) == 1 &&
      ssl.decryptUpdate(context.get(), outBytes, &length, bytes(ciphertext), static_cast<int>(ciphertext.size())) ==
          1 &&
      ssl.cipherContextCtrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) == 1 &&
      ssl.decryptFinal(context.get(), outBytes + length, &finalLength) > 0;
  if (!ok) throw std::runtime_error("AES-GCM authentication failed");
  out.resize(length + finalLength);
  return out;
}

QByteArray decodeBase64(const QString& text, const char* what) {
  auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  // Converting to Latin-1 may drop or replace characters that do not fit, so the original text is
  // tested too; otherwise a stray character could vanish before the strict decoder sees it.
  const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
  if (!decoded || !ascii) throw std::runtime_error(std::string("invalid base64 in ") + what);
  return *decoded;
}

}  // namespace

PayloadProtectionCodec::PayloadProtectionCodec(PayloadProtectionConfig config, RandomSource random)
    : m_config(std::move(config)), m_random(std::move(random)) {}

// Decoded anew for each seal or open and not stored in the object. Surrounding whitespace in the
// configured text is tolerated. A 32-byte key is 44 base64 characters with one "=" at the end.
QByteArray PayloadProtectionCodec::decodeRawKey() const {
  if (!m_config.isConfigured())
    throw PayloadProtectionException(QStringLiteral("Protection config is not configured."));
  QByteArray key;
  try {
    key = decodeBase64(m_config.key.trimmed(), "key");
  } catch (const std::exception& error) {
    throw PayloadProtectionException(QStringLiteral("Protection key must be valid base64."),
                                     QString::fromUtf8(error.what()), std::current_exception());
  }
  if (key.size() != kKeyBytes)
    throw PayloadProtectionException(QStringLiteral("Protection key must decode to 32 bytes."));
  return key;
}

// Must be byte-identical when sealing and opening. For key id k1 the lines are v1, enc=A256GCM,
// kid=k1 and iv= with the base64 text, not the decoded nonce, joined by single line breaks with
// none at the end.
QByteArray PayloadProtectionCodec::aad(const QString& iv, const QString& keyId) {
  return (QStringLiteral("v1\nenc=") + algorithm() + QStringLiteral("\nkid=") + keyId + QStringLiteral("\niv=") + iv)
      .toUtf8();
}

QString PayloadProtectionCodec::readString(const QJsonObject& envelope, const QString& field) {
  const QJsonValue value = envelope.value(field);
  if (!value.isString() || value.toString().trimmed().isEmpty()) {
    throw PayloadProtectionException(QStringLiteral("Protection envelope field \"") + field +
                                     QStringLiteral("\" is required."));
  }
  // Returned untrimmed, because the kid and iv enter the associated data exactly as received.
  return value.toString();
}

QByteArray PayloadProtectionCodec::secureRandomBytes(int count) const {
  // The namespace qualifier is needed: the bare name would find this member function and recurse.
  return m_random ? m_random(count) : tovan::secureRandomBytes(count);
}

PayloadProtectionCodec::Sealed PayloadProtectionCodec::seal(const QByteArray& plaintext) const {
  // Trimmed once and used for both the associated data and the envelope, so the opening side
  // rebuilds the same bytes.
  const QString keyId = m_config.keyId.trimmed();
  const QByteArray key = decodeRawKey();
  // GCM loses its protection when a nonce repeats under one key, so an injected random source must
  // not repeat its output. Its length is tested because such a source may return any number of
  // bytes.
  const QByteArray nonce = secureRandomBytes(kNonceBytes);
  if (nonce.size() != kNonceBytes) throw PayloadProtectionException(QStringLiteral("Protection IV must be 12 bytes."));
  const QString iv = QString::fromLatin1(nonce.toBase64());
  const QByteArray sealed = sealGcm(key, nonce, aad(iv, keyId), plaintext);
  return {keyId, iv, QString::fromLatin1(sealed.toBase64())};
}

QJsonObject PayloadProtectionCodec::encrypt(const QJsonObject& payload) const {
  // QJsonObject keeps its keys sorted, so the sealed text has that order; encryptJson serves
  // callers whose key order matters.
  const Sealed sealed = seal(QJsonDocument(payload).toJson(QJsonDocument::Compact));
  return QJsonObject{{QStringLiteral("enc"), algorithm()},
                     {QStringLiteral("kid"), sealed.keyId},
                     {QStringLiteral("iv"), sealed.iv},
                     {QStringLiteral("payload"), sealed.payload}};
}

JsonObject PayloadProtectionCodec::encryptJson(const JsonObject& payload) const {
  const Sealed sealed = seal(toJsonText(payload));
  return JsonObject{{QStringLiteral("enc"), algorithm()},
                    {QStringLiteral("kid"), sealed.keyId},
                    {QStringLiteral("iv"), sealed.iv},
                    {QStringLiteral("payload"), sealed.payload}};
}

QJsonObject PayloadProtectionCodec::decrypt(const QJsonObject& envelope) const {
  const auto value = parseJsonValue(decryptText(envelope));
  // Dereferenced without a test because decryptText has already parsed the same bytes and found an
  // object.
  return value->toObject();
}

QByteArray PayloadProtectionCodec::decryptText(const QJsonObject& envelope) const {
  const QString enc = readString(envelope, QStringLiteral("enc"));
  if (enc != algorithm()) throw PayloadProtectionException(QStringLiteral("Unsupported protection algorithm."));
  const QString keyId = readString(envelope, QStringLiteral("kid"));
  const QString iv = readString(envelope, QStringLiteral("iv"));
  const QString payload = readString(envelope, QStringLiteral("payload"));
  const QByteArray key = decodeRawKey();
  try {
    const QByteArray nonce = decodeBase64(iv, "iv");
    const QByteArray sealed = decodeBase64(payload, "payload");
    if (nonce.size() != kNonceBytes)
      throw PayloadProtectionException(QStringLiteral("Protection IV must be 12 bytes."));
    // At least one ciphertext byte must precede the tag: 17 bytes pass, 16 do not. Below, 40
    // sealed bytes would split into 24 of ciphertext and 16 of tag.
    if (sealed.size() < kTagBytes + 1)
      throw PayloadProtectionException(QStringLiteral("Protection payload is too short."));
    const QByteArray plaintext =
        openGcm(key, nonce, aad(iv, keyId), sealed.left(sealed.size() - kTagBytes), sealed.right(kTagBytes));
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder works lazily, so the conversion to QString is what runs it; without this
    // variable hasError would have nothing to report.
    [[maybe_unused]] const QString text = utf8.decode(plaintext);
    if (utf8.hasError()) throw std::runtime_error("payload is not valid UTF-8");
    const auto value = parseJsonValue(plaintext);
    if (!value) throw std::runtime_error("payload is not valid JSON");
    if (!value->isObject()) {
      throw PayloadProtectionException(QStringLiteral("Protection payload must decode to a JSON object."));
    }
    // The opened bytes themselves are returned, not a re-serialised object, so key order and
    // number spelling survive.
    return plaintext;
  } catch (const PayloadProtectionException&) {
    throw;
  } catch (const std::exception& error) {
    throw PayloadProtectionException(QStringLiteral("Failed to decrypt protection envelope."),
                                     QString::fromUtf8(error.what()), std::current_exception());
  }
}

}  // namespace tovan
