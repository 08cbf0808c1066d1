/*
 * Checks how the auth records are read from JSON and written back, without network or storage.
 * Reading is strict about types: a missing or mistyped field throws a TypeError and an unreadable
 * time a FormatException, while fractional numbers are cut to integers. Writing is compared as
 * exact text, because key order and the choice between null and an absent key are part of the
 * form. Reading takes Qt's JSON objects, whereas writing gives the project's ordered JsonObject,
 * so round trips pass through a small conversion helper.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "core/errors/format_exception.h"
#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "features/auth/data/auth_envelope.h"
#include "features/auth/data/auth_requests.h"
#include "features/auth/data/persisted_auth_state.h"

using namespace tovan;

namespace {

// Text that does not parse gives an empty object and no error, so a slip in a literal shows up as
// missing keys.
QJsonObject parse(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// QJsonObject sorts its keys, so the written order is lost here. Checks of the order use
// toJsonText or keys() on the JsonObject itself.
QJsonObject qtObject(const JsonObject& object) { return JsonValue(object).toQJsonValue().toObject(); }

// A user with only the required fields. The time has an offset of eight hours, so that reading it
// has to convert to UTC.
const char* const kUser = R"({"id":"u1","display_name":"小满","presence":"online","onboarding_required":false,)"
                          R"("created_at":"2024-05-01T16:00:00+08:00"})";

// "type", "format" or "" as the reading fails.
QString failureOf(const std::function<void()>& read) {
  // The two types are told apart because they mean different things: a value of the wrong kind, or
  // a text of the right kind that cannot be understood. Other exceptions pass through and fail the
  // test.
  try {
    read();
  } catch (const TypeError&) {
    return QStringLiteral("type");
  } catch (const FormatException&) {
    return QStringLiteral("format");
  }
  return QString();
}

// True for a TypeError alone; a read that succeeds or ends in a FormatException gives false.
bool failsToRead(const std::function<void()>& read) { return failureOf(read) == QStringLiteral("type"); }

}  // namespace

class AuthWireModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void envelopeCode_data() {
    QTest::addColumn<QByteArray>("json");
    // Where reads is false the code column is not looked at and holds 0 as a filler.
    QTest::addColumn<bool>("reads");
    QTest::addColumn<int>("code");
    QTest::newRow("real zero") << QByteArray(R"({"code":0.0})") << true << 0;
    // Cut and not rounded: 2037.9 gives 2037, where rounding would give 2038.
    QTest::newRow("fraction truncated") << QByteArray(R"({"code":2037.9,"message":"x"})") << true << 2037;
    QTest::newRow("code as text") << QByteArray(R"({"code":"0"})") << false << 0;
    QTest::newRow("no code") << QByteArray(R"({"message":"ok"})") << false << 0;
    QTest::newRow("message not a text") << QByteArray(R"({"code":0,"message":5})") << false << 0;
    QTest::newRow("data not an object") << QByteArray(R"({"code":0,"data":[]})") << false << 0;
  }

  void envelopeCode() {
    QFETCH(QByteArray, json);
    QFETCH(bool, reads);
    QFETCH(int, code);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    if (!reads) {
      QVERIFY(failsToRead([&] { UserEnvelope::fromJson(object); }));
      return;
    }
    const UserEnvelope envelope = UserEnvelope::fromJson(object);
    QCOMPARE(envelope.code, code);
    // None of the rows that can be read has data, and a missing key must leave the member empty
    // instead of failing.
    QVERIFY(!envelope.data);
  }

  void envelopeWithNullDataHasNone() {
    // A null is treated like a missing key, although a list in the same place is rejected above.
    const BasicResponse envelope = BasicResponse::fromJson(parse(R"({"code":0,"data":null,"request_id":"r-1"})"));
    QVERIFY(!envelope.data);
    QCOMPARE(envelope.requestId, std::optional<QString>(QStringLiteral("r-1")));
    const BasicResponse kept = BasicResponse::fromJson(parse(R"({"code":0,"data":{"any":[1,2]}})"));
    QCOMPARE(kept.data->value(QStringLiteral("any")).toArray().size(), 2);
  }

  // The stored login keeps its user in exactly this form: absent nickname and avatar left out, absent
  // e-mail and phone written as null, the time in UTC.
  void userWritesItsStoredForm() {
    const UserDto user = UserDto::fromJson(parse(kUser));
    // 16:00 at +08:00 is 08:00 in UTC.
    QCOMPARE(user.createdAt, QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC));
    const QJsonObject json = qtObject(user.toJson());
    QVERIFY(!json.contains(QStringLiteral("nickname")));
    QVERIFY(!json.contains(QStringLiteral("avatar_url")));
    QVERIFY(json.value(QStringLiteral("email")).isNull());
    QVERIFY(json.value(QStringLiteral("phone")).isNull());
    QCOMPARE(json.value(QStringLiteral("created_at")).toString(), QStringLiteral("2024-05-01T08:00:00.000Z"));
    // The nulls written for e-mail and phone have to read back as absent values, or the record
    // would not equal itself after a round trip.
    QCOMPARE(UserDto::fromJson(json), user);

    // The phone stays unset, so the text below shows a null between filled fields.
    UserDto full = user;
    full.nickname = QStringLiteral("满");
    full.avatarUrl = QStringLiteral("https://a.test/1.png");
    full.email = QStringLiteral("m@tovan.test");
    QCOMPARE(UserDto::fromJson(qtObject(full.toJson())), full);
    // Written in the order the record lists its keys.
    QCOMPARE(toJsonText(full.toJson()),
             QByteArray(R"({"id":"u1","display_name":"小满","nickname":"满","avatar_url":"https://a.test/1.png",)"
                        R"("email":"m@tovan.test","phone":null,"presence":"online","onboarding_required":false,)"
                        R"("created_at":"2024-05-01T08:00:00.000Z"})"));
  }

  void userRejectsBadFields_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("failure");
    const QString type = QStringLiteral("type");
    QTest::newRow("id missing") << QStringLiteral("id") << QJsonValue(QJsonValue::Undefined) << type;
    QTest::newRow("presence a number") << QStringLiteral("presence") << QJsonValue(1) << type;
    QTest::newRow("onboarding as text") << QStringLiteral("onboarding_required") << QJsonValue(QStringLiteral("false"))
                                        << type;
    QTest::newRow("nickname a number") << QStringLiteral("nickname") << QJsonValue(7) << type;
    QTest::newRow("created_at unreadable")
        << QStringLiteral("created_at") << QJsonValue(QStringLiteral("yesterday")) << QStringLiteral("format");
  }

  void userRejectsBadFields() {
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, failure);
    QJsonObject json = parse(kUser);
    // An undefined value marks the row that tests a missing key, so the key is taken out instead
    // of being given a value.
    if (value.isUndefined()) {
      json.remove(key);
    } else {
      json.insert(key, value);
    }
    QCOMPARE(failureOf([&] { UserDto::fromJson(json); }), failure);
  }

  void sessionAndCredentialRecords() {
    QJsonObject session = parse(R"({"code":0,"data":{"token":"t-1"}})");
    QJsonObject data = session.value(QStringLiteral("data")).toObject();
    data.insert(QStringLiteral("user"), parse(kUser));
    session.insert(QStringLiteral("data"), data);
    const SessionEnvelope envelope = SessionEnvelope::fromJson(session);
    QCOMPARE(envelope.data->token, QStringLiteral("t-1"));
    // The answer has no such flag, so it stays empty and does not make the session unreadable.
    QVERIFY(!envelope.data->created);

    const CredentialStateEnvelope credentials = CredentialStateEnvelope::fromJson(
        parse(R"({"code":0,"data":{"email":{"bound":true,"masked_value":"m***@tovan.test"}}})"));
    QVERIFY(credentials.data->email->bound);
    QCOMPARE(credentials.data->email->maskedValue, std::optional<QString>(QStringLiteral("m***@tovan.test")));
    QVERIFY(!credentials.data->phone);

    const AccountCancellationCodeEnvelope code = AccountCancellationCodeEnvelope::fromJson(parse(
        R"({"code":0,"data":{"credential_type":"email","expires_at":"2024-05-01T08:10:00Z","resend_after_seconds":59.6}})"));
    // Cut like the envelope code: 59.6 seconds gives 59.
    QCOMPARE(code.data->resendAfterSeconds, 59);
    // Only finalize_at is missing here, which shows that it is required.
    QVERIFY(failsToRead([] {
      AccountCancellationEnvelope::fromJson(
          parse(R"({"code":0,"data":{"status":"pending","requested_at":"2024-05-01T08:00:00Z"}})"));
    }));
  }

  void codeLoginSendsTheInvitationOnlyWhenPresent() {
    // The fields are filled by position and are nearly all texts, so two swapped values would
    // still compile; the exact text below catches that.
    CodeLoginRequest request{QStringLiteral("sms"),     QStringLiteral("13800000002"), QStringLiteral("246810"),
                             QStringLiteral("windows"), QStringLiteral("device-1"),    std::nullopt};
    QCOMPARE(toJsonText(request.toJson()),
             QByteArray(R"({"channel":"sms","identifier":"13800000002","code":"246810","platform":"windows",)"
                        R"("device_instance_id":"device-1"})"));
    request.invitationCode = QStringLiteral("INV");
    QCOMPARE(request.toJson().value(QStringLiteral("invitation_code")).toString(), QStringLiteral("INV"));
    // The parentheses around the expected object keep the macro from splitting its braces at the
    // commas.
    QCOMPARE(SubmitAccountCancellationRequest({QStringLiteral("phone"), QStringLiteral("1")}).toJson(),
             (JsonObject{{QStringLiteral("credential_type"), QStringLiteral("phone")},
                         {QStringLiteral("code"), QStringLiteral("1")}}));
  }

  void persistedStateReadsEveryKey() {
    PersistedAuthState state{QStringLiteral("t"), UserDto::fromJson(parse(kUser)), 4, QStringLiteral("签名"), true};
    QCOMPARE(state.toJson().keys(),
             (QStringList{QStringLiteral("token"), QStringLiteral("user"), QStringLiteral("avatar_index"),
                          QStringLiteral("signature"), QStringLiteral("password_set")}));
    QJsonObject json = qtObject(state.toJson());
    QCOMPARE(PersistedAuthState::fromJson(json), state);
    json.insert(QStringLiteral("avatar_index"), 3.7);
    // 3.7 is cut to 3, as the other integers are.
    QCOMPARE(PersistedAuthState::fromJson(json).avatarIndex, 3);
    // Takes out one key at a time. The object is built anew in each pass, so exactly one key is
    // missing and the failure can be put down to it; the message names the key.
    for (const QString& key : state.toJson().keys()) {
      QJsonObject missing = qtObject(state.toJson());
      missing.remove(key);
      QVERIFY2(failsToRead([&] { PersistedAuthState::fromJson(missing); }), qPrintable(key));
    }
    // The new token replaces the old one while the signature, which is not passed, is carried
    // over.
    QCOMPARE(state.copyWith(QStringLiteral("t2")).token, QStringLiteral("t2"));
    QCOMPARE(state.copyWith(QStringLiteral("t2")).signature, state.signature);
  }
};

QTEST_GUILESS_MAIN(AuthWireModelsTest)
#include "tst_auth_wire_models.moc"
