// Start-up of the client beside a minimal Qt Widgets window, in one run on one X server: the time from starting
// the program to its first mapped window, and its resident memory 5 s after the start (now and at its peak).
// Rounds alternate between the programs; the report gives medians, maxima and the client's ratio to the minimal
// window, which is what to compare across machines. Without a display the program runs itself again under
// xvfb-run.
//
// Two start-ups of the client are measured:
// - signed out: nothing stored; the first window is the sign-in screen.
// - stored login: a signed-in account with 500 conversations x 50 messages in the key-value store, its token in
//   the system keyring. The chat server is unreachable: a local server answers the one request the login's
//   restore must have (the current user; without it the client shows the sign-in screen by design) and drops
//   every other connection, chat, realtime and avatars alike. The figure is the time to the end of the first
//   frame that paints the conversation list, which the client reports on standard output when
//   TOVAN_STARTUP_MARKER is set. The store is written by the project's own store classes (this program run with
//   --seed-stored-login), started once unmeasured (that first restore rewrites the snapshot; its figures are
//   printed apart) and put back as that start left it before every round. The keyring is a private D-Bus session bus
//   with gnome-keyring-daemon, unlocked with a throwaway password, in the scenario's temporary home; without
//   dbus-daemon and gnome-keyring-daemon (Debian: dbus-daemon, gnome-keyring) that scenario is skipped with a note.
// - stored login, long history: the same with 2,000 conversations x 100 messages, which should start as fast; the
//   report compares the two scenarios' ratios to the minimal window.
//
// Usage: bench_startup [rounds]
#include <poll.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "bench_timing.h"
#include "chat_snapshot_seed.h"
#include "core/network/api_deployment.h"
#include "core/storage/credential_store.h"
#include "core/storage/preference_store.h"
#include "fake_auth_service.h"
#include "features/auth/data/persisted_auth_state.h"
#include "features/auth/data/preferences_auth_local_store.h"
#include "features/chat/data/store/preferences_chat_local_store.h"
#include "features/chat/domain/session/chat_snapshot_cache_policy.h"
#include "features/dev_debug/data/preferences_dev_debug_settings_store.h"
#include "private_keyring.h"
#include "task_runner.h"

namespace {

using tovan::testing::PrivateKeyring;

// The stored histories: the usual one, and one eight times as long that must start as fast.
struct History {
  int conversations;
  int messagesPerConversation;
};
constexpr History kHistory{500, 50};
constexpr History kLongHistory{2000, 100};
const QString kUserId = QStringLiteral("me");
const QByteArray kListPaintedMarker = "tovan: conversation list painted";

struct Sample {
  double mappedMs = -1;
  // The client's line after its first conversation list frame (stored login only).
  double listPaintedMs = -1;
  double residentMb = -1;
  double peakResidentMb = -1;
};

// A field of /proc/<pid>/status in megabytes ("VmRSS", "VmHWM").
double statusMegabytes(qint64 pid, const QByteArray& field) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(QByteArray(field + ':')))
      return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  return -1;
}

// The server of the stored-login start-up, on a thread of its own: answers GET /api/v1/auth/me with the seeded
// user and drops every other connection as soon as its request has arrived.
class CurrentUserServer : public QObject {
 public:
  explicit CurrentUserServer(QByteArray answer) : m_answer(std::move(answer)), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  bool listen() { return m_server->listen(QHostAddress::LocalHost, 0); }
  quint16 port() const { return m_server->serverPort(); }

 private:
  void onReadyRead(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    const bool currentUser = buffer.startsWith("GET /api/v1/auth/me ");
    m_buffers.remove(socket);
    if (!currentUser) {
      socket->abort();
      return;
    }
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(m_answer.size()) + "\r\n\r\n" + m_answer);
    socket->disconnectFromHost();
  }

  QByteArray m_answer;
  QTcpServer* m_server;
  QHash<QTcpSocket*, QByteArray> m_buffers;
};

tovan::testing::FakeAuthAccount seededAccount() {
  tovan::testing::FakeAuthAccount account;
  account.id = kUserId;
  account.displayName = QStringLiteral("小满");
  account.email = QStringLiteral("xiaoman@tovan.test");
  return account;
}

// The seeding step, run as its own process with the client's folders and keyring: the server address as the
// developer override, the stored login (token into the keyring) and the chat snapshot, each through its store.
QCoro::Task<int> seedStoredLogin(QString serverUrl, History history) {
  using namespace tovan;
  PreferenceStore* store = co_await PreferenceStore::open();
  PreferencesDevDebugSettingsStore developer(store, &defaultCredentialStore());
  co_await developer.saveBaseUrlOverride(serverUrl);
  PersistedAuthState login;
  login.token = QStringLiteral("bench-token-7f3a9c2e4b1d");
  login.user = UserDto::fromJson(seededAccount().userJson());
  login.passwordSet = true;
  PreferencesAuthLocalStore auth(store, &defaultCredentialStore());
  co_await auth.save(login);
  // Without a keyring the login is not kept at all.
  if (!store->containsKey(PreferencesAuthLocalStore::kStorageKey)) co_return 3;
  PreferencesChatLocalStore chats(*store);
  co_await chats.save(
      ChatSnapshotCachePolicy().project(bench::seededChatSnapshot(
          history.conversations, history.messagesPerConversation, serverUrl + QStringLiteral("/avatars/"))),
      kUserId);
  co_return 0;
}

bool copyFolder(const QString& from, const QString& to) {
  QDir(to).removeRecursively();
  if (!QDir().mkpath(to)) return false;
  const QDir source(from);
  for (const QFileInfo& entry : source.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden)) {
    const QString target = QDir(to).filePath(entry.fileName());
    if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target)) return false;
  }
  return true;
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

QProcessEnvironment programEnvironment(const QString& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
  QDir().mkpath(home + QStringLiteral("/runtime"));
  QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return environment;
}

// One start of the program: its first mapped window and, when asked, its line after the first conversation list
// frame; its resident memory 5 s after the start.
Sample measure(xcb_connection_t* connection, const QString& program, const QProcessEnvironment& environment,
               bool waitForList, qint64 runMs = 5000) {
  // Drop what earlier programs left in the queue.
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  if (!waitForList) process.setStandardOutputFile(QProcess::nullDevice());
  Sample sample;
  QElapsedTimer clock;
  clock.start();
  process.start(program, {});
  if (!process.waitForStarted(10000)) return sample;
  if (waitForMap(connection, clock, 60000)) sample.mappedMs = clock.nsecsElapsed() / 1e6;
  QByteArray output;
  while (waitForList && sample.listPaintedMs < 0 && clock.elapsed() < 60000 && process.state() == QProcess::Running) {
    if (!process.waitForReadyRead(50)) continue;
    output += process.readAllStandardOutput();
    if (output.contains(kListPaintedMarker)) sample.listPaintedMs = clock.nsecsElapsed() / 1e6;
  }
  while (clock.elapsed() < runMs) QThread::msleep(qMin<qint64>(50, runMs - clock.elapsed()));
  sample.residentMb = statusMegabytes(process.processId(), "VmRSS");
  sample.peakResidentMb = statusMegabytes(process.processId(), "VmHWM");
  process.kill();
  process.waitForFinished(10000);
  return sample;
}

}  // namespace

namespace {

struct Series {
  QList<double> mapped;
  QList<double> listPainted;
  QList<double> resident;
  QList<double> peakResident;
  void add(const Sample& sample) {
    mapped.append(sample.mappedMs);
    if (sample.listPaintedMs >= 0) listPainted.append(sample.listPaintedMs);
    resident.append(sample.residentMb);
    peakResident.append(sample.peakResidentMb);
  }
};

void printSeries(const char* name, const Series& series) {
  using tovan::bench::maximum;
  using tovan::bench::median;
  std::printf("  %-15s first window %7.1f ms (max %7.1f)", name, median(series.mapped), maximum(series.mapped));
  if (!series.listPainted.isEmpty()) {
    std::printf("   list painted %7.1f ms (max %7.1f)", median(series.listPainted), maximum(series.listPainted));
  }
  std::printf("   resident after 5 s %6.1f MB (max %6.1f), peak %6.1f MB (max %6.1f)\n", median(series.resident),
              maximum(series.resident), median(series.peakResident), maximum(series.peakResident));
}

// Rounds alternating the client and the minimal window; false when a program showed nothing.
bool runRounds(xcb_connection_t* connection, int rounds, const QProcessEnvironment& environment, bool storedLogin,
               const std::function<void()>& beforeClient, Series* client, Series* minimal) {
  for (int round = 0; round < rounds; ++round) {
    if (beforeClient) beforeClient();
    const Sample started = measure(connection, QStringLiteral(TOVAN_CLIENT), environment, storedLogin);
    if (started.mappedMs < 0 || (storedLogin && started.listPaintedMs < 0)) {
      std::fprintf(stderr, "bench_startup: the client showed no %s\n", storedLogin ? "conversation list" : "window");
      return false;
    }
    client->add(started);
    const Sample reference = measure(connection, QStringLiteral(TOVAN_MINIMAL_WINDOW), environment, false);
    if (reference.mappedMs < 0) {
      std::fprintf(stderr, "bench_startup: the minimal window did not show\n");
      return false;
    }
    minimal->add(reference);
  }
  return true;
}

// The stored-login scenario's medians: the client's list painted and the minimal window's first window.
struct StoredLoginFigures {
  double listPaintedMs = -1;
  double minimalMappedMs = -1;
  double residentMb = -1;
};

// The stored-login scenario; answers nothing when it could not run (the reason is printed).
std::optional<StoredLoginFigures> runStoredLogin(xcb_connection_t* connection, int rounds, History history) {
  std::printf("stored login, %d conversations x %d messages, chat server unreachable (%d rounds):\n",
              history.conversations, history.messagesPerConversation, rounds);
  if (!tovan::ApiDeployment::current().buildBaseUrl.isEmpty()) {
    std::printf("  skipped: the client is built with TOVAN_BUILD_BASE_URL set; configure it empty\n");
    return std::nullopt;
  }
  if (!PrivateKeyring::available()) {
    std::printf(
        "  skipped: needs dbus-daemon and gnome-keyring-daemon for the keyring that holds the token "
        "(Debian: apt-get install --no-install-recommends dbus-daemon gnome-keyring)\n");
    return std::nullopt;
  }
  QTemporaryDir home;
  // TOVAN_BENCH_KEEP_HOME=1 keeps the scenario's home (store and keyring, unlocked with "bench") to study a start.
  if (qEnvironmentVariableIntValue("TOVAN_BENCH_KEEP_HOME") == 1) {
    home.setAutoRemove(false);
    std::printf("  home kept at %s\n", qPrintable(home.path()));
  }
  const QProcessEnvironment base = programEnvironment(home.path());
  PrivateKeyring keyring;
  // A throwaway password: the login keyring is made only with one.
  const QString failure = keyring.start(base, "bench");
  if (!failure.isEmpty()) {
    std::printf("  skipped: %s\n", qPrintable(failure));
    return std::nullopt;
  }
  QProcessEnvironment environment = base;
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.address());
  environment.insert(QStringLiteral("TOVAN_STARTUP_MARKER"), QStringLiteral("1"));

  QThread serverThread;
  const QByteArray answer = QJsonDocument(QJsonObject{{QStringLiteral("code"), 0},
                                                      {QStringLiteral("message"), QStringLiteral("ok")},
                                                      {QStringLiteral("data"), seededAccount().userJson()}})
                                .toJson(QJsonDocument::Compact);
  auto* server = new CurrentUserServer(answer);
  server->moveToThread(&serverThread);
  serverThread.start();
  bool listening = false;
  QMetaObject::invokeMethod(
      server, [&] { listening = server->listen(); }, Qt::BlockingQueuedConnection);
  const auto stopServer = qScopeGuard([&] {
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
  });
  if (!listening) {
    std::printf("  skipped: no local port for the server\n");
    return std::nullopt;
  }
  const QString serverUrl = QStringLiteral("http://127.0.0.1:%1").arg(server->port());

  QProcess seed;
  QProcessEnvironment seedEnvironment = environment;
  seedEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  seed.setProcessEnvironment(seedEnvironment);
  seed.setProcessChannelMode(QProcess::ForwardedChannels);
  seed.start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--seed-stored-login"), serverUrl, QString::number(history.conversations),
              QString::number(history.messagesPerConversation)});
  if (!seed.waitForFinished(300000) || seed.exitCode() != 0) {
    std::printf("  skipped: %s\n",
                seed.exitCode() == 3 ? "the keyring did not keep the token" : "seeding the stored login failed");
    return std::nullopt;
  }
  // One start first, not measured: its restore turns the seeded messages still on their way into failed ones and
  // rewrites the whole stored snapshot (about 120 MB more at the peak), which later starts no longer do.
  const Sample first = measure(connection, QStringLiteral(TOVAN_CLIENT), environment, true, 15000);
  std::printf("  first start after seeding (rewrites the snapshot): list painted %.1f ms, peak resident %.1f MB\n",
              first.listPaintedMs, first.peakResidentMb);
  // What that start left is put back before every round: a start rewrites the store.
  const QString data = home.filePath(QStringLiteral("data/Tovan"));
  const QString pristine = home.filePath(QStringLiteral("pristine"));
  if (!copyFolder(data, pristine)) {
    std::printf("  skipped: cannot copy the seeded store\n");
    return std::nullopt;
  }
  Series client;
  Series minimal;
  if (!runRounds(
          connection, rounds, environment, true, [&] { copyFolder(pristine, data); }, &client, &minimal)) {
    return std::nullopt;
  }
  printSeries("client", client);
  printSeries("minimal window", minimal);
  using tovan::bench::median;
  std::printf(
      "  client list painted / minimal first window: x%.2f (goal at most x2.50); peak resident %.1f MB (goal "
      "under 100 MB)\n",
      median(client.listPainted) / median(minimal.mapped), tovan::bench::maximum(client.peakResident));
  return StoredLoginFigures{median(client.listPainted), median(minimal.mapped), median(client.resident)};
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  if (argc > 4 && QByteArray(argv[1]) == "--seed-stored-login") {
    // The client's names, so that the stores open the client's files.
    QCoreApplication::setApplicationName(QStringLiteral("Tovan"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tovan"));
    const History history{atoi(argv[3]), atoi(argv[4])};
    return tovan::testing::runTask(seedStoredLogin(QString::fromLocal8Bit(argv[2]), history), 300000);
  }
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

  std::printf("signed out (%d rounds):\n", rounds);
  {
    QTemporaryDir home;
    Series client;
    Series minimal;
    if (!runRounds(connection, rounds, programEnvironment(home.path()), false, {}, &client, &minimal)) return 1;
    printSeries("client", client);
    printSeries("minimal window", minimal);
    using tovan::bench::median;
    std::printf("  client / minimal: first window x%.2f   resident memory x%.2f\n",
                median(client.mapped) / median(minimal.mapped), median(client.resident) / median(minimal.resident));
  }
  const std::optional<StoredLoginFigures> usual = runStoredLogin(connection, rounds, kHistory);
  const std::optional<StoredLoginFigures> longer =
      usual ? runStoredLogin(connection, rounds, kLongHistory) : std::nullopt;
  if (usual && longer) {
    // Each list against its own rounds' minimal window, so that a load change between the scenarios cancels out.
    std::printf(
        "  %d x %d against %d x %d: list painted x%.2f of the minimal window against x%.2f (goal: as fast); "
        "resident after 5 s %.1f against %.1f MB\n",
        kLongHistory.conversations, kLongHistory.messagesPerConversation, kHistory.conversations,
        kHistory.messagesPerConversation, longer->listPaintedMs / longer->minimalMappedMs,
        usual->listPaintedMs / usual->minimalMappedMs, longer->residentMb, usual->residentMb);
  }
  xcb_disconnect(connection);
  return 0;
}
