/*
 * Gives local date-times from a small cache of UTC offsets, which the other functions reach
 * through localDateTimeAt. The cache is kept per thread, so it needs no lock, and forgetting the
 * offsets clears only the calling thread's.
 */
#include "core/time/local_date_time.h"

#include <QElapsedTimer>
#include <QHash>

#include "core/time/instant.h"

namespace tovan {
namespace {

constexpr qint64 kBucketMs = 15 * 60 * 1000;
constexpr qint64 kCacheLifetimeMs = 60 * 1000;
constexpr qsizetype kMaxCachedBuckets = 4096;

// Rounds down, so that -1 ms falls in bucket -1 and not in bucket 0, which starts at the epoch.
qint64 bucketOf(qint64 msecs) { return msecs / kBucketMs - ((msecs % kBucketMs != 0) && (msecs < 0)); }

thread_local QHash<qint64, int> offsets;
thread_local QElapsedTimer age;

}  // namespace

QDateTime localDateTimeAt(qint64 msecsSinceEpoch) {
  // The age counts from the last clearing, not per entry, so all offsets expire together.
  if (!age.isValid() || age.elapsed() > kCacheLifetimeMs || offsets.size() > kMaxCachedBuckets) {
    offsets.clear();
    age.start();
  }
  const qint64 bucket = bucketOf(msecsSinceEpoch);
  auto found = offsets.constFind(bucket);
  if (found == offsets.constEnd()) {
    // The offset at the start of the bucket stands for the whole quarter hour.
    const int offset = QDateTime::fromMSecsSinceEpoch(bucket * kBucketMs, Qt::LocalTime).offsetFromUtc();
    found = offsets.insert(bucket, offset);
  }
  return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, *found);
}

QDateTime localDateTimeOf(const Instant& instant) {
  const qint64 micros = instant.microsSinceEpoch();
  return localDateTimeAt(micros / 1000 - ((micros % 1000 != 0) && (micros < 0)));
}

QDateTime localDateTimeOf(const QDateTime& dateTime) { return localDateTimeAt(dateTime.toMSecsSinceEpoch()); }

QDateTime localNow() { return localDateTimeAt(QDateTime::currentMSecsSinceEpoch()); }

void forgetLocalTimeOffsets() { offsets.clear(); }

}  // namespace tovan
