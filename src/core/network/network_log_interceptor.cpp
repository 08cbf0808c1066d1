/*
 * Prints each request, success and failure as one block of labelled entries while the HTTP log
 * switch is on, and passes the event on unchanged. Headers and bodies go through masking helpers
 * before they reach the block. Flags in the request's shared extras tell whether a body was sealed
 * or opened by payload protection, in which case its content is replaced by a mask. The switches
 * are read at each event, so a new setting also applies to clients that already exist.
 */
#include "core/network/network_log_interceptor.h"

#include <QJsonArray>
#include <QJsonObject>

#include "core/network/network_developer_options.h"
#include "core/network/sensitive_payload_protection_interceptor.h"

namespace tovan {
namespace {

// Keys whose values the log never prints: tokens anywhere, and the secrets a sign-in request carries.
QJsonValue maskSecrets(const QJsonValue& value, const QStringList& keys) {
  if (value.isObject()) {
    // Qt's JSON containers copy on write, so the masking below changes this copy and the message
    // itself keeps its values.
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      // A listed key hides its whole value, even an object or array; other values are searched
      // further down. {"user":{"token":"x","id":1}} keeps "id" and masks only "token".
      it.value() =
          keys.contains(it.key()) ? QJsonValue(NetworkLogInterceptor::tokenMask()) : maskSecrets(it.value(), keys);
    }
    return object;
  }
  if (value.isArray()) {
    QJsonArray array = value.toArray();
    for (auto it = array.begin(); it != array.end(); ++it) *it = maskSecrets(*it, keys);
    return array;
  }
  // Plain values pass as they are, since only the key above them can mark them as secret.
  return value;
}

// An answer's "code" is the envelope's result and stays visible; a request's "code" is a verification code.
const QStringList& answerSecretKeys() {
  static const QStringList keys{QStringLiteral("token"), QStringLiteral("password")};
  return keys;
}

const QStringList& requestSecretKeys() {
  static const QStringList keys{QStringLiteral("token"), QStringLiteral("password"), QStringLiteral("code")};
  return keys;
}

// Keeps the scheme and hides the rest: "Bearer abc" becomes "Bearer " and the mask. With no space
// there is no scheme to tell apart, so the whole value is masked, and an empty one prints as the
// mask too.
QString maskAuthorization(const QByteArray& value) {
  const QString text = QString::fromLatin1(value).trimmed();
  const qsizetype space = text.indexOf(QLatin1Char(' '));
  if (space <= 0) return NetworkLogInterceptor::tokenMask();
  return text.left(space) + QLatin1Char(' ') + NetworkLogInterceptor::tokenMask();
}

QString formatHeaders(const HttpHeaders& headers) {
  QJsonObject object;
  for (const auto& [name, value] : headers.entries()) {
    const QString key = QString::fromLatin1(name);
    const QString text = name.compare(QByteArrayLiteral("authorization"), Qt::CaseInsensitive) == 0
                             ? maskAuthorization(value)
                             : QString::fromLatin1(value);
    // A JSON object holds one value per key, so repeated fields are joined: "a" and "b" under one
    // name print as "a, b". Names that differ in letter case stay separate entries.
    object.insert(key, object.contains(key) ? object.value(key).toString() + QStringLiteral(", ") + text : text);
  }
  return formatDebugLogValue(object);
}

QString formatQuery(const QUrlQuery& query) {
  if (query.isEmpty()) return formatDebugLogValue(QJsonObject());
  QJsonObject object;
  // For a repeated key the last value wins here; the address entry of the block still carries them
  // all.
  for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) object.insert(key, value);
  return formatDebugLogValue(object);
}

QString formatBody(const QJsonValue& body, bool isProtected) {
  // An undefined body goes on to the normal formatting, so the mask appears only where there is
  // content to hide.
  if (isProtected && !body.isUndefined()) return NetworkLogInterceptor::protectedBodyMask();
  return formatDebugLogValue(maskSecrets(body, answerSecretKeys()));
}

QString formatRequestBody(const QJsonValue& body, bool isProtected) {
  if (isProtected && !body.isUndefined()) return NetworkLogInterceptor::protectedBodyMask();
  return formatDebugLogValue(maskSecrets(body, requestSecretKeys()));
}

// An opened answer keeps its envelope visible; only the opened "data" is hidden.
QString formatOpenedAnswer(const QJsonValue& body) {
  // Without an object there is no envelope to keep, so the whole body is masked.
  if (!body.isObject()) return formatBody(body, true);
  QJsonObject object = body.toObject();
  // {"code":0,"data":{"id":7}} keeps "code" and shows the mask for "data". An object that had no
  // "data" gains a masked one.
  object.insert(QStringLiteral("data"), NetworkLogInterceptor::protectedBodyMask());
  // Passed as not protected because "data" is already hidden; the remaining keys still go through
  // the secret masking.
  return formatBody(object, false);
}

QString address(const HttpRequest& request) { return request.url().toString(QUrl::FullyEncoded); }

}  // namespace

void NetworkLogInterceptor::printBlock(const QStringList& entries) const {
  printDebugLogBlock(m_print, QStringLiteral("*****************NetworkLog****************"), entries,
                     QStringLiteral("*****************NetworkLog end****************"));
}

QCoro::Task<HttpRequest> NetworkLogInterceptor::onRequest(HttpRequest request) {
  if (NetworkDeveloperOptions::current().httpLogEnabled) {
    // Copies of a request share their extras, so a flag set by an earlier interceptor is visible
    // here.
    const bool sealed = request.extras.flag(SensitivePayloadProtectionInterceptor::sealedRequestExtra());
    // Only the JSON body is printed; the parts of a multipart body do not appear in the block.
    printBlock(
        {QStringLiteral("日志类型: 请求开始"), QStringLiteral("请求方法: ") + QString::fromLatin1(request.method),
         QStringLiteral("请求地址: ") + address(request), QStringLiteral("Query 参数: ") + formatQuery(request.query),
         QStringLiteral("请求头: ") + formatHeaders(request.headers),
         QStringLiteral("请求参数: ") +
             formatRequestBody(request.hasBody() ? request.body.toQJsonValue() : QJsonValue(QJsonValue::Undefined),
                               sealed)});
  }
  co_return request;
}

QCoro::Task<HttpResponse> NetworkLogInterceptor::onResponse(HttpResponse response) {
  // One copy serves the whole event, so both switches come from the same install.
  const NetworkDeveloperOptions settings = NetworkDeveloperOptions::current();
  if (settings.httpLogEnabled) {
    const bool opened = response.request.extras.flag(SensitivePayloadProtectionInterceptor::openedResponseExtra());
    const QString body = opened ? formatOpenedAnswer(response.body) : formatBody(response.body, false);
    QStringList entries{QStringLiteral("日志类型: 请求成功"),
                        QStringLiteral("请求方法: ") + QString::fromLatin1(response.request.method),
                        QStringLiteral("请求地址: ") + address(response.request),
                        QStringLiteral("响应状态码: ") + QString::number(response.statusCode),
                        QStringLiteral("原始响应: ") + body};
    // Repeats the same masked text under a second label. This switch has no effect while the HTTP
    // log is off, as it is checked inside that branch.
    if (settings.parsedLogEnabled) entries.append(QStringLiteral("解析结果: ") + body);
    printBlock(entries);
  }
  co_return response;
}

QCoro::Task<HttpTransportError> NetworkLogInterceptor::onError(HttpTransportError error) {
  const NetworkDeveloperOptions settings = NetworkDeveloperOptions::current();
  if (settings.httpLogEnabled) {
    const auto& response = error.response();
    const bool opened = error.request().extras.flag(SensitivePayloadProtectionInterceptor::openedResponseExtra());
    // A time-out or connection failure may carry no response. The body is then undefined, which is
    // not masked even when the opened flag is set, and the status prints as unknown.
    const QJsonValue answer = response ? response->body : QJsonValue(QJsonValue::Undefined);
    const QString body = opened ? formatOpenedAnswer(answer) : formatBody(answer, false);
    // An empty message falls back to the name of the kind, such as "receiveTimeout", so the entry
    // still tells what failed.
    QStringList entries{
        QStringLiteral("日志类型: 请求失败"),
        QStringLiteral("请求方法: ") + QString::fromLatin1(error.request().method),
        QStringLiteral("请求地址: ") + address(error.request()),
        QStringLiteral("响应状态码: ") + (response ? QString::number(response->statusCode) : QStringLiteral("未知")),
        QStringLiteral("错误信息: ") +
            (error.message().isEmpty() ? HttpTransportError::kindName(error.kind()) : error.message()),
        QStringLiteral("原始响应: ") + body};
    if (settings.parsedLogEnabled) entries.append(QStringLiteral("解析结果: ") + body);
    printBlock(entries);
  }
  co_return error;
}

}  // namespace tovan
