#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>
#include <utility>

#include "core/errors/format_exception.h"
#include "core/json/json_text.h"
#include "core/network/api_error_mapper.h"
#include "core/network/api_exception.h"
#include "core/network/http_response.h"
#include "core/network/http_transport_error.h"

namespace tovan {

// Awaits a REST call and throws the mapped ApiException in place of a transport failure (which also reports an
// ended session); every other failure passes unchanged.
template <typename Answer>
QCoro::Task<Answer> mapped(QCoro::Task<Answer> call) {
  std::optional<ApiException> failure;
  try {
    co_return co_await std::move(call);
  } catch (const HttpTransportError& error) {
    failure = ApiErrorMapper::map(error);
  }
  throw *failure;
}

// The answer's body as a JSON object, read from its bytes so that integers stay apart from reals. A blank or
// non-object body throws Failure with "<subject> response body is missing" / "... must be a JSON object".
template <typename Failure = FormatException>
JsonObject responseBodyObject(const HttpResponse& response, const QString& subject) {
  if (response.rawBody.trimmed().isEmpty()) throw Failure(subject + QStringLiteral(" response body is missing"));
  const JsonValue body = parseJsonText(response.rawBody);
  if (!body.isObject()) throw Failure(subject + QStringLiteral(" response body must be a JSON object"));
  return body.toObject();
}

// Awaits a request and reads its answer with Envelope::fromJson from the body object.
template <typename Envelope, typename Failure = FormatException>
QCoro::Task<Envelope> readEnvelope(QString subject, QCoro::Task<HttpResponse> request) {
  const HttpResponse response = co_await std::move(request);
  co_return Envelope::fromJson(responseBodyObject<Failure>(response, subject));
}

}  // namespace tovan
