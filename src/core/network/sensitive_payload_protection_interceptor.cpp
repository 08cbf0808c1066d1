/*
 * Encrypts request bodies and decrypts response data around an HTTP exchange, with a policy looked
 * up by method and path deciding in each direction. Messages the policy does not select pass
 * through unchanged. Failures in either direction leave as HttpTransportError with the original
 * exception attached. The extras flags are set only after the codec has succeeded.
 */
#include "core/network/sensitive_payload_protection_interceptor.h"

#include <QJsonObject>

#include "core/json/qt_json_text.h"
#include "core/network/payload_protection_exception.h"
#include "core/network/sensitive_payload_policy.h"

namespace tovan {
namespace {

// One of the four keys is enough: data holding just "kid" goes to the codec, while data with none
// of them is passed on as plain.
bool looksSealed(const QJsonObject& data) {
  return data.contains(QStringLiteral("enc")) || data.contains(QStringLiteral("kid")) ||
         data.contains(QStringLiteral("iv")) || data.contains(QStringLiteral("payload"));
}

}  // namespace

// m_config is declared before m_codec, so it copies config before the codec's initialiser moves
// from it. Swapping the two members would leave m_config built from a moved-from value.
SensitivePayloadProtectionInterceptor::SensitivePayloadProtectionInterceptor(
    PayloadProtectionConfig config, PayloadProtectionCodec::RandomSource random)
    : m_config(config), m_codec(std::move(config), std::move(random)) {}

QCoro::Task<HttpRequest> SensitivePayloadProtectionInterceptor::onRequest(HttpRequest request) {
  if (!SensitivePayloadPolicy::requestBodyRule(request.method, request.path)) co_return request;
  if (!m_config.isConfigured()) {
    const QString message = QStringLiteral("Protection config is not configured.");
    throw HttpTransportError(HttpErrorKind::Unknown, request, message, std::nullopt,
                             std::make_exception_ptr(PayloadProtectionException(message)));
  }
  try {
    // Thrown inside the try, so the handler below wraps this case like a codec failure.
    if (!request.body.isObject()) {
      throw PayloadProtectionException(QStringLiteral("Protection payload must be a JSON object."));
    }
    request.body = m_codec.encryptJson(request.body.toObject());
  } catch (...) {
    const auto failure = std::current_exception();
    throw HttpTransportError(HttpErrorKind::Unknown, request,
                             QStringLiteral("Failed to encrypt protection request body."), std::nullopt, failure);
  }
  request.extras.insert(sealedRequestExtra(), true);
  co_return request;
}

QCoro::Task<HttpResponse> SensitivePayloadProtectionInterceptor::onResponse(HttpResponse response) {
  const HttpRequest& request = response.request;
  if (!SensitivePayloadPolicy::shouldDecryptResponseData(request.method, request.path)) co_return response;
  if (!response.body.isObject()) co_return response;
  QJsonObject body = response.body.toObject();
  const QJsonValue data = body.value(QStringLiteral("data"));
  if (!data.isObject() || !looksSealed(data.toObject())) co_return response;
  try {
    body.insert(QStringLiteral("data"), m_codec.decrypt(data.toObject()));
  } catch (...) {
    throw HttpTransportError(HttpErrorKind::Unknown, request,
                             QStringLiteral("Failed to decrypt protection response data."), response,
                             std::current_exception());
  }
  response.body = body;
  // Rebuilt from the opened body, so the raw text and the parsed form carry the same content.
  response.rawBody = compactJson(response.body);
  HttpExtras extras = response.request.extras;  // shares the request's map
  extras.insert(openedResponseExtra(), true);
  co_return response;
}

}  // namespace tovan
