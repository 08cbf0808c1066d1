/*
 * Exercises the fake backend over real local connections, from the client's side. Each test
 * scripts routes on its own backend, sends requests through the send helper and runTask, which
 * spins the event loop until the reply is finished, and then checks both the answer and what the
 * backend recorded. The last test covers the runner itself, since the others rely on it to end a
 * wait that would otherwise hang.
 */
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>
#include <QtTest>

#include "core/network/payload_protection_codec.h"
#include "fake_backend.h"
#include "fake_realtime_control.h"
#include "fake_realtime_server.h"
#include "task_runner.h"

using namespace tovan::testing;

namespace {
// Gives back the finished reply whatever its outcome, so callers can inspect error statuses too.
// The arguments are taken by value because the coroutine keeps them while it is suspended. The
// reply belongs to the manager and goes with it unless the caller deletes it sooner.
QCoro::Task<QNetworkReply*> send(QNetworkAccessManager* nam, QByteArray method, QUrl url, QByteArray body) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setRawHeader("Authorization", "Bearer t-1");
  auto* reply = nam->sendCustomRequest(request, method, body);
  co_await qCoro(reply).waitForFinished();
  co_return reply;
}
}  // namespace

class FakeBackendTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void scriptedRouteAnswersAndRecords() {
    FakeBackend backend;
    QVERIFY(backend.start());
    backend.script("POST", QStringLiteral("/api/v1/items/{}"),
                   ScriptedResponse::envelope(QJsonObject{{QStringLiteral("id"), 7}}));
    // Registered second but used first: the one-time answer serves the first request with 409, and
    // the second request falls back to the lasting script. The code 2001 belongs to the envelope
    // and is separate from the HTTP status.
    backend.scriptOnce("POST", QStringLiteral("/api/v1/items/{}"),
                       ScriptedResponse::envelope(QJsonValue::Null, 2001, QStringLiteral("失败"), 409));
    QNetworkAccessManager nam;
    // "abc" fills the {} of the route, and the query plays no part in the match.
    const QUrl url(backend.baseUrl() + QStringLiteral("/api/v1/items/abc?x=1"));

    auto* first = runTask(send(&nam, "POST", url, R"({"name":"一"})"));
    QCOMPARE(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 409);
    auto* second = runTask(send(&nam, "POST", url, "{}"));
    QCOMPARE(second->error(), QNetworkReply::NoError);
    const auto body = QJsonDocument::fromJson(second->readAll()).object();
    QCOMPARE(body.value(QStringLiteral("code")).toInt(), 0);
    QCOMPARE(body.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInt(), 7);

    // Looked up by the concrete path without its query, not by the route pattern.
    const auto recorded = backend.requestsTo(QStringLiteral("/api/v1/items/abc"));
    QCOMPARE(recorded.size(), 2);
    QCOMPARE(recorded[0].method, QByteArray("POST"));
    // Sent as "Authorization" and read in lower case, so the lookup must not depend on the case
    // sent.
    QCOMPARE(recorded[0].header("authorization"), QByteArray("Bearer t-1"));
    QCOMPARE(recorded[0].query.queryItemValue(QStringLiteral("x")), QStringLiteral("1"));
    QCOMPARE(recorded[0].json().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("一"));
    first->deleteLater();
    second->deleteLater();
  }

  // The push control sends one event frame to a connected client; a body without a type or data object is refused.
  void realtimePushControl() {
    FakeBackend backend;
    FakeRealtimeServer realtime(&backend);
    installRealtimePushControl(backend, realtime);
    QVERIFY(backend.start());
    QWebSocket client;
    QStringList frames;
    connect(&client, &QWebSocket::textMessageReceived, &client, [&](const QString& text) { frames.append(text); });
    // The socket shares the backend's host and port; only the scheme changes.
    client.open(QUrl(QString(backend.baseUrl()).replace(QStringLiteral("http://"), QStringLiteral("ws://")) +
                     QStringLiteral("/api/v1/ws")));
    // The push must wait for the server to see the client, or it could go out to no connection and
    // the count of 1 below would fail.
    QTRY_COMPARE(realtime.connectionCount(), 1);
    QNetworkAccessManager nam;
    const QUrl url(backend.baseUrl() + QStringLiteral("/__fake/realtime/push"));
    // The data is an array here, not an object. The later check for exactly one frame also shows
    // that this refused push sent none.
    auto* refused = runTask(send(&nam, "POST", url, R"({"event_type":"presence.updated","data":[]})"));
    QCOMPARE(refused->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    auto* pushed = runTask(
        send(&nam, "POST", url, R"({"event_type":"presence.updated","message":"在线","data":{"subject_id":"a1"}})"));
    QCOMPARE(QJsonDocument::fromJson(pushed->readAll()).object().value(QStringLiteral("pushed")).toInt(), 1);
    // The frame and the HTTP answer travel on different connections, so the frame may arrive after
    // the answer and has to be waited for.
    QTRY_COMPARE(frames.size(), 1);
    const QJsonObject frame = QJsonDocument::fromJson(frames.first().toUtf8()).object();
    QCOMPARE(frame.value(QStringLiteral("event_type")).toString(), QStringLiteral("presence.updated"));
    QCOMPARE(frame.value(QStringLiteral("message")).toString(), QStringLiteral("在线"));
    QCOMPARE(frame.value(QStringLiteral("data")).toObject().value(QStringLiteral("subject_id")).toString(),
             QStringLiteral("a1"));
    // The request gave no event id, so this one was filled in on the way.
    QVERIFY(!frame.value(QStringLiteral("event_id")).toString().isEmpty());
    refused->deleteLater();
    pushed->deleteLater();
  }

  void unknownRouteIs404BrokenAndDelayedWork() {
    FakeBackend backend;
    QVERIFY(backend.start());
    backend.script("GET", QStringLiteral("/broken"), ScriptedResponse::broken());
    backend.script("GET", QStringLiteral("/slow"), ScriptedResponse::envelope(QJsonValue(1)).withDelay(150));
    QNetworkAccessManager nam;
    auto* missing = runTask(send(&nam, "GET", QUrl(backend.baseUrl() + QStringLiteral("/nothing")), {}));
    QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    auto* broken = runTask(send(&nam, "GET", QUrl(backend.baseUrl() + QStringLiteral("/broken")), {}));
    QVERIFY(broken->error() != QNetworkReply::NoError);
    // A missing status tells a broken connection from an HTTP error such as the 404 above, where a
    // status does arrive.
    QVERIFY(!broken->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    QElapsedTimer timer;
    timer.start();
    auto* slow = runTask(send(&nam, "GET", QUrl(backend.baseUrl() + QStringLiteral("/slow")), {}));
    QCOMPARE(slow->error(), QNetworkReply::NoError);
    // The bound is 50 ms below the scripted delay of 150 ms, which leaves room for timer rounding.
    QVERIFY(timer.elapsed() >= 100);
  }

  void speaksPayloadProtection() {
    FakeBackend backend;
    QVERIFY(backend.start());
    const QJsonObject data{{QStringLiteral("code"), QStringLiteral("P-1")}};
    // Only the data field is sealed; the envelope's own code stays readable, as the check on it
    // below shows.
    backend.script("POST", QStringLiteral("/sealed"), ScriptedResponse::envelope(data).withSealedData());
    QNetworkAccessManager nam;
    const QUrl url(backend.baseUrl() + QStringLiteral("/sealed"));
    // Built from the backend's own protection settings, so each side can open what the other
    // sealed.
    const tovan::PayloadProtectionCodec codec(backend.protection());
    const QJsonObject plain{{QStringLiteral("password"), QStringLiteral("pw")}};

    auto* reply = runTask(send(&nam, "POST", url, QJsonDocument(codec.encrypt(plain)).toJson()));
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    QCOMPARE(codec.decrypt(answer.value(QStringLiteral("data")).toObject()), data);
    QCOMPARE(answer.value(QStringLiteral("code")).toInt(), 0);
    const RecordedRequest opened = backend.requests().constLast();
    QVERIFY(opened.sealed);
    // The request is kept in opened form, and plainJson gives the same object, so tests can check
    // fields without decrypting.
    QCOMPARE(opened.opened, plain);
    QCOMPARE(opened.plainJson().toObject(), plain);

    // A body sealed under another key is recorded as sealed with the reason it did not open.
    const tovan::PayloadProtectionCodec stranger(FakeBackend::generateTestProtection());
    // The answer is not examined; what matters is how the request was recorded.
    runTask(send(&nam, "POST", url, QJsonDocument(stranger.encrypt(plain)).toJson()))->deleteLater();
    QVERIFY(backend.requests().constLast().sealed);
    // Compares the exact wording, so a change to that message has to be made here too.
    QCOMPARE(backend.requests().constLast().protectionError, QStringLiteral("Failed to decrypt protection envelope."));
    reply->deleteLater();
  }

  void runTaskFailsFastOnAHungAwait() {
    // Never started, so its timeout signal cannot fire and the task stays suspended until the 50
    // ms limit makes runTask throw.
    QTimer never;
    auto hung = [](QTimer* timer) -> QCoro::Task<void> { co_await qCoro(timer, &QTimer::timeout); };
    QVERIFY_THROWS_EXCEPTION(TaskTimeout, runTask(hung(&never), 50));
  }
};

// Provides the event loop that sockets and timers need, without requiring a display.
QTEST_GUILESS_MAIN(FakeBackendTest)
#include "tst_fake_backend.moc"
