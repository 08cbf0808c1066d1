/*
 * Checks the notification REST calls at two levels: the exact request that NotificationsApi sends,
 * and how RemoteNotificationsRepository trims arguments and reports failures on top of it. The
 * request table runs each call against a bare backend and compares the one recorded request, so
 * the answer is ignored there. The repository tests attach a FakeNotificationsServer to the same
 * backend to get real answers, and script single responses where a failure is wanted. Each test
 * builds its own Harness, so recorded requests start from none.
 */
#include <QtTest>

#include "core/errors/argument_error.h"
#include "core/errors/format_exception.h"
#include "core/network/api_exception.h"
#include "core/network/http_client_factory.h"
#include "core/network/http_transport_error.h"
#include "core/network/operations/account_operation_store.h"
#include "fake_backend.h"
#include "fake_notifications_server.h"
#include "features/notifications/data/notifications_api.h"
#include "features/notifications/data/remote_notifications_repository.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace Qt::StringLiterals;
using namespace tovan::testing;

namespace {

using Call = std::function<QCoro::Task<void>(NotificationsApi&)>;

// Awaits the request and drops both its result and any exception. This gives calls with different
// result types the one Task<void> shape that Call needs, and lets a row pass whatever the backend
// answers, since only the sent request is under test.
template <typename T>
QCoro::Task<void> ignoring(QCoro::Task<T> request) {
  try {
    co_await std::move(request);
  } catch (...) {
  }
}

// Neither cache nor journal is touched by the REST operations.
class UnusedStore final : public NotificationListLocalStore {
 public:
  QCoro::Task<std::optional<NotificationsEnvelope>> readFirstPage(QString) override { co_return std::nullopt; }
  QCoro::Task<void> writeFirstPage(NotificationsEnvelope, QString) override { co_return; }
  QCoro::Task<void> clear(QString) override { co_return; }
};

// Acts as a journal that is always empty and forgets what is written, which is enough to construct
// the repository.
class UnusedJournal final : public AccountOperationStore {
 public:
  QCoro::Task<QList<PendingAccountOperation>> readAll(QString) override { co_return {}; }
  QCoro::Task<std::optional<PendingAccountOperation>> findByIntent(QString, QString) override {
    co_return std::nullopt;
  }
  QCoro::Task<void> upsert(QString, PendingAccountOperation) override { co_return; }
  QCoro::Task<void> remove(QString, QString) override { co_return; }
};

struct Harness {
  // The backend has to be running before baseUrl() is resolved. The API and the repository share
  // one client carrying the token "tok", which the request table expects to find in the
  // Authorization header.
  Harness() {
    backend.start();
    api = NotificationsApi::create(
        HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(QStringLiteral("tok")));
    repository = std::make_shared<RemoteNotificationsRepository>(
        QStringLiteral("u1"), api, std::make_shared<UnusedStore>(), std::make_shared<UnusedJournal>());
  }

  // Returns the request only if there was exactly one. With none, or with two, it returns an empty
  // record, so the method comparison fails in the test instead of an index running out of range.
  RecordedRequest only() const {
    const auto all = backend.requests();
    return all.size() == 1 ? all[0] : RecordedRequest{};
  }

  ScopedApiDeployment deployment;
  FakeBackend backend;
  std::shared_ptr<NotificationsApi> api;
  std::shared_ptr<RemoteNotificationsRepository> repository;
};

// Returns a copy of the caught exception so that its fields can be checked afterwards, or nullopt
// if run() finishes normally. An exception of another type is not caught here and reaches the
// calling test.
template <typename Exception>
std::optional<Exception> failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const Exception& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace

// Qt Test keeps column values in its meta-type system, so addColumn<Call> and QFETCH need this
// declaration. It has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Call)

class NotificationsApiTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void requests_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("idempotencyKey");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("list") << Call([](NotificationsApi& api) { return ignoring(api.listNotifications(2, 20)); })
                          << QByteArray("GET") << "/api/v1/notifications"
                          << "page=2&limit=20" << QByteArray() << QByteArray();
    // The slash becomes %2F and the space %20, so "a/b c" stays a single path segment. An
    // unencoded slash would address a different route.
    QTest::newRow("mark read, id encoded")
        << Call([](NotificationsApi& api) { return ignoring(api.markRead(QStringLiteral("a/b c"))); })
        << QByteArray("POST") << "/api/v1/notifications/a%2Fb%20c/read"
        << "" << QByteArray() << QByteArray();
    // The blanks around the token must arrive unchanged in the body, because the token is the
    // server's own value and not user text.
    QTest::newRow("read through") << Call([](NotificationsApi& api) {
      return ignoring(api.readThrough({QStringLiteral(" rt ")}));
    }) << QByteArray("POST") << "/api/v1/notifications/read-through"
                                  << "" << QByteArray() << QByteArray(R"({"read_through":" rt "})");
    QTest::newRow("read all with key") << Call([](NotificationsApi& api) {
      return ignoring(api.markAllRead(QStringLiteral("k-1")));
    }) << QByteArray("POST") << "/api/v1/notifications/read-all"
                                       << "" << QByteArray("k-1") << QByteArray();
    // Passing nullopt as the key must leave the header out altogether. The empty key in this row's
    // expected values stands for that.
    QTest::newRow("delete all without key")
        << Call([](NotificationsApi& api) { return ignoring(api.deleteAll(std::nullopt)); }) << QByteArray("DELETE")
        << "/api/v1/notifications"
        << "" << QByteArray() << QByteArray();
    // Without the encoding to %3F, the question mark would end the path at "op" and turn "1" into
    // a query.
    QTest::newRow("operation") << Call([](NotificationsApi& api) {
      return ignoring(api.getAccountOperation(QStringLiteral("op?1")));
    }) << QByteArray("GET") << "/api/v1/operations/op%3F1"
                               << "" << QByteArray() << QByteArray();
  }
  void requests() {
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QByteArray, idempotencyKey);
    QFETCH(QByteArray, body);
    Harness h;
    runTask(call(*h.api));
    const RecordedRequest request = h.only();
    QCOMPARE(request.method, method);
    QCOMPARE(request.path, path);
    QCOMPARE(request.query.toString(), query);
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
    // Checks presence apart from the value, because an absent header and an empty one could look
    // the same in the next comparison.
    QCOMPARE(request.headers.contains("idempotency-key"), !idempotencyKey.isEmpty());
    QCOMPARE(request.header("Idempotency-Key"), idempotencyKey);
    // Compares parsed objects, so key order and spacing do not matter. Rows with an empty expected
    // body make no statement about the body.
    if (!body.isEmpty()) QCOMPARE(request.json(), QJsonDocument::fromJson(body).object());
  }

  void answerWithoutBodyIsAnError() {
    Harness h;
    // A default response carries no body. Even a call whose result is of no interest to the caller
    // must report that as a format error.
    h.backend.script("POST", QStringLiteral("/api/v1/notifications/n1/read"), ScriptedResponse{});
    QVERIFY(failureOf<FormatException>([&] { runTask(h.api->markRead(QStringLiteral("n1"))); }));
  }

  void repositoryChecksCodesAndMapsTransportFailures() {
    Harness h;
    // Declared after the harness, so it is destroyed before the backend it points to.
    FakeNotificationsServer server(&h.backend, QStringLiteral("u1"));
    const NotificationsEnvelope first = runTask(h.repository->listNotificationsPage(1, 20));
    QCOMPARE(first.items.size(), FakeNotificationsServer::seededNotifications().size());

    // A business failure carries the server's message and code.
    const auto stale =
        failureOf<ApiException>([&] { runTask(h.repository->submitReadThrough(QStringLiteral("old"))); });
    QVERIFY(stale);
    QCOMPARE(stale->code(), QStringLiteral("2049"));
    QCOMPARE(stale->message(), QStringLiteral("通知已更新"));

    // A transport failure becomes the mapped ApiException with its status.
    h.backend.script("GET", QStringLiteral("/api/v1/notifications"),
                     ScriptedResponse::json(QJsonObject{{u"code"_s, 5000}, {u"message"_s, u"服务繁忙"_s}}, 503));
    // The scripted answer holds two numbers: code 5000 in the body and HTTP status 503.
    // statusCode() must give the 503, while the message is taken from the body.
    const auto mapped = failureOf<ApiException>([&] { runTask(h.repository->listNotificationsPage(1, 20)); });
    QVERIFY(mapped);
    QCOMPARE(mapped->statusCode(), 503);
    QCOMPARE(mapped->message(), QStringLiteral("服务繁忙"));

    // A malformed page passes through as the format error it is.
    h.backend.script("GET", QStringLiteral("/api/v1/notifications"),
                     ScriptedResponse::envelope(QJsonObject{{u"items"_s, QJsonArray()}}));
    // The scripted page has only an empty items array. The parser must reject it for what is
    // absent and not treat it as an empty list.
    QVERIFY(failureOf<FormatException>([&] { runTask(h.repository->listNotificationsPage(1, 20)); }));
  }

  void repositoryTrimsIdsButNotTokens() {
    Harness h;
    FakeNotificationsServer server(&h.backend, QStringLiteral("u1"));
    // The id loses its surrounding blanks before it is put into the path; otherwise they would be
    // sent as %20.
    runTask(h.repository->markRead(QStringLiteral("  n-access-request ")));
    QCOMPARE(h.backend.requests().last().path, QStringLiteral("/api/v1/notifications/n-access-request/read"));

    const auto blank =
        failureOf<ArgumentError>([&] { runTask(h.repository->submitReadThrough(QStringLiteral("  "))); });
    QVERIFY(blank);
    QCOMPARE(blank->name(), QStringLiteral("readThrough"));
    QCOMPARE(blank->message(), QStringLiteral("Read-through token must not be blank."));
    // The one request is the earlier markRead, so the blank token was refused before anything was
    // sent.
    QCOMPARE(h.backend.requests().size(), 1);

    // A valid token with a blank on each side is not tidied up: it is sent as given and the server
    // refuses it. The recorded body below confirms that the blanks were sent.
    QVERIFY(failureOf<ApiException>(
        [&] { runTask(h.repository->submitReadThrough(u" "_s + server.currentReadThrough() + u" "_s)); }));
    QCOMPARE(h.backend.requests().last().json().toObject().value(u"read_through"_s).toString(),
             u" "_s + server.currentReadThrough() + u" "_s);
    // The exact token is accepted. The check is that runTask() does not throw.
    runTask(h.repository->submitReadThrough(server.currentReadThrough()));
  }
};

QTEST_GUILESS_MAIN(NotificationsApiTest)
#include "tst_notifications_api.moc"
