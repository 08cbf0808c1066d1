/*
 * Maps each notification call to one HTTP request and reads the answer into the record the caller
 * expects. The methods build the path and pass the response task to readEnvelope; all but the list
 * call, which needs query items, share send for the body and the idempotency header. The
 * implementation class is private to this unit and reached through create.
 */
#include "features/notifications/data/notifications_api.h"

#include "core/errors/format_exception.h"
#include "core/json/json_text.h"
#include "core/network/api_call.h"
#include "core/network/http_client.h"
#include "core/network/url_path.h"

namespace tovan {
namespace {

const QString kNotificationsPath = QStringLiteral("/api/v1/notifications");

const QString kNotificationsAnswer = QStringLiteral("Notifications");

class HttpNotificationsApi final : public NotificationsApi {
 public:
  explicit HttpNotificationsApi(std::unique_ptr<HttpClient> client) : m_client(std::move(client)) {}

  QCoro::Task<NotificationsEnvelope> listNotifications(int page, int limit) override {
    HttpRequest request = m_client->newRequest(QByteArrayLiteral("GET"), kNotificationsPath);
    request.query.addQueryItem(QStringLiteral("page"), QString::number(page));
    request.query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    co_return co_await readEnvelope<NotificationsEnvelope>(kNotificationsAnswer, m_client->send(std::move(request)));
  }

  QCoro::Task<NotificationsBasicResponse> markRead(QString id) override {
    // The id is encoded before send is called, so a rejected id throws with no request made. An id
    // "a/b" stays one segment: "/api/v1/notifications/a%2Fb/read".
    const QString path =
        kNotificationsPath + QLatin1Char('/') + encodeIdPathSegment(id, QStringLiteral("id")) + QStringLiteral("/read");
    co_return co_await readEnvelope<NotificationsBasicResponse>(kNotificationsAnswer, send("POST", path));
  }

  QCoro::Task<NotificationsBasicResponse> readThrough(ReadThroughNotificationsRequest request) override {
    co_return co_await readEnvelope<NotificationsBasicResponse>(
        kNotificationsAnswer, send("POST", kNotificationsPath + QStringLiteral("/read-through"), request.toJson()));
  }

  QCoro::Task<AccountOperationEnvelope> markAllRead(std::optional<QString> idempotencyKey) override {
    co_return co_await readEnvelope<AccountOperationEnvelope>(
        kNotificationsAnswer,
        send("POST", kNotificationsPath + QStringLiteral("/read-all"), std::nullopt, idempotencyKey));
  }

  QCoro::Task<AccountOperationEnvelope> deleteAll(std::optional<QString> idempotencyKey) override {
    co_return co_await readEnvelope<AccountOperationEnvelope>(
        kNotificationsAnswer, send("DELETE", kNotificationsPath, std::nullopt, idempotencyKey));
  }

  // Operations live outside the notifications path, so this one is written out in full.
  QCoro::Task<AccountOperationEnvelope> getAccountOperation(QString operationId) override {
    co_return co_await readEnvelope<AccountOperationEnvelope>(
        kNotificationsAnswer, send("GET", QStringLiteral("/api/v1/operations/") +
                                              encodeIdPathSegment(operationId, QStringLiteral("operationId"))));
  }

 private:
  // Not a coroutine: the request is complete before it returns, so the references are not needed
  // while the answer is awaited.
  QCoro::Task<HttpResponse> send(const char* method, const QString& path, std::optional<JsonObject> body = std::nullopt,
                                 const std::optional<QString>& idempotencyKey = std::nullopt) {
    HttpRequest request = m_client->newRequest(QByteArray(method), path, body ? JsonValue(*body) : JsonValue());
    // Only a missing key omits the header; an empty string would still set it.
    if (idempotencyKey) request.headers.set(QByteArrayLiteral("Idempotency-Key"), idempotencyKey->toUtf8());
    return m_client->send(std::move(request));
  }

  // The calls work through this client, so the API object must stay alive while one is under way.
  std::unique_ptr<HttpClient> m_client;
};

}  // namespace

std::shared_ptr<NotificationsApi> NotificationsApi::create(std::unique_ptr<HttpClient> client) {
  return std::make_shared<HttpNotificationsApi>(std::move(client));
}

}  // namespace tovan
