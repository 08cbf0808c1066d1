#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

namespace tovan {

// A point in time with microsecond precision: microseconds since 1970-01-01T00:00:00Z, and whether it is shown
// in UTC or in the local time zone. QDateTime keeps only milliseconds, which would merge instants that the
// chat orders apart.
//
// ISO-8601 text: a date ("2026-01-05" or "20260105", the year 4 to 6 digits with an optional sign), then
// optionally "T" (or "t" or a space) and a time ("08", "08:30", "08:30:00", with a fraction after "." or ","
// of which the first six digits count), then optionally a zone ("Z", "+08", "+0800", "+08:00", one space
// allowed before it). A text with a zone gives a UTC instant; one without, a local-time instant. Field values
// out of range (month 13, 30 February, hour 24) do not parse.
class Instant {
 public:
  // The epoch, in UTC.
  constexpr Instant() = default;
  static constexpr Instant fromMicrosSinceEpoch(qint64 micros, bool isUtc = true) { return Instant(micros, isUtc); }
  // The date-time to the millisecond; a local-time date-time gives a local-time instant, every other one UTC.
  static Instant fromDateTime(const QDateTime& dateTime);

  // None when the text is not an ISO-8601 date-time as described above.
  static std::optional<Instant> tryParse(QStringView text);
  // Throws FormatException "Invalid date format" followed by the text.
  static Instant parse(QStringView text);

  qint64 microsSinceEpoch() const { return m_micros; }
  bool isUtc() const { return m_utc; }
  Instant toUtc() const { return Instant(m_micros, true); }
  Instant toLocalTime() const { return Instant(m_micros, false); }
  // Millisecond precision.
  QDateTime toDateTime() const;

  // Date, "T", time with milliseconds, three more digits only when the microseconds are not zero, and "Z"
  // for a UTC instant: 2026-01-05T08:30:00.000Z, 2026-01-05T08:30:00.000123 (local).
  QString toIso8601() const;

  // Order of the moments alone: negative, zero or positive.
  int compareTo(const Instant& other) const { return m_micros < other.m_micros ? -1 : (m_micros > other.m_micros); }
  bool isBefore(const Instant& other) const { return m_micros < other.m_micros; }
  bool isAfter(const Instant& other) const { return m_micros > other.m_micros; }
  bool isAtSameMomentAs(const Instant& other) const { return m_micros == other.m_micros; }

  // The same moment and the same zone kind.
  friend bool operator==(const Instant&, const Instant&) = default;

 private:
  constexpr Instant(qint64 micros, bool utc) : m_micros(micros), m_utc(utc) {}

  qint64 m_micros = 0;
  bool m_utc = true;
};

}  // namespace tovan
