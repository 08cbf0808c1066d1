/*
 * Follows an invitation from JSON text to the repository's answer, first on hand-made texts and
 * then over HTTP against a fake backend. Reading and judging are separate stages:
 * InvitationEnvelope::fromJson throws a FormatException for a wrong shape, and invitationFrom
 * throws an ApiException for an envelope that is well formed but refused or inconsistent. The HTTP
 * test differs between its two repositories only in the token. The last test covers the fake
 * server's own rules for registration codes. The tests share no state; each builds its own
 * backend.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "core/errors/format_exception.h"
#include "core/json/json_text.h"
#include "core/network/api_config.h"
#include "core/network/api_exception.h"
#include "core/network/http_client_factory.h"
#include "fake_auth_service.h"
#include "fake_backend.h"
#include "fake_invitations_server.h"
#include "features/invitations/data/live_invitation_repository.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

InvitationEnvelope envelopeOf(const QByteArray& json) { return InvitationEnvelope::fromJson(parseJsonText(json)); }

// The parameters come as used, total, but the text has total_count as %3 and used_count as %4. A
// single arg() fills the lowest marker left, so total has to go in before used. code is inserted
// as it is and must not need JSON escaping.
QByteArray summaryJson(const QString& code, int used, int total, bool exhausted) {
  return u"{\"code\":0,\"data\":{\"code\":\"%1\",\"exhausted\":%2,\"total_count\":%3,\"used_count\":%4},"
         "\"request_id\":\"req-1\"}"_s.arg(code, exhausted ? u"true"_s : u"false"_s)
             .arg(total)
             .arg(used)
             .toUtf8();
}

}  // namespace

class InvitationRepositoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // What the server's data turns into: the invitation, or the abnormal-data refusal.
  void checksTheData_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("used");
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("exhausted");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("in use") << u"TOVAN1"_s << 1 << 5 << false << true;
    // Mixed case is accepted, and the code is expected back unchanged.
    QTest::newRow("used up, flagged") << u"ab12CD"_s << 3 << 3 << true << true;
    // The flag has to agree with the counts in both directions: 3 of 3 without the flag is
    // refused, and so is 1 of 3 with it in the next row.
    QTest::newRow("used up, not flagged") << u"TOVAN1"_s << 3 << 3 << false << false;
    QTest::newRow("flagged while open") << u"TOVAN1"_s << 1 << 3 << true << false;
    QTest::newRow("five characters") << u"TOVA1"_s << 1 << 5 << false << false;
    QTest::newRow("hyphen") << u"TOV-N1"_s << 1 << 5 << false << false;
    // Used equals total and the flag is set, so the row agrees with itself; it is the total of 0
    // that is refused.
    QTest::newRow("no total") << u"TOVAN1"_s << 0 << 0 << true << false;
    QTest::newRow("negative use") << u"TOVAN1"_s << -1 << 5 << false << false;
    QTest::newRow("more than total") << u"TOVAN1"_s << 6 << 5 << true << false;
  }

  void checksTheData() {
    QFETCH(QString, code);
    QFETCH(int, used);
    QFETCH(int, total);
    QFETCH(bool, exhausted);
    QFETCH(bool, accepted);
    const InvitationEnvelope envelope = envelopeOf(summaryJson(code, used, total, exhausted));
    try {
      const UserInvitation invitation = LiveInvitationRepository::invitationFrom(envelope);
      // Reaching this line means the data was taken, so a row that should be refused fails here,
      // and the catch block does the reverse check.
      QVERIFY(accepted);
      QCOMPARE(invitation, UserInvitation(code, used, total));
    } catch (const ApiException& error) {
      QVERIFY(!accepted);
      QCOMPARE(error.message(), u"邀请码数据异常，请稍后重试。"_s);
      // The server reported success with code 0, so this refusal carries no server code. The
      // request id is still passed on.
      QCOMPARE(error.code(), std::nullopt);
      QCOMPARE(error.requestId(), std::optional(u"req-1"_s));
    }
  }

  void refusalsCarryTheServersWord_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");
    QTest::newRow("refused with a message")
        << QByteArray(R"({"code":4004,"message":"无邀请码"})") << u"无邀请码"_s << u"4004"_s;
    QTest::newRow("refused without one") << QByteArray(R"({"code":5000,"data":null})")
                                         << u"邀请码暂不可用，请稍后重试。"_s << u"5000"_s;
    // Success with nothing in it is a refusal too. It gets the same general text as a refusal
    // without a message, and its code is "0", not absent.
    QTest::newRow("success without data") << QByteArray(R"({"code":0})") << u"邀请码暂不可用，请稍后重试。"_s << u"0"_s;
  }

  void refusalsCarryTheServersWord() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QFETCH(QString, code);
    try {
      LiveInvitationRepository::invitationFrom(envelopeOf(json));
      QFAIL("accepted");
    } catch (const ApiException& error) {
      QCOMPARE(error.message(), message);
      QCOMPARE(error.code(), std::optional(code));
    }
  }

  // Read strictly: a missing key or a value of another kind is a format error; writing gives the same keys back.
  void readsStrictly_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("no code") << QByteArray(R"({"data":null})");
    // The text "0" is not converted into the number 0; the exhausted row below likewise does not
    // let 0 stand for false.
    QTest::newRow("code as text") << QByteArray(R"({"code":"0"})");
    QTest::newRow("summary without used_count")
        << QByteArray(R"({"code":0,"data":{"code":"TOVAN1","exhausted":false,"total_count":5}})");
    QTest::newRow("exhausted as number") << QByteArray(
        R"({"code":0,"data":{"code":"TOVAN1","exhausted":0,"total_count":5,"used_count":1}})");
    QTest::newRow("message as number") << QByteArray(R"({"code":1,"message":5})");
  }

  void readsStrictly() {
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(FormatException, envelopeOf(json));
  }

  void writesTheSameKeys() {
    const InvitationEnvelope envelope = envelopeOf(summaryJson(u"TOVAN1"_s, 1, 5, false));
    const JsonObject written = envelope.toJson();
    // message is written although the input had none, so the set of keys does not depend on which
    // values are present.
    QCOMPARE(written.keys(), (QStringList{u"code"_s, u"data"_s, u"message"_s, u"request_id"_s}));
    QCOMPARE(written.value(u"data"_s).toObject().keys(),
             (QStringList{u"code"_s, u"exhausted"_s, u"total_count"_s, u"used_count"_s}));
    // Reading the written object back shows that the output also passes the strict reader.
    QCOMPARE(InvitationEnvelope::fromJson(JsonValue(written)).data->usedCount, 1);
  }

  void ownBaseUrl_data() {
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QString() << u"http://h:1/"_s;
    // Blanks count as no own address and give the server's base address.
    QTest::newRow("blank") << u"  "_s << u"http://h:1/"_s;
    QTest::newRow("relative") << u"/gateway/"_s << u"http://h:1/gateway/"_s;
    QTest::newRow("absolute") << u"https://other.test/x"_s << u"https://other.test/x"_s;
  }

  void ownBaseUrl() {
    QFETCH(QString, own);
    QFETCH(QString, expected);
    // Tests isNull and not isEmpty, so the "none" row alone becomes nullopt and the blank row
    // reaches the function as a real value.
    QCOMPARE(invitationRequestBaseUrl(u"http://h:1/"_s, own.isNull() ? std::nullopt : std::optional(own)), expected);
  }

  // Over HTTP: the signed-in user's code from the fake server; a dead session is the mapped 401.
  void loadsOverHttp() {
    ScopedApiDeployment deployment;
    FakeBackend backend;
    // Started before baseUrl() is read for the clients below.
    backend.start();
    FakeAuthService auth(backend);
    FakeAuthAccount account;
    account.id = u"u-1"_s;
    account.displayName = u"甲"_s;
    auth.addAccount(account);
    FakeInvitationsServer invitations(&backend, auth);
    invitations.setInvitation(u"u-1"_s, {u"TOVAN1"_s, 1, 5});
    const auto repositoryFor = [&](const QString& token) {
      return LiveInvitationRepository(
          InvitationApi::overHttp(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(token)));
    };
    LiveInvitationRepository signedIn = repositoryFor(auth.issueToken(u"u-1"_s));
    QCOMPARE(runTask(signedIn.loadMyInvitation()), UserInvitation(u"TOVAN1"_s, 1, 5));
    // Read before the second repository sends its request, so constLast is the signed-in one.
    const RecordedRequest request = backend.requestsTo(u"/api/v1/account/registration-invitation"_s).constLast();
    QCOMPARE(request.method, QByteArray("GET"));
    QVERIFY(request.query.isEmpty());
    // This token was not issued by the fake, unlike the one above.
    LiveInvitationRepository signedOut = repositoryFor(u"unknown"_s);
    try {
      runTask(signedOut.loadMyInvitation());
      QFAIL("loaded without a session");
    } catch (const ApiException& error) {
      QCOMPARE(error.statusCode(), std::optional(401));
    }
  }

  // The fake server lets a new account register only with a usable code, and counts the use.
  void registrationCodes() {
    // Not started, because checkRegistrationCode is called directly and no request is sent.
    FakeBackend backend;
    FakeAuthService auth(backend);
    FakeInvitationsServer invitations(&backend, auth);
    invitations.setInvitation(u"u-1"_s, {u"TOVAN1"_s, 4, 5});
    // Gives the code in the refusal's body, or 0 when the fake has no answer, which means that the
    // registration may go on.
    const auto refusal = [&](const std::optional<QString>& code) {
      const std::optional<ScriptedResponse> answer = invitations.checkRegistrationCode(code);
      return answer ? QJsonDocument::fromJson(answer->body).object().value(u"code"_s).toInt() : 0;
    };
    QCOMPARE(refusal(std::nullopt), 2037);
    QCOMPARE(refusal(u"AB-12"_s), 2038);
    // Six letters, so the form is right, unlike AB-12; the code is just not known to the fake.
    QCOMPARE(refusal(u"ZZZZZZ"_s), 2039);
    // Lower case finds TOVAN1 as well. Checking does not count as a use: 4 of 5 are still used
    // afterwards.
    QCOMPARE(refusal(u"tovan1"_s), 0);
    // The fifth of five uses, after which the code that was just accepted is refused.
    invitations.recordRegistration(u"TOVAN1"_s);
    QCOMPARE(refusal(u"TOVAN1"_s), 2040);
  }
};

QTEST_GUILESS_MAIN(InvitationRepositoryTest)
#include "tst_invitation_repository.moc"
