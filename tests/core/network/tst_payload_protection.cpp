/*
 * Exercises the codec that seals JSON bodies into AES-256-GCM envelopes, and the policy that picks
 * which request bodies, response data and WebSocket commands are protected. Most codec tests share
 * one random key, made anew for each run, while a fixed vector ties the format to an outside
 * implementation. Envelopes come either from the codec itself or from a raw libcrypto helper that
 * agrees with it on the authenticated text. Failures are compared by exact message, because the
 * message tells which check refused the input. Table-driven tests take their rows from the slot of
 * the same name ending in "_data".
 */
#include <openssl/evp.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "core/crypto/secure_random.h"
#include "core/network/payload_protection_codec.h"
#include "core/network/payload_protection_exception.h"
#include "core/network/sensitive_payload_policy.h"

using namespace tovan;

namespace {

const QString kKey = QString::fromLatin1(secureRandomBytes(32).toBase64());
// Must stay below kKey: globals of one source file are initialised in the order they are defined,
// and this one copies the finished key text.
const PayloadProtectionConfig kConfig{QStringLiteral("kid-1"), kKey};

// The two Chinese characters take three UTF-8 bytes each, so a round trip also covers text whose
// byte count differs from its character count.
QJsonObject loginBody() {
  return {{QStringLiteral("identifier"), QStringLiteral("alice@example.com")},
          {QStringLiteral("password"), QStringLiteral("p@ss 密码")}};
}

// Seals arbitrary plaintext bytes with the envelope's AAD directly over libcrypto, bypassing the codec, so a
// test can build envelopes the codec would never produce (a list, invalid UTF-8, a short ciphertext).
QJsonObject sealRaw(const QByteArray& plaintext, const QString& kid = QStringLiteral("kid-1")) {
  // Has to give 32 bytes, since the cipher reads the key through a bare pointer and is told no
  // length.
  const QByteArray key = QByteArray::fromBase64(kKey.toLatin1());
  // 12 bytes is the default GCM nonce length in OpenSSL, so the context needs no call to set
  // another. In base64 they become 16 characters without padding.
  const QByteArray nonce = secureRandomBytes(12);
  const QString iv = QString::fromLatin1(nonce.toBase64());
  // Binds every envelope field but the payload to the tag. The nonce goes in as its base64 text,
  // not as raw bytes, and "v1" appears only here, not in the envelope. The codec must build the
  // same bytes: a different separator or order on either side would make each of these envelopes
  // fail at the tag.
  const QByteArray aad = (QStringLiteral("v1\nenc=A256GCM\nkid=") + kid + QStringLiteral("\niv=") + iv).toUtf8();
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // GCM ciphertext is as long as its plaintext, and the 16 extra bytes hold the tag. "[1,2]" has 5
  // bytes and gives a payload of 21.
  QByteArray out(plaintext.size() + 16, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  int length = 0;
  int finalLength = 0;
  EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                     reinterpret_cast<const unsigned char*>(nonce.constData()));
  // A null output pointer marks the input as authenticated but not encrypted. This has to come
  // before the plaintext; the length it reports is overwritten by the next call.
  EVP_EncryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()),
                    static_cast<int>(aad.size()));
  EVP_EncryptUpdate(context, bytes, &length, reinterpret_cast<const unsigned char*>(plaintext.constData()),
                    static_cast<int>(plaintext.size()));
  // Writes no further bytes in GCM, so finalLength stays 0, but it completes the tag, which cannot
  // be read earlier.
  EVP_EncryptFinal_ex(context, bytes + length, &finalLength);
  // Puts the tag directly behind the ciphertext, the layout the codec expects inside "payload".
  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, bytes + length + finalLength);
  EVP_CIPHER_CTX_free(context);
  return {{QStringLiteral("enc"), QStringLiteral("A256GCM")},
          {QStringLiteral("kid"), kid},
          {QStringLiteral("iv"), iv},
          {QStringLiteral("payload"), QString::fromLatin1(out.toBase64())}};
}

// Turns the outcome of a call into text that can be compared. Only the codec's own exception is
// caught; another type passes through and fails the running test.
QString failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const PayloadProtectionException& error) {
    return error.message();
  }
  // Differs from every expected message, so a call that wrongly succeeds shows up as a mismatch
  // instead of passing silently.
  return QStringLiteral("<no failure>");
}

// Replaces one character by another of the base64 alphabet, keeping the text valid base64 of the same length.
QString changeOneCharacter(QString text) {
  // Needs at least two characters. The second one is used because its six bits all reach the
  // decoded bytes, whereas bits of the last character before padding may be dropped and leave the
  // bytes unchanged. For a key id, "kid-1" becomes "kAd-1".
  text[1] = text[1] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
  return text;
}

}  // namespace

class PayloadProtectionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sealsAndOpensWithFreshNonces() {
    const PayloadProtectionCodec codec(kConfig);
    const QJsonObject first = codec.encrypt(loginBody());
    const QJsonObject second = codec.encrypt(loginBody());
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing the
    // whole list also catches an extra field.
    QCOMPARE(first.keys(), (QStringList{QStringLiteral("enc"), QStringLiteral("iv"), QStringLiteral("kid"),
                                        QStringLiteral("payload")}));
    QCOMPARE(first.value(QStringLiteral("enc")).toString(), QStringLiteral("A256GCM"));
    QCOMPARE(first.value(QStringLiteral("kid")), second.value(QStringLiteral("kid")));
    // Using a nonce twice under one key breaks GCM, so two seals of the same body must differ in
    // "iv" and therefore in "payload".
    QVERIFY(first.value(QStringLiteral("iv")) != second.value(QStringLiteral("iv")));
    QVERIFY(first.value(QStringLiteral("payload")) != second.value(QStringLiteral("payload")));
    QCOMPARE(QByteArray::fromBase64(first.value(QStringLiteral("iv")).toString().toLatin1()).size(), 12);
    QCOMPARE(codec.decrypt(first), loginBody());
    QCOMPARE(codec.decrypt(second), loginBody());
  }

  // The envelope below was sealed outside the codec: by a standalone C program calling libcrypto's EVP
  // AES-256-GCM directly, and cross-checked with a pure-Python AES-GCM (itself checked against NIST GCM
  // test case 16). Key: the bytes 0x00..0x1f; nonce cafebabefacedbaddecaf888; kid "vector-kid-1";
  // AAD "v1\nenc=A256GCM\nkid=vector-kid-1\niv=yv66vvrO263eyviI"; plaintext the UTF-8 bytes of
  // {"identifier":"alice@example.com","password":"p@ss 密码"}.
  void opensAndReproducesAnIndependentlySealedVector() {
    const PayloadProtectionConfig config{QStringLiteral("vector-kid-1"),
                                         QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")};
    const QJsonObject envelope{
        {QStringLiteral("enc"), QStringLiteral("A256GCM")},
        {QStringLiteral("kid"), QStringLiteral("vector-kid-1")},
        {QStringLiteral("iv"), QStringLiteral("yv66vvrO263eyviI")},
        {QStringLiteral("payload"),
         QStringLiteral(
             "8YHJQs8UO3IgYjivWSerXmFJozSffBIVI69oFJDqCpKPfOM2oKc6FUkpTEoIoVAlKieJtAwMb3CisAxFwuuf6ZeKlPEwSF4YbBo2")}};
    // A round trip alone would miss a mistake made the same way in sealing and opening; an
    // envelope sealed elsewhere does not.
    QCOMPARE(PayloadProtectionCodec(config).decrypt(envelope), loginBody());

    // Answers only a request for 12 bytes. For another count it returns nothing, and the vector
    // could not be reproduced.
    const auto fixedNonce = [](int count) {
      return count == 12 ? QByteArray::fromHex("cafebabefacedbaddecaf888") : QByteArray();
    };
    // A key id with surrounding blanks is sent, and authenticated, trimmed.
    const PayloadProtectionConfig padded{QStringLiteral("  vector-kid-1 "), config.key};
    // Equality here also pins the plaintext bytes: compact JSON with sorted keys. The body is 59
    // bytes, with the tag 75, which is exactly 100 base64 characters without padding.
    QCOMPARE(PayloadProtectionCodec(padded, fixedNonce).encrypt(loginBody()), envelope);
  }

  // "enc" has no row because a changed algorithm name is refused before decryption, with a message
  // of its own; see the "other algorithm" row of openingFailures_data.
  void tamperingFailsToOpen_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("kid") << QStringLiteral("kid");
    QTest::newRow("iv") << QStringLiteral("iv");
    QTest::newRow("payload") << QStringLiteral("payload");
  }

  void tamperingFailsToOpen() {
    QFETCH(QString, field);
    const PayloadProtectionCodec codec(kConfig);
    QJsonObject envelope = codec.encrypt(loginBody());
    // The altered text still passes the field, base64 and length checks, so the refusal has to
    // come from the tag. The key id matters only as authenticated text, and the nonce counts
    // twice: as cipher input and in the AAD.
    envelope.insert(field, changeOneCharacter(envelope.value(field).toString()));
    QCOMPARE(failureOf([&] { codec.decrypt(envelope); }), QStringLiteral("Failed to decrypt protection envelope."));
  }

  void receivedKidIsAuthenticatedAsReceived() {
    // A "kid" with blanks is used untrimmed in the AAD: sealed with it, it opens; trimmed, it does not.
    const PayloadProtectionCodec codec(kConfig);
    // Sealed by hand because the codec trims its configured key id and would never send these
    // blanks. It opens although the configured id is "kid-1", so decrypt does not demand that the
    // two ids match.
    QJsonObject envelope = sealRaw(QJsonDocument(loginBody()).toJson(QJsonDocument::Compact), QStringLiteral(" k "));
    QCOMPARE(codec.decrypt(envelope), loginBody());
    envelope.insert(QStringLiteral("kid"), QStringLiteral("k"));
    QCOMPARE(failureOf([&] { codec.decrypt(envelope); }), QStringLiteral("Failed to decrypt protection envelope."));
  }

  // The rows follow the stages of opening: required fields, algorithm, sizes, tag, then the JSON
  // inside. Each envelope is broken in one place, so the expected message belongs to one stage.
  void openingFailures_data() {
    QTest::addColumn<QJsonObject>("envelope");
    QTest::addColumn<QString>("message");
    const QJsonObject good = PayloadProtectionCodec(kConfig).encrypt(loginBody());
    // Gives a changed copy of the valid envelope, so rows do not affect each other. An undefined
    // value stands for a field that is absent.
    auto with = [&](const QString& key, const QJsonValue& value) {
      QJsonObject changed = good;
      if (value.isUndefined()) {
        changed.remove(key);
      } else {
        changed.insert(key, value);
      }
      return changed;
    };
    // As long as the tag alone, leaving no byte of ciphertext.
    const QString b64of16 = QString::fromLatin1(QByteArray(16, 'x').toBase64());
    QTest::newRow("enc missing") << with(QStringLiteral("enc"), QJsonValue::Undefined)
                                 << QStringLiteral("Protection envelope field \"enc\" is required.");
    // Blanks alone count as missing, although blanks around a real key id are accepted and kept.
    QTest::newRow("kid blank") << with(QStringLiteral("kid"), QStringLiteral("  "))
                               << QStringLiteral("Protection envelope field \"kid\" is required.");
    // A JSON number is treated like an absent field; the 12 has nothing to do with the nonce
    // length.
    QTest::newRow("iv not text") << with(QStringLiteral("iv"), 12)
                                 << QStringLiteral("Protection envelope field \"iv\" is required.");
    QTest::newRow("payload missing") << with(QStringLiteral("payload"), QJsonValue::Undefined)
                                     << QStringLiteral("Protection envelope field \"payload\" is required.");
    QTest::newRow("other algorithm") << with(QStringLiteral("enc"), QStringLiteral("A128GCM"))
                                     << QStringLiteral("Unsupported protection algorithm.");
    QTest::newRow("iv of 8 bytes") << with(QStringLiteral("iv"), QString::fromLatin1(QByteArray(8, 'n').toBase64()))
                                   << QStringLiteral("Protection IV must be 12 bytes.");
    QTest::newRow("payload of 16 bytes") << with(QStringLiteral("payload"), b64of16)
                                         << QStringLiteral("Protection payload is too short.");
    // The smallest payload past the length check: 1 byte of ciphertext and 16 of tag. It therefore
    // gets as far as the tag and fails there.
    QTest::newRow("payload of 17 bytes is ciphertext and tag")
        << with(QStringLiteral("payload"), QString::fromLatin1(QByteArray(17, 'x').toBase64()))
        << QStringLiteral("Failed to decrypt protection envelope.");
    // Bad base64 is reported as a failed decryption, not as a payload that is too short.
    QTest::newRow("payload not base64") << with(QStringLiteral("payload"), QStringLiteral("***"))
                                        << QStringLiteral("Failed to decrypt protection envelope.");
    // Sealed with the right key, so the tag verifies and only the check of the content can refuse
    // it. Valid JSON of the wrong shape has its own message; text that does not parse gets the
    // general one.
    QTest::newRow("a JSON list") << sealRaw("[1,2]")
                                 << QStringLiteral("Protection payload must decode to a JSON object.");
    QTest::newRow("a JSON text") << sealRaw("\"x\"")
                                 << QStringLiteral("Protection payload must decode to a JSON object.");
    QTest::newRow("not JSON") << sealRaw("{oops") << QStringLiteral("Failed to decrypt protection envelope.");
    // The bytes FF and FE never occur in UTF-8. They must cause a refusal and not be turned into
    // replacement characters.
    QTest::newRow("not UTF-8") << sealRaw("{\"a\":\"\xff\xfe\"}")
                               << QStringLiteral("Failed to decrypt protection envelope.");
  }

  void openingFailures() {
    QFETCH(QJsonObject, envelope);
    QFETCH(QString, message);
    QCOMPARE(failureOf([&] { PayloadProtectionCodec(kConfig).decrypt(envelope); }), message);
  }

  // "nonceBytes" is the size the fake generator returns, whatever the codec asks for. 12 keeps the
  // nonce valid, so that only the key settings can fail.
  void keyAndNonceFailures_data() {
    QTest::addColumn<QString>("keyId");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("nonceBytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank key id") << QStringLiteral(" ") << kKey << 12
                                  << QStringLiteral("Protection config is not configured.");
    QTest::newRow("blank key") << QStringLiteral("kid") << QString() << 12
                               << QStringLiteral("Protection config is not configured.");
    QTest::newRow("key not base64") << QStringLiteral("kid") << QStringLiteral("not base64!") << 12
                                    << QStringLiteral("Protection key must be valid base64.");
    // Valid base64 of the wrong size: 16 bytes would suit AES-128, but the codec takes only 32.
    QTest::newRow("16-byte key") << QStringLiteral("kid") << QString::fromLatin1(QByteArray(16, 'k').toBase64()) << 12
                                 << QStringLiteral("Protection key must decode to 32 bytes.");
    QTest::newRow("short nonce") << QStringLiteral("kid") << kKey << 11
                                 << QStringLiteral("Protection IV must be 12 bytes.");
  }

  void keyAndNonceFailures() {
    QFETCH(QString, keyId);
    QFETCH(QString, key);
    QFETCH(int, nonceBytes);
    QFETCH(QString, message);
    // Built outside failureOf, so the constructor has to accept bad settings; they are reported
    // when the codec is first used.
    const PayloadProtectionCodec codec({keyId, key}, [nonceBytes](int) { return QByteArray(nonceBytes, 'n'); });
    QCOMPARE(failureOf([&] { codec.encrypt(loginBody()); }), message);
    // Opening takes its nonce from the envelope and never asks the generator, so the 11-byte row
    // has nothing to fail on there.
    if (nonceBytes == 12) {
      const QJsonObject sealed = PayloadProtectionCodec(kConfig).encrypt(loginBody());
      QCOMPARE(failureOf([&] { codec.decrypt(sealed); }), message);
    }
  }

  void exceptionTextKeepsTheCause() {
    try {
      PayloadProtectionCodec({QStringLiteral("kid"), QStringLiteral("%%%")}).encrypt({});
      QFAIL("expected a failure");
    } catch (const PayloadProtectionException& error) {
      QVERIFY(error.cause());
      // Only the start is compared, as the wording of the cause inside the parentheses is not
      // fixed here. Without a cause, as below, the parentheses are left out.
      QVERIFY(error.toString().startsWith(
          QStringLiteral("PayloadProtectionException: Protection key must be valid base64. (")));
    }
    QCOMPARE(PayloadProtectionException(QStringLiteral("m")).toString(),
             QStringLiteral("PayloadProtectionException: m"));
  }

  void requestRules_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("pattern");
    // Marks rows where no rule may match. It equals the empty text that requestRules puts in place
    // of a missing rule.
    const QString none;
    QTest::newRow("login") << QByteArray("POST") << QStringLiteral("/api/v1/auth/login")
                           << QStringLiteral("^/api/v1/auth/login$");
    QTest::newRow("lower-case method") << QByteArray("post") << QStringLiteral("/api/v1/auth/login")
                                       << QStringLiteral("^/api/v1/auth/login$");
    // Scheme, host and query are dropped before matching, since the patterns are anchored at both
    // ends and cover the path alone.
    QTest::newRow("absolute address") << QByteArray("POST")
                                      << QStringLiteral("https://api.example.test/api/v1/auth/code-login?x=1")
                                      << QStringLiteral("^/api/v1/auth/code-login$");
    QTest::newRow("query ignored") << QByteArray("POST") << QStringLiteral(" /api/v1/auth/login?next=1 ")
                                   << QStringLiteral("^/api/v1/auth/login$");
    QTest::newRow("trailing slash") << QByteArray("POST") << QStringLiteral("/api/v1/auth/login/") << none;
    QTest::newRow("other method") << QByteArray("GET") << QStringLiteral("/api/v1/auth/login") << none;
    QTest::newRow("credential one segment") << QByteArray("PUT") << QStringLiteral("/api/v1/account/credentials/email")
                                            << QStringLiteral("^/api/v1/account/credentials/[^/]+$");
    // The path is matched still encoded. Decoded, "a%2Fb" would be two segments and "[^/]+" would
    // no longer match.
    QTest::newRow("credential encoded slash")
        << QByteArray("PUT") << QStringLiteral("/api/v1/account/credentials/a%2Fb")
        << QStringLiteral("^/api/v1/account/credentials/[^/]+$");
    QTest::newRow("credential two segments")
        << QByteArray("PUT") << QStringLiteral("/api/v1/account/credentials/email/x") << none;
    // The path would also fit the one-segment credential pattern, but that rule is for PUT; the
    // method decides between them.
    QTest::newRow("credential codes is rule 3")
        << QByteArray("POST") << QStringLiteral("/api/v1/account/credentials/verification-codes")
        << QStringLiteral("^/api/v1/account/credentials/verification-codes$");
    QTest::newRow("password") << QByteArray("PATCH") << QStringLiteral("/api/v1/users/me/password")
                              << QStringLiteral("^/api/v1/users/me/password$");
    QTest::newRow("cancellation codes") << QByteArray("POST")
                                        << QStringLiteral("/api/v1/account/cancellation/verification-codes")
                                        << QStringLiteral("^/api/v1/account/cancellation/verification-codes$");
    QTest::newRow("cancellation") << QByteArray("POST") << QStringLiteral("/api/v1/account/cancellation")
                                  << QStringLiteral("^/api/v1/account/cancellation$");
    QTest::newRow("skills") << QByteArray("PUT") << QStringLiteral("/api/v1/agent-access-requests/r1/skills")
                            << QStringLiteral("^/api/v1/agent-access-requests/[^/]+/skills$");
    QTest::newRow("group skill policy") << QByteArray("PUT") << QStringLiteral("/api/v1/agents/a1/group-skill-policy")
                                        << QStringLiteral("^/api/v1/agents/[^/]+/group-skill-policy$");
    QTest::newRow("case-sensitive path") << QByteArray("POST") << QStringLiteral("/API/v1/auth/login") << none;
    QTest::newRow("plain verification codes")
        << QByteArray("POST") << QStringLiteral("/api/v1/auth/verification-codes") << none;
  }

  void requestRules() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, pattern);
    const auto rule = SensitivePayloadPolicy::requestBodyRule(method, path);
    QCOMPARE(rule ? rule->pathPattern.pattern() : QString(), pattern);
    // Rules hold their method in upper case, which is how "post" finds the POST rule.
    if (rule) QCOMPARE(rule->method, method.toUpper());
  }

  void responseAndCommandRules() {
    const QString pairing = QStringLiteral("/api/v1/agent-integrations/pairing-codes");
    QVERIFY(SensitivePayloadPolicy::shouldDecryptResponseData("post", pairing));
    QVERIFY(SensitivePayloadPolicy::shouldDecryptResponseData("POST", QStringLiteral("http://h:1") + pairing));
    QVERIFY(!SensitivePayloadPolicy::shouldDecryptResponseData("GET", pairing));
    QVERIFY(!SensitivePayloadPolicy::shouldDecryptResponseData("POST", pairing + QLatin1Char('/')));

    // Command names are trimmed and then compared whole: the "message." prefix alone does not
    // protect message.retry or message.forward.
    QVERIFY(SensitivePayloadPolicy::shouldProtectWebSocketCommand(QStringLiteral("  message.send ")));
    QVERIFY(SensitivePayloadPolicy::shouldProtectWebSocketCommand(QStringLiteral("agent_question.answer")));
    QVERIFY(SensitivePayloadPolicy::shouldProtectWebSocketCommand(QStringLiteral("agent_tool_approval.answer")));
    QVERIFY(SensitivePayloadPolicy::shouldProtectWebSocketCommand(QStringLiteral("agent_task.cancel")));
    QVERIFY(!SensitivePayloadPolicy::shouldProtectWebSocketCommand(QStringLiteral("message.retry")));
    QVERIFY(!SensitivePayloadPolicy::shouldProtectWebSocketCommand(QStringLiteral("message.forward")));
  }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(PayloadProtectionTest)
#include "tst_payload_protection.moc"
