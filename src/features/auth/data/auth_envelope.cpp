/*
 * Converts the JSON answer of an endpoint to a typed envelope and back. Reading passes each field
 * through the strict auth_json readers and then hands the data object to the payload type. Writing
 * reverses this, with absent optionals becoming null. The template bodies live here, so the
 * instantiations at the end are what other sources link against.
 */
#include "features/auth/data/auth_envelope.h"

#include <limits>

#include "core/errors/type_error.h"
#include "features/auth/data/auth_json_fields.h"

namespace tovan {
namespace {

template <typename Data>
Data readData(const QJsonObject& json) {
  if constexpr (std::is_same_v<Data, QJsonObject>) {
    return json;
  } else {
    return Data::fromJson(json);
  }
}

template <typename Data>
QJsonObject writeData(const Data& data) {
  if constexpr (std::is_same_v<Data, QJsonObject>) {
    return data;
  } else if constexpr (std::is_same_v<decltype(data.toJson()), JsonObject>) {
    // A payload whose toJson yields a JsonObject goes through JsonValue, because the envelope
    // itself is built as a QJsonObject.
    return JsonValue(data.toJson()).toQJsonValue().toObject();
  } else {
    return data.toJson();
  }
}

}  // namespace

template <typename Data>
AuthEnvelope<Data> AuthEnvelope<Data>::fromJson(const QJsonObject& json) {
  using namespace auth_json;
  const QString record = QStringLiteral("Envelope");
  AuthEnvelope envelope;
  const qint64 code = requiredInteger(json, QStringLiteral("code"), record);
  // Checked on the 64-bit value before narrowing: 4294967296 cast to a 32-bit int would become 0,
  // which the repository takes for success.
  if (code < std::numeric_limits<int>::min() || code > std::numeric_limits<int>::max()) {
    throw TypeError(QStringLiteral("Envelope: \"code\" is out of range"));
  }
  envelope.code = static_cast<int>(code);
  envelope.message = optionalText(json, QStringLiteral("message"), record);
  envelope.requestId = optionalText(json, QStringLiteral("request_id"), record);
  if (const auto data = optionalObject(json, QStringLiteral("data"), record)) envelope.data = readData<Data>(*data);
  return envelope;
}

template <typename Data>
QJsonObject AuthEnvelope<Data>::toJson() const {
  return {{QStringLiteral("code"), code},
          {QStringLiteral("data"), data ? QJsonValue(writeData(*data)) : QJsonValue()},
          {QStringLiteral("message"), auth_json::textOrNull(message)},
          {QStringLiteral("request_id"), auth_json::textOrNull(requestId)}};
}

// A new payload type needs a line here and a matching extern declaration in the header.
template struct AuthEnvelope<UserDto>;
template struct AuthEnvelope<SessionDto>;
template struct AuthEnvelope<CredentialStateDto>;
template struct AuthEnvelope<AccountCancellationCodeData>;
template struct AuthEnvelope<AccountCancellationResult>;
template struct AuthEnvelope<QJsonObject>;

}  // namespace tovan
