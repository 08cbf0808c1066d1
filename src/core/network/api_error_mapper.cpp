/*
 * Makes one ApiException out of a transport error, taking the text from the server's JSON body
 * when it has one and from the error kind otherwise. Before returning it, map() announces an ended
 * session together with the bearer token the failed request carried, so that listeners can tell
 * which session is meant. A mark in the request's extras keeps this to one announcement per
 * request, even when the error is mapped again.
 */
#include "core/network/api_error_mapper.h"

#include <QDebug>
#include <QJsonObject>
#include <QRegularExpression>

#include "core/json/qt_json_text.h"
#include "core/logging/log_categories.h"
#include "core/network/session_expiration_notifier.h"

namespace tovan {

QString ApiErrorMapper::messageForKind(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::ConnectionTimeout:
    case HttpErrorKind::SendTimeout:
    case HttpErrorKind::ReceiveTimeout: return QStringLiteral("网络连接超时，请稍后重试。");
    case HttpErrorKind::BadCertificate: return QStringLiteral("网络证书校验失败。");
    case HttpErrorKind::BadResponse: return QStringLiteral("服务器返回了异常响应。");
    case HttpErrorKind::Cancelled: return QStringLiteral("请求已取消。");
    case HttpErrorKind::ConnectionError: return QStringLiteral("网络连接失败，请检查服务地址或网络状态。");
    case HttpErrorKind::Unknown: break;
  }
  return QStringLiteral("请求失败，请稍后重试。");
}

ApiException ApiErrorMapper::map(const HttpTransportError& error) {
  try {
    // A copy on the heap, so the exception can carry its cause after the caught error is gone.
    const auto cause = std::make_shared<const HttpTransportError>(error);
    const std::optional<HttpResponse>& response = error.response();
    const std::optional<int> status = response ? std::optional<int>(response->statusCode) : std::nullopt;
    const std::optional<QString> token = bearerToken(error.request());

    std::optional<ApiException> exception;
    if (response && response->body.isObject()) {
      const QJsonObject body = response->body.toObject();
      const std::optional<QString> requestId = jsonTextForm(body.value(QStringLiteral("request_id")));
      const std::optional<QString> message = jsonTextForm(body.value(QStringLiteral("message")));
      const QJsonValue nested = body.value(QStringLiteral("error"));
      // The top-level message wins. Only when it is absent or empty is "error" looked at:
      // {"message":"","error":{"message":"x","code":7}} yields the text "x" with the nested code,
      // yet the request id still comes from the top level.
      if (message && !message->isEmpty()) {
        exception.emplace(*message, jsonTextForm(body.value(QStringLiteral("code"))), status, requestId, cause);
      } else if (nested.isObject()) {
        const QJsonObject nestedError = nested.toObject();
        const std::optional<QString> nestedMessage = jsonTextForm(nestedError.value(QStringLiteral("message")));
        if (nestedMessage && !nestedMessage->isEmpty()) {
          exception.emplace(*nestedMessage, jsonTextForm(nestedError.value(QStringLiteral("code"))), status, requestId,
                            cause);
        }
      }
    }
    // A body without a usable message loses its code and request id too; only the status and the
    // cause are kept.
    if (!exception) exception.emplace(messageForKind(error.kind()), std::nullopt, status, std::nullopt, cause);

    // A throwing listener must not replace the error the caller waits for, so its failure is
    // logged and the mapped exception still returned.
    try {
      notifyIfSessionInvalidated(*exception, error.request(), token);
    } catch (const std::exception& failure) {
      qCWarning(lcNet).noquote() << "A session listener failed:" << failure.what();
    }
    return *exception;
  } catch (...) {
    return ApiException(messageForKind(HttpErrorKind::Unknown));
  }
}

QCoro::Task<HttpResponse> ApiErrorMapper::mapFailures(QCoro::Task<HttpResponse> request) {
  std::optional<ApiException> failure;
  try {
    co_return co_await std::move(request);
  } catch (const HttpTransportError& error) {
    failure = map(error);
  }
  // Reached only through the handler above, as a successful request has already returned; the
  // value is therefore present.
  throw *failure;
}

std::optional<QString> ApiErrorMapper::bearerToken(const HttpRequest& request) {
  std::optional<QByteArray> header;
  for (const auto& [name, value] : request.headers.entries()) {
    if (name.toLower() == QByteArrayLiteral("authorization")) {
      header = value;
      break;
    }
  }
  if (!header) return std::nullopt;
  const QString text = QString::fromLatin1(*header).trimmed();
  if (text.isEmpty()) return std::nullopt;
  // "bearer  abc" gives "abc" whatever the case of the scheme; "Basic abc" and a lone "Bearer"
  // give none.
  static const QRegularExpression kBearer(
      QRegularExpression::anchoredPattern(QStringLiteral("bearer\\s+(.+)")),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const auto match = kBearer.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QString token = match.captured(1).trimmed();
  if (token.isEmpty()) return std::nullopt;
  return token;
}

void ApiErrorMapper::notifyIfSessionInvalidated(const ApiException& exception, const HttpRequest& request,
                                                const std::optional<QString>& token) {
  const auto reason = exception.sessionInvalidationReason();
  if (!reason) return;
  if (request.extras.flag(sessionInvalidationNotifiedExtra())) return;
  HttpExtras extras = request.extras;  // shares the request's map
  // Marked before the listeners run, so mapping the same request again from inside one of them
  // announces nothing.
  extras.insert(sessionInvalidationNotifiedExtra(), true);
  SessionExpirationNotifier::notify(exception.message(), *reason, token);
}

}  // namespace tovan
