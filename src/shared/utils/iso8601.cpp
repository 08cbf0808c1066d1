/*
 * Parses and formats ISO-8601 date-times with one Qt format, so both directions yield UTC and keep
 * milliseconds.
 */
#include "shared/utils/iso8601.h"

namespace tovan {

std::optional<QDateTime> parseIso8601Utc(const QString& text) {
  const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return parsed.toUTC();
}

QString formatIso8601Utc(const QDateTime& instant) { return instant.toUTC().toString(Qt::ISODateWithMs); }

}  // namespace tovan
