/*
 * Reads ISO-8601 text into a count of microseconds and writes it back. Parsing scans the text once
 * from left to right, checks the field ranges, then turns the date into days since the epoch. With
 * a zone, the moment is computed here by plain arithmetic; without one, Qt applies the local time
 * zone. Writing splits the same way: UTC instants use the calendar functions here, local ones go
 * through QDateTime. Division rounds down throughout, so moments before 1970 land in the right
 * day, second and millisecond.
 */
#include "core/time/instant.h"

#include <QTimeZone>

#include "core/errors/format_exception.h"

namespace tovan {
namespace {

constexpr qint64 kMicrosPerMilli = 1000;
constexpr qint64 kMicrosPerSecond = 1000 * kMicrosPerMilli;
constexpr qint64 kMicrosPerDay = 86400 * kMicrosPerSecond;
// 100,000,000 days either side of the epoch.
constexpr qint64 kMaxMicros = 100'000'000 * kMicrosPerDay;

// C++ division rounds toward zero, so one is taken off when there is a remainder and the signs
// differ: floorDiv(-1, 1000) is 0 - 1 = -1, and floorMod(-1, 1000) is then 999.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

// Proleptic Gregorian calendar (H. Hinnant's civil-from-days algorithms).
qint64 daysFromCivil(qint64 year, int month, int day) {
  // Years are counted from March, so that the leap day comes last; January and February belong to
  // the year before.
  year -= month <= 2;
  const qint64 era = floorDiv(year, 400);
  const qint64 yearOfEra = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: April has m =
  // 1, and 155 / 5 = 31.
  const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and the epoch.
  // 1970-01-01 has era 4, year of era 369 and day of year 306, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  qint64 year;
  int month;
  int day;
};

// The inverse of daysFromCivil.
CivilDate civilFromDays(qint64 days) {
  days += 719468;
  const qint64 era = floorDiv(days, 146097);
  const qint64 dayOfEra = days - era * 146097;
  // The corrections take out the leap days so that dividing by 365 gives the year. The last term
  // matters on the final day of an era: for 146096 it makes the dividend 145999 and the year 399,
  // where 146000 would give 400.
  const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Inverts the month formula: day of year 31 gives 157 / 153 = 1, which is April, and its day is
  // 31 - 31 + 1 = 1.
  const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  return {yearOfEra + era * 400 + (month <= 2), month, day};
}

bool isLeapYear(qint64 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
int daysInMonth(qint64 year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// A cursor over the text. A failed consume does not move it, so optional separators can be tried
// one after another. The text is only viewed and must outlive the scanner.
class IsoScanner {
 public:
  explicit IsoScanner(QStringView text) : m_text(text) {}

  bool atEnd() const { return m_pos == m_text.size(); }
  char16_t peek() const { return atEnd() ? u'\0' : m_text[m_pos].unicode(); }
  bool consume(char16_t c) {
    if (peek() != c) return false;
    ++m_pos;
    return true;
  }
  bool isDigitAt(qsizetype offset) const {
    return m_pos + offset < m_text.size() && m_text[m_pos + offset].unicode() >= u'0' &&
           m_text[m_pos + offset].unicode() <= u'9';
  }
  // Exactly `count` digits.
  std::optional<int> digits(int count) {
    // Digits read before a failure stay consumed, so a caller that gets no value has to give up on
    // the text.
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (!isDigitAt(0)) return std::nullopt;
      value = value * 10 + (m_text[m_pos++].unicode() - u'0');
    }
    return value;
  }
  // Passes over `count` digits without reading their value.
  void skip(int count) { m_pos = qMin(m_pos + count, m_text.size()); }
  int digitRun() const {
    int run = 0;
    while (isDigitAt(run)) ++run;
    return run;
  }

 private:
  QStringView m_text;
  qsizetype m_pos = 0;
};

QString twoDigits(int value) { return QString::number(value).rightJustified(2, u'0'); }
QString threeDigits(int value) { return QString::number(value).rightJustified(3, u'0'); }

QString yearText(qint64 year) {
  const qint64 magnitude = year < 0 ? -year : year;
  // Years up to 9999 take four digits, and larger ones always a sign and at least six: -5 becomes
  // "-0005" and 12345 becomes "+012345".
  if (magnitude <= 9999) {
    return (year < 0 ? QStringLiteral("-") : QString()) % QString::number(magnitude).rightJustified(4, u'0');
  }
  return (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) % QString::number(magnitude).rightJustified(6, u'0');
}

}  // namespace

Instant Instant::fromDateTime(const QDateTime& dateTime) {
  return Instant(dateTime.toMSecsSinceEpoch() * kMicrosPerMilli, dateTime.timeSpec() != Qt::LocalTime);
}

std::optional<Instant> Instant::tryParse(QStringView text) {
  IsoScanner scan(text);
  int sign = 1;
  if (scan.consume(u'-')) {
    sign = -1;
  } else {
    scan.consume(u'+');
  }
  const int yearDigits = scan.digitRun();
  if (yearDigits < 4) return std::nullopt;
  // A year of 5 or 6 digits needs the extended form, where a dash follows it.
  int yearLength = 4;
  // A run of 8 is a compact date such as 20260105, whose year is the first four digits. A longer
  // run is a compact date with a six-digit year: 0020260105 gives year 2026, month 1, day 5.
  if (yearDigits > 4 && yearDigits != 8) yearLength = qMin(yearDigits, 6);
  // The digits were counted above, so this read cannot fail.
  const qint64 year = sign * qint64(*scan.digits(yearLength));
  scan.consume(u'-');
  const auto month = scan.digits(2);
  if (!month) return std::nullopt;
  scan.consume(u'-');
  const auto day = scan.digits(2);
  if (!day) return std::nullopt;
  // The month is checked before daysInMonth uses it as an index.
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(year, *month)) return std::nullopt;

  int hour = 0;
  int minute = 0;
  int second = 0;
  qint64 fraction = 0;
  // Empty means that the text has no zone and is local time; 0 means UTC.
  std::optional<qint64> offsetMinutes;
  if (!scan.atEnd()) {
    if (!scan.consume(u'T') && !scan.consume(u't') && !scan.consume(u' ')) return std::nullopt;
    const auto h = scan.digits(2);
    if (!h) return std::nullopt;
    hour = *h;
    // The colon is remembered so that "08:" is refused while "08" and "0830" are accepted.
    const bool minuteColon = scan.consume(u':');
    if (scan.isDigitAt(0)) {
      const auto m = scan.digits(2);
      if (!m) return std::nullopt;
      minute = *m;
      const bool secondColon = scan.consume(u':');
      if (scan.isDigitAt(0)) {
        const auto s = scan.digits(2);
        if (!s) return std::nullopt;
        second = *s;
        if (scan.consume(u'.') || scan.consume(u',')) {
          const int run = scan.digitRun();
          if (run == 0) return std::nullopt;
          const auto micros = scan.digits(qMin(run, 6));
          fraction = *micros;
          // Scales a short fraction to microseconds: ".5" has a run of 1, so 5 is multiplied by
          // ten five times, giving 500000.
          for (int i = run; i < 6; ++i) fraction *= 10;
          // Digits past the microseconds do not count, however many there are.
          if (run > 6) scan.skip(run - 6);
        }
      } else if (secondColon) {
        return std::nullopt;
      }
    } else if (minuteColon) {
      return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

    if (!scan.atEnd()) {
      // The space only counts with a zone after it; a text that ends in this space fails below for
      // want of a sign.
      scan.consume(u' ');
      if (scan.consume(u'Z') || scan.consume(u'z')) {
        offsetMinutes = 0;
      } else {
        int offsetSign = 0;
        if (scan.consume(u'+')) {
          offsetSign = 1;
        } else if (scan.consume(u'-')) {
          offsetSign = -1;
        } else {
          return std::nullopt;
        }
        const auto offsetHours = scan.digits(2);
        if (!offsetHours) return std::nullopt;
        int offsetMinutePart = 0;
        const bool colon = scan.consume(u':');
        if (scan.isDigitAt(0)) {
          const auto m = scan.digits(2);
          if (!m) return std::nullopt;
          offsetMinutePart = *m;
        } else if (colon) {
          return std::nullopt;
        }
        if (*offsetHours > 23 || offsetMinutePart > 59) return std::nullopt;
        // The sign covers hours and minutes alike: "-03:30" gives -(3 * 60 + 30) = -210.
        offsetMinutes = offsetSign * (*offsetHours * 60 + offsetMinutePart);
      }
      if (!scan.atEnd()) return std::nullopt;
    }
  }

  const qint64 days = daysFromCivil(year, *month, *day);
  // Bounding the days first keeps the multiplication below within 64 bits. The extra day on each
  // side is for texts whose offset brings them back into range, which the check on micros decides.
  if (days > 100'000'001 || days < -100'000'001) return std::nullopt;
  qint64 micros = 0;
  if (offsetMinutes) {
    // The offset is subtracted to reach UTC: 08:30 at +08:00 is 30600 - 28800 = 1800 seconds, or
    // 00:30.
    micros = days * kMicrosPerDay + (hour * 3600 + minute * 60 + second) * kMicrosPerSecond + fraction -
             *offsetMinutes * 60 * kMicrosPerSecond;
  } else {
    if (year < -9999999 || year > 9999999) return std::nullopt;
    // QDate has no year 0: its year -1 is the ISO year 0.
    const int qtYear = static_cast<int>(year <= 0 ? year - 1 : year);
    const QDateTime local(QDate(qtYear, *month, *day), QTime(hour, minute, second), Qt::LocalTime);
    if (!local.isValid()) return std::nullopt;
    // The fraction is added after the conversion because QTime holds nothing finer than
    // milliseconds.
    micros = local.toMSecsSinceEpoch() * kMicrosPerMilli + fraction;
  }
  if (micros > kMaxMicros || micros < -kMaxMicros) return std::nullopt;
  return Instant(micros, offsetMinutes.has_value());
}

Instant Instant::parse(QStringView text) {
  if (const auto instant = tryParse(text)) return *instant;
  throw FormatException(QStringLiteral("Invalid date format ") % text);
}

QDateTime Instant::toDateTime() const {
  // Rounds down, so that one microsecond before the epoch is millisecond -1 and not 0.
  const qint64 millis = floorDiv(m_micros, kMicrosPerMilli);
  return m_utc ? QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc())
               : QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
}

QString Instant::toIso8601() const {
  qint64 year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  const int millis = static_cast<int>(floorMod(m_micros, kMicrosPerSecond) / kMicrosPerMilli);
  const int micros = static_cast<int>(floorMod(m_micros, kMicrosPerMilli));
  if (m_utc) {
    const CivilDate date = civilFromDays(floorDiv(m_micros, kMicrosPerDay));
    year = date.year;
    month = date.month;
    day = date.day;
    const qint64 secondOfDay = floorMod(m_micros, kMicrosPerDay) / kMicrosPerSecond;
    hour = static_cast<int>(secondOfDay / 3600);
    minute = static_cast<int>(secondOfDay / 60 % 60);
    second = static_cast<int>(secondOfDay % 60);
  } else {
    const QDateTime local = toDateTime();
    // Undoes the shift made in tryParse: Qt's year -1 is written as 0.
    year = local.date().year() < 0 ? local.date().year() + 1 : local.date().year();
    month = local.date().month();
    day = local.date().day();
    hour = local.time().hour();
    minute = local.time().minute();
    second = local.time().second();
  }
  QString text = yearText(year) % u'-' % twoDigits(month) % u'-' % twoDigits(day) % u'T' % twoDigits(hour) % u':' %
                 twoDigits(minute) % u':' % twoDigits(second) % u'.' % threeDigits(millis);
  if (micros != 0) text += threeDigits(micros);
  if (m_utc) text += u'Z';
  return text;
}

}  // namespace tovan
