/*
 * Sends HTTP requests to a FakeBackend and checks which of the fakes attached to it answers a poll
 * of an operation id. Two operations are started under idempotency keys that then serve as their
 * ids, and a third id is polled that no request started. The fakes' read counters show who
 * answered, since a reply alone does not prove that the others were left out. The fakes are then
 * destroyed one by one, so the order of the polls and resets is part of the test.
 */
#include <qcoro/qcoronetworkreply.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>
#include <memory>
#include <optional>

#include "fake_backend.h"
#include "fake_chat_account_server.h"
#include "fake_notifications_server.h"
#include "fake_operations_endpoint.h"
#include "task_runner.h"

using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The arguments are taken by value so that they live in the coroutine's frame while it is
// suspended. An answer that is not a JSON object comes back as an empty object, and the HTTP
// status is not looked at.
QCoro::Task<QJsonObject> send(QNetworkAccessManager* nam, QByteArray method, QUrl url, QByteArray idempotencyKey) {
  QNetworkRequest request(url);
  request.setRawHeader("Authorization", "Bearer t-1");
  if (!idempotencyKey.isEmpty()) request.setRawHeader("Idempotency-Key", idempotencyKey);
  // The caller owns the reply. The pointer keeps it alive across the wait and until its body has
  // been parsed.
  std::unique_ptr<QNetworkReply> reply(nam->sendCustomRequest(request, method));
  co_await qCoro(reply.get()).waitForFinished();
  co_return QJsonDocument::fromJson(reply->readAll()).object();
}

}  // namespace

class FakeOperationsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The chat account's, the notifications' and the scripted endpoint's operations share one status route:
  // each is read from the fake that started it, whichever registered first; an id none started goes to the
  // latest fallback, and is unknown (4004) once no fallback is left.
  void everyFakesOperationIsPolled_data() {
    QTest::addColumn<bool>("notificationsFirst");
    QTest::newRow("notifications first") << true;
    QTest::newRow("chat account first") << false;
  }
  void everyFakesOperationIsPolled() {
    QFETCH(bool, notificationsFirst);
    FakeBackend backend;
    QVERIFY(backend.start());
    std::optional<FakeNotificationsServer> notifications;
    std::optional<FakeChatAccountServer> account;
    // The flag moves this construction ahead of or behind the chat account's, and the expectations
    // below are the same for both rows.
    if (notificationsFirst) notifications.emplace(&backend, u"u1"_s);
    account.emplace(&backend);
    if (!notificationsFirst) notifications.emplace(&backend, u"u1"_s);
    // Held by pointer, like the two optionals above, so that it can be destroyed in the middle of
    // the test.
    auto endpoint = std::make_unique<FakeOperationsEndpoint>(&backend, u"message_delete"_s);
    QNetworkAccessManager nam;
    const QString base = backend.baseUrl() + u"/api/v1"_s;
    const auto data = [](const QJsonObject& answer) { return answer.value(u"data"_s).toObject(); };
    const auto poll = [&](const QString& id) {
      return runTask(send(&nam, "GET", QUrl(base + u"/operations/"_s + id), {}));
    };

    QCOMPARE(data(runTask(send(&nam, "DELETE", QUrl(base + u"/conversations/c9"_s), "op-chat")))
                 .value(u"status"_s)
                 .toString(),
             u"succeeded"_s);
    QCOMPARE(data(runTask(send(&nam, "POST", QUrl(base + u"/notifications/read-all"_s), "op-notices")))
                 .value(u"operation_id"_s)
                 .toString(),
             u"op-notices"_s);

    const QJsonObject chat = data(poll(u"op-chat"_s));
    QCOMPARE(chat.value(u"operation_type"_s).toString(), u"conversation_delete"_s);
    QCOMPARE(chat.value(u"status"_s).toString(), u"succeeded"_s);
    QCOMPARE(account->operationStatusReads(), 1);
    const QJsonObject notices = data(poll(u"op-notices"_s));
    QCOMPARE(notices.value(u"operation_type"_s).toString(), u"notifications_read_all"_s);
    QCOMPARE(notices.value(u"status"_s).toString(), u"succeeded"_s);
    QCOMPARE(notifications->statusReads(), 1);
    const QJsonObject scripted = data(poll(u"op-other"_s));
    QCOMPARE(scripted.value(u"operation_type"_s).toString(), u"message_delete"_s);
    QCOMPARE(scripted.value(u"status"_s).toString(), u"processing"_s);
    QCOMPARE(endpoint->statusReads(), 1);
    // Still 1 after three polls: neither op-notices nor op-other was counted by the chat account.
    QCOMPARE(account->operationStatusReads(), 1);

    // Without the scripted endpoint the chat account answers unknown ids as its policy says.
    endpoint.reset();
    // In the "chat account first" row the notifications fake registered later, yet the chat
    // account is still the one expected to answer.
    QCOMPARE(data(poll(u"op-other"_s)).value(u"operation_type"_s).toString(), u"conversation_delete"_s);
    account.reset();
    // The whole answer is kept here because the code stands beside "data", which the data helper
    // would cut out.
    const QJsonObject unknown = poll(u"op-other"_s);
    QCOMPARE(unknown.value(u"code"_s).toInt(), 4004);
    QCOMPARE(data(poll(u"op-notices"_s)).value(u"operation_type"_s).toString(), u"notifications_read_all"_s);
  }
};

QTEST_GUILESS_MAIN(FakeOperationsTest)
#include "tst_fake_operations.moc"
