/*
 * Checks how a failed HTTP request becomes an ApiException and when that mapping also announces
 * the end of a session. Errors are assembled by hand, so no network is involved. A test creates
 * its event recorder before it calls the mapper, because the notifiers send plain signals and a
 * listener connected later would miss them. The last tests call the classifiers and both notifiers
 * directly.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "core/network/access_token_refresh_notifier.h"
#include "core/network/api_error_mapper.h"
#include "core/network/session_expiration_notifier.h"

using namespace tovan;

namespace {

// A null value leaves the header out altogether, whereas a blank one is set as given. The bearer
// token table relies on that difference.
HttpRequest requestWithAuthorization(const QByteArray& authorization) {
  HttpRequest request;
  request.method = "GET";
  request.path = QStringLiteral("/api/v1/auth/me");
  if (!authorization.isNull()) request.headers.set("authorization", authorization);
  return request;
}

// Each call makes a new request, so two errors built here count as two requests even when their
// contents are equal. A body that is not a JSON object turns into an empty object, so tables
// should pass either an object or nothing.
HttpTransportError badResponse(int status, const QByteArray& body, const QByteArray& authorization = "Bearer t-1") {
  HttpRequest request = requestWithAuthorization(authorization);
  HttpResponse response;
  response.statusCode = status;
  // An answer without a body is given as Undefined, which is distinct from an empty object.
  response.body = body.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonDocument::fromJson(body).object();
  response.request = request;
  return HttpTransportError(HttpErrorKind::BadResponse, request, QStringLiteral("status"), response);
}

// Records the session events raised while it lives.
struct SessionEvents {
  SessionEvents() {
    // Passing the context object ties the connection to this recorder's lifetime. Without it the
    // process-wide notifier would go on calling a lambda whose captured recorder is gone.
    QObject::connect(SessionExpirationNotifier::events(), &SessionExpirationNotifier::sessionExpired, &context,
                     [this](const SessionExpiredEvent& event) { events.append(event); });
  }
  QObject context;
  QList<SessionExpiredEvent> events;
};

}  // namespace

class ApiErrorMapperTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Message and code are taken as a pair from one level. The top level is used if its message is
  // not empty, otherwise the nested error object, and if neither has a message the result is the
  // kind's fixed text with no code. The request id is read from the top level whichever level
  // supplied the message.
  void mapsResponseBodies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");       // "<none>" when absent
    QTest::addColumn<QString>("requestId");  // "<none>" when absent
    QTest::addColumn<int>("reason");         // -1 none, 0 expired, 1 replaced
    const QString none = QStringLiteral("<none>");
    QTest::newRow("401 1402 with message") << 401 << QByteArray(R"({"code":1402,"message":"会话已过期"})")
                                           << QStringLiteral("会话已过期") << QStringLiteral("1402") << none << 0;
    QTest::newRow("nested 1403 with top-level request id")
        << 401 << QByteArray(R"({"error":{"code":"1403","message":"别处登录"},"request_id":"r-9"})")
        << QStringLiteral("别处登录") << QStringLiteral("1403") << QStringLiteral("r-9") << 1;
    // The code is still reported, but only status 401 turns 1402 into a session end.
    QTest::newRow("403 with 1402 is no session end") << 403 << QByteArray(R"({"code":1402,"message":"x"})")
                                                     << QStringLiteral("x") << QStringLiteral("1402") << none << -1;
    // Code 7 is discarded along with its empty message. The result must be 8 with "inner", not a
    // mix of the two levels.
    QTest::newRow("empty message falls to the error object")
        << 400 << QByteArray(R"({"code":7,"message":"","error":{"code":8,"message":"inner"}})")
        << QStringLiteral("inner") << QStringLiteral("8") << none << -1;
    // Here code 7 is lost as well, since no message accompanies it on its own level.
    QTest::newRow("no message anywhere: the kind's text")
        << 500 << QByteArray(R"({"code":7,"message":"","error":{"message":""}})")
        << QStringLiteral("服务器返回了异常响应。") << none << none << -1;
    // Only the empty string counts as missing in this mapping, so a single space is shown as it
    // stands. The session message helper tested further down does trim.
    QTest::newRow("a blank message is kept untrimmed") << 409 << QByteArray(R"({"code":2001,"message":" "})")
                                                       << QStringLiteral(" ") << QStringLiteral("2001") << none << -1;
    // Numbers are accepted where text is expected, and a whole number loses its fraction: 2037.0
    // is reported as "2037", not "2037.0".
    QTest::newRow("numbers as text") << 422 << QByteArray(R"({"code":2037.0,"message":5,"request_id":12})")
                                     << QStringLiteral("5") << QStringLiteral("2037") << QStringLiteral("12") << -1;
    QTest::newRow("no body") << 502 << QByteArray() << QStringLiteral("服务器返回了异常响应。") << none << none << -1;
  }

  void mapsResponseBodies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(QString, code);
    QFETCH(QString, requestId);
    QFETCH(int, reason);
    const QString none = QStringLiteral("<none>");
    SessionEvents events;
    const ApiException exception = ApiErrorMapper::map(badResponse(status, body));
    QCOMPARE(exception.message(), message);
    QCOMPARE(exception.code().value_or(none), code);
    QCOMPARE(exception.requestId().value_or(none), requestId);
    QCOMPARE(exception.statusCode(), std::optional<int>(status));
    QVERIFY(exception.cause());
    QCOMPARE(exception.cause()->kind(), HttpErrorKind::BadResponse);
    // A reason on the exception and an event from the notifier must appear together or not at all.
    QCOMPARE(exception.sessionInvalidationReason().has_value(), reason >= 0);
    QCOMPARE(events.events.size(), reason >= 0 ? 1 : 0);
    if (reason >= 0) {
      // The cast ties the table to the enumerator values, so Expired has to stay 0 and Replaced 1.
      QCOMPARE(static_cast<int>(*exception.sessionInvalidationReason()), reason);
      QCOMPARE(events.events[0].message, message);
      // The token comes from the failed request's own header, here the default "Bearer t-1"
      // without its scheme.
      QCOMPARE(events.events[0].token, std::optional<QString>(QStringLiteral("t-1")));
    }
  }

  // All three timeout kinds share one text, so a user is not told which phase ran out of time.
  void mapsTransportKinds_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("connect") << int(HttpErrorKind::ConnectionTimeout) << QStringLiteral("网络连接超时，请稍后重试。");
    QTest::newRow("send") << int(HttpErrorKind::SendTimeout) << QStringLiteral("网络连接超时，请稍后重试。");
    QTest::newRow("receive") << int(HttpErrorKind::ReceiveTimeout) << QStringLiteral("网络连接超时，请稍后重试。");
    QTest::newRow("certificate") << int(HttpErrorKind::BadCertificate) << QStringLiteral("网络证书校验失败。");
    QTest::newRow("cancel") << int(HttpErrorKind::Cancelled) << QStringLiteral("请求已取消。");
    QTest::newRow("connection") << int(HttpErrorKind::ConnectionError)
                                << QStringLiteral("网络连接失败，请检查服务地址或网络状态。");
    QTest::newRow("unknown") << int(HttpErrorKind::Unknown) << QStringLiteral("请求失败，请稍后重试。");
  }

  void mapsTransportKinds() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    SessionEvents events;
    // The error has no response attached, so code, status and request id must all stay absent. It
    // raises no session event although the request carries a bearer token.
    const ApiException exception = ApiErrorMapper::map(HttpTransportError(
        static_cast<HttpErrorKind>(kind), requestWithAuthorization("Bearer t"), QStringLiteral("x")));
    QCOMPARE(exception.message(), message);
    QCOMPARE(exception.code(), std::nullopt);
    QCOMPARE(exception.statusCode(), std::nullopt);
    QCOMPARE(exception.requestId(), std::nullopt);
    QVERIFY(events.events.isEmpty());
  }

  // The header is trimmed, the scheme is compared without regard to case, and at least one blank
  // or tab must follow it. So "  bearer    tok-1  " gives "tok-1", while "Bearertok" gives
  // nothing.
  void readsTheBearerToken_data() {
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QString>("token");  // empty: none
    QTest::newRow("lower-case scheme, blanks around") << QByteArray("  bearer    tok-1  ") << QStringLiteral("tok-1");
    QTest::newRow("tab separated") << QByteArray("BEARER\ttok-2") << QStringLiteral("tok-2");
    QTest::newRow("no header") << QByteArray() << QString();
    QTest::newRow("blank") << QByteArray("   ") << QString();
    QTest::newRow("scheme only") << QByteArray("Bearer") << QString();
    QTest::newRow("other scheme") << QByteArray("Basic abc") << QString();
    QTest::newRow("no separator") << QByteArray("Bearertok") << QString();
  }

  void readsTheBearerToken() {
    QFETCH(QByteArray, authorization);
    QFETCH(QString, token);
    SessionEvents events;
    // The returned exception is dropped because the token shows up only in the event. That event
    // is expected in every row: an unreadable header costs the token, not the notice.
    ApiErrorMapper::map(badResponse(401, R"({"code":1402,"message":"m"})", authorization));
    QCOMPARE(events.events.size(), 1);
    QCOMPARE(events.events[0].token, token.isEmpty() ? std::nullopt : std::optional<QString>(token));
  }

  // The mark that an event was already raised travels with the request, not with the error object.
  // Mapping the error and then its copy gives one event. A third error with the same contents
  // belongs to a new request and brings the count to two.
  void raisesOneEventPerRequest() {
    SessionEvents events;
    const HttpTransportError error = badResponse(401, R"({"code":"1403","message":"m"})");
    const HttpTransportError copy = error;  // copies share the request's extra values
    ApiErrorMapper::map(error);
    ApiErrorMapper::map(copy);
    QCOMPARE(events.events.size(), 1);
    QCOMPARE(events.events[0].reason, SessionInvalidationReason::Replaced);
    ApiErrorMapper::map(badResponse(401, R"({"code":"1403","message":"m"})"));
    QCOMPARE(events.events.size(), 2);
  }

  void exceptionText() {
    QCOMPARE(ApiException(QStringLiteral("m"), QStringLiteral("2037"), 409, QStringLiteral("r")).toString(),
             QStringLiteral("ApiException(message: m, code: 2037, statusCode: 409, requestId: r)"));
    // Absent values are printed as the word null and not left out, so the text keeps the same four
    // fields.
    QCOMPARE(ApiException(QStringLiteral("m")).toString(),
             QStringLiteral("ApiException(message: m, code: null, statusCode: null, requestId: null)"));
  }

  // Over HTTP the code may be a number or text but must match exactly, so " 1402" is refused, and
  // a missing status is never taken for 401.
  void classifiesSessionEnds() {
    QCOMPARE(classifyHttpSessionInvalidation(QJsonValue(1402), 401), SessionInvalidationReason::Expired);
    QCOMPARE(classifyHttpSessionInvalidation(QJsonValue(QStringLiteral("1402")), 401),
             SessionInvalidationReason::Expired);
    QCOMPARE(classifyHttpSessionInvalidation(QJsonValue(1403), 401), SessionInvalidationReason::Replaced);
    QCOMPARE(classifyHttpSessionInvalidation(QJsonValue(1402), std::nullopt), std::nullopt);
    QCOMPARE(classifyHttpSessionInvalidation(QJsonValue(QStringLiteral(" 1402")), 401), std::nullopt);

    // The WebSocket rule needs both close code 4001 and the reason text. Unlike the HTTP code, the
    // reason is trimmed before it is compared.
    QCOMPARE(classifyWebSocketSessionInvalidation(4001, QStringLiteral("  SESSION_REPLACED ")),
             SessionInvalidationReason::Replaced);
    QCOMPARE(classifyWebSocketSessionInvalidation(4001, QStringLiteral("OTHER")), std::nullopt);
    QCOMPARE(classifyWebSocketSessionInvalidation(4000, QStringLiteral("SESSION_REPLACED")), std::nullopt);

    const auto body = [](const char* text) { return QJsonValue(QJsonDocument::fromJson(text).object()); };
    // A null code counts as missing, so the search goes on into the nested object and finds 1403.
    // A payload that is not an object gives no code and no failure.
    QCOMPARE(sessionInvalidationCodeFromPayload(body(R"({"code":null,"error":{"code":1403}})")), QJsonValue(1403));
    QCOMPARE(sessionInvalidationCodeFromPayload(QJsonValue(QStringLiteral("text"))), std::nullopt);
    // A blank message is skipped in favour of the nested one, and the one that is found comes back
    // trimmed: " m " becomes "m".
    QCOMPARE(sessionInvalidationMessageFromPayload(body(R"({"message":"  ","error":{"message":" m "}})")),
             std::optional<QString>(QStringLiteral("m")));
    QCOMPARE(sessionInvalidationMessageFromPayload(body(R"({"message":""})")), std::nullopt);
  }

  // The two notifiers treat blank tokens differently. A renewal needs both tokens and is dropped
  // when either is blank. A session end is still announced, only without a token, because
  // listeners must learn of it in any case.
  void notifiersTrimAndFilter() {
    QObject context;
    QList<AccessTokenRefreshEvent> renewals;
    connect(AccessTokenRefreshNotifier::events(), &AccessTokenRefreshNotifier::tokenRefreshed, &context,
            [&](const AccessTokenRefreshEvent& event) { renewals.append(event); });
    AccessTokenRefreshNotifier::notify(QStringLiteral("  "), QStringLiteral("new"));
    AccessTokenRefreshNotifier::notify(QStringLiteral("old"), QString());
    // Checked before the valid call, so that a wrongly sent event cannot be mistaken for the
    // expected one.
    QVERIFY(renewals.isEmpty());
    AccessTokenRefreshNotifier::notify(QStringLiteral(" old "), QStringLiteral(" new "));
    QCOMPARE(renewals.size(), 1);
    QCOMPARE(renewals[0].previousToken, QStringLiteral("old"));
    QCOMPARE(renewals[0].accessToken, QStringLiteral("new"));

    SessionEvents events;
    SessionExpirationNotifier::notify(QStringLiteral("m"), SessionInvalidationReason::Expired, QStringLiteral("  "));
    SessionExpirationNotifier::notify(QStringLiteral("m"), SessionInvalidationReason::Expired, QStringLiteral(" t "));
    QCOMPARE(events.events.size(), 2);
    QCOMPARE(events.events[0].token, std::nullopt);
    QCOMPARE(events.events[1].token, std::optional<QString>(QStringLiteral("t")));
  }
};

QTEST_GUILESS_MAIN(ApiErrorMapperTest)
#include "tst_api_error_mapper.moc"
