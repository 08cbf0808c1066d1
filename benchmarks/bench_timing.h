#pragma once

// Hand timing shared by the benchmarks: rounds of a call in milliseconds, reported as median and maximum.
#include <QElapsedTimer>
#include <QList>
#include <QtGlobal>
#include <algorithm>
#include <ctime>

namespace tovan::bench {

inline double median(QList<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// CPU time of the calling thread in milliseconds (work of other threads does not count).
inline double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

inline double maximum(const QList<double>& samples) { return *std::max_element(samples.cbegin(), samples.cend()); }

// Milliseconds of each of `rounds` calls; the call's result is kept until its timer has stopped.
template <typename Fn>
QList<double> sample(int rounds, Fn&& fn) {
  QList<double> samples;
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    [[maybe_unused]] auto result = fn();
    samples.append(timer.nsecsElapsed() / 1e6);
  }
  return samples;
}

inline void report(const char* what, const QList<double>& samples) {
  qInfo("%-44s median %8.2f ms  max %8.2f ms", what, median(samples), maximum(samples));
}

}  // namespace tovan::bench
