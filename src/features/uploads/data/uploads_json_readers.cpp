/*
 * Converts loosely typed JSON values into plain C++ ones, falling back to zero, false or empty
 * instead of failing, so one odd field does not spoil a whole record.
 */
#include "features/uploads/data/uploads_json_readers.h"

#include <cmath>
#include <limits>

namespace tovan::uploads_json {

qint64 integerFrom(const JsonValue& value) {
  if (value.isInteger()) return value.toInteger();
  if (value.isReal()) {
    const double real = std::trunc(value.toReal());
    // NaN and the infinities give 0 instead of a limit.
    if (!std::isfinite(real)) return 0;
    // The bounds lie just inside the qint64 range, because casting a double beyond that range is
    // undefined behaviour; larger values are clamped to the limit.
    if (real >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (real <= -9.2e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(real);
  }
  if (value.isString()) {
    bool ok = false;
    // The text "12.5" gives 0, although the real number 12.5 gives 12.
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
  }
  return 0;
}

QString textFrom(const JsonValue& value) { return value.isString() ? value.toString().trimmed() : QString(); }

std::optional<QString> optionalTextFrom(const JsonValue& value) {
  const QString text = textFrom(value);
  if (text.isEmpty()) return std::nullopt;
  return text;
}

bool flagFrom(const JsonValue& value) {
  if (value.isBool()) return value.toBool();
  if (value.isNumber()) return value.toReal() != 0.0;
  if (value.isString()) {
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1StringView("true") || text == QLatin1StringView("1");
  }
  return false;
}

JsonObject mapFrom(const JsonValue& value) { return value.toObject(); }

}  // namespace tovan::uploads_json
