#pragma once

#include <QDateTime>

namespace tovan {

class Instant;

// The moment as a date-time in the local time zone, held as a fixed offset from UTC: its date and wall time are
// the local ones, and reading it back (ordering, toMSecsSinceEpoch) needs no time-zone lookup. A Qt::LocalTime
// date-time asks the C library on every conversion, which re-reads the zone file's status each time; for lists
// of thousands of messages that dominated the projection. Offsets are remembered per quarter hour (every
// zone's transitions fall on that grid) and forgotten after a minute, so a change of the system zone shows.
QDateTime localDateTimeAt(qint64 msecsSinceEpoch);
QDateTime localDateTimeOf(const Instant& instant);
QDateTime localDateTimeOf(const QDateTime& dateTime);
// The current moment, as localDateTimeAt gives it.
QDateTime localNow();
// Forgets the remembered offsets at once (the system zone changed).
void forgetLocalTimeOffsets();

}  // namespace tovan
