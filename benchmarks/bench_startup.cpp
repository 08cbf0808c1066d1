// Start-up of the client beside a minimal Qt Widgets window, in one run on one X server: the time from starting
// the program to its first mapped window, and its resident memory 5 s after the start. Rounds alternate between
// the two programs; the report gives medians and the client's ratio to the minimal window, which is what to
// compare across machines. Without a display the program runs itself again under xvfb-run.
//
// Usage: bench_startup [rounds]
#include <poll.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "bench_timing.h"

namespace {

struct Sample {
  double mappedMs = -1;
  double residentMb = -1;
};

double residentMegabytes(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  return -1;
}

// Waits for the next window mapped on the screen; false after the time-out.
bool waitForMap(xcb_connection_t* connection, const QElapsedTimer& clock, qint64 timeoutMs) {
  pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
  while (clock.elapsed() < timeoutMs) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      const bool mapped = (event->response_type & ~0x80) == XCB_MAP_NOTIFY;
      std::free(event);
      if (mapped) return true;
    }
    poll(&watched, 1, 5);
  }
  return false;
}

Sample measure(xcb_connection_t* connection, const QString& program, const QString& home) {
  // Drop what earlier programs left in the queue.
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  Sample sample;
  QElapsedTimer clock;
  clock.start();
  process.start(program, {});
  if (!process.waitForStarted(10000)) return sample;
  if (waitForMap(connection, clock, 60000)) sample.mappedMs = clock.nsecsElapsed() / 1e6;
  while (clock.elapsed() < 5000) QThread::msleep(qMin<qint64>(50, 5000 - clock.elapsed()));
  sample.residentMb = residentMegabytes(process.processId());
  process.kill();
  process.waitForFinished(10000);
  return sample;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty()) {
      std::fprintf(stderr, "bench_startup: needs a display or xvfb-run\n");
      return 2;
    }
    QStringList arguments{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1920x1080x24"),
                          QCoreApplication::applicationFilePath(), QString::number(rounds)};
    QProcess again;
    again.setProcessChannelMode(QProcess::ForwardedChannels);
    again.start(xvfbRun, arguments);
    again.waitForFinished(-1);
    return again.exitCode();
  }

  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "bench_startup: cannot reach the X server\n");
    return 2;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);

  const QStringList programs{QStringLiteral(TOVAN_CLIENT), QStringLiteral(TOVAN_MINIMAL_WINDOW)};
  const char* names[] = {"client", "minimal window"};
  QList<double> mapped[2];
  QList<double> resident[2];
  QTemporaryDir home;
  for (int round = 0; round < rounds; ++round) {
    for (int which = 0; which < 2; ++which) {
      const Sample sample = measure(connection, programs[which], home.path());
      if (sample.mappedMs < 0) {
        std::fprintf(stderr, "bench_startup: %s showed no window\n", names[which]);
        return 1;
      }
      mapped[which].append(sample.mappedMs);
      resident[which].append(sample.residentMb);
    }
  }
  xcb_disconnect(connection);

  using tovan::bench::median;
  for (int which = 0; which < 2; ++which) {
    std::printf("%-16s first window %8.1f ms (median of %d)   resident after 5 s %7.1f MB\n", names[which],
                median(mapped[which]), rounds, median(resident[which]));
  }
  std::printf("client / minimal: first window x%.2f   resident memory x%.2f\n", median(mapped[0]) / median(mapped[1]),
              median(resident[0]) / median(resident[1]));
  return 0;
}
