/*
 * Checks the shape of a decoded response before anything is taken from it, then copies the three
 * fields into a value that owns them. toEnvelope() builds the map form again, in which the code is
 * always an integer.
 */
#include "features/agent_public_space/data/models/agent_public_space_envelope_dto.h"

#include <cmath>

#include "core/errors/format_exception.h"

namespace tovan {

AgentPublicSpaceEnvelopeDto AgentPublicSpaceEnvelopeDto::fromJson(const JsonValue& body) {
  if (!body.isObject()) throw FormatException(QStringLiteral("Public space response must be a JSON object"));
  const JsonObject& json = body.toObject();
  const JsonValue& code = json.value(QLatin1StringView("code"));
  const JsonValue& message = json.value(QLatin1StringView("message"));
  const JsonValue& data = json.value(QLatin1StringView("data"));
  if (!code.isNumber()) throw FormatException(QStringLiteral("Public space envelope code must be a number"));
  if (!message.isString()) throw FormatException(QStringLiteral("Public space envelope message must be a string"));
  // Absent covers both a missing key and null; a list or a text is refused.
  if (!data.isAbsent() && !data.isObject()) {
    throw FormatException(QStringLiteral("Public space envelope data must be an object or null"));
  }
  AgentPublicSpaceEnvelopeDto envelope;
  if (code.isInteger()) {
    envelope.code = code.toInteger();
  } else {
    // Truncation goes toward zero: 2.7 becomes 2 and -2.7 becomes -2.
    const double real = std::trunc(code.toReal());
    // The limit lies below 2^63, about 9.22e18, because casting a double beyond qint64's range is
    // undefined. NaN needs the finite test, as it passes the comparison.
    if (!std::isfinite(real) || std::abs(real) > 9.0e18) {
      throw FormatException(QStringLiteral("Public space envelope code is out of range"));
    }
    envelope.code = static_cast<qint64>(real);
  }
  envelope.message = message.toString();
  if (data.isObject()) envelope.data = data.toObject();
  return envelope;
}

JsonObject AgentPublicSpaceEnvelopeDto::toEnvelope() const {
  return {{QStringLiteral("code"), code},
          {QStringLiteral("message"), message},
          {QStringLiteral("data"), data ? JsonValue(*data) : JsonValue(nullptr)}};
}

}  // namespace tovan
