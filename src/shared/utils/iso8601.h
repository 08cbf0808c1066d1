#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace tovan {

// An ISO-8601 date and time as a UTC instant: "Z" or an offset gives that instant, a time without either is
// local time; fractions beyond milliseconds are dropped. None when the text does not parse.
std::optional<QDateTime> parseIso8601Utc(const QString& text);

// The instant in UTC with milliseconds: "2024-01-02T03:04:05.000Z".
QString formatIso8601Utc(const QDateTime& instant);

}  // namespace tovan
