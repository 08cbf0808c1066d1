/*
 * Finds the desktop's text scale and keeps the part of it that Qt has not applied itself.
 * initialize() sets up the watchers, awaits the reader, divides its result by
 * platformAppliedScale() and emits changed() if the factor differs. Screen signals and the output
 * of a gsettings monitor lead back to initialize() through reread(). The default reader tries
 * GNOME, then the X server's resources, then the xrdb program; the parsers turn their text into a
 * factor or none.
 */
#include "desktop/linux_text_scale_service.h"

#include <qcoro/qcoroprocess.h>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStringTokenizer>
#include <algorithm>

#include "core/async/detached.h"

#if defined(TOVAN_HAS_XCB)
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <memory>
#endif

namespace tovan {
namespace {

constexpr double kMinFactor = 0.5;
constexpr double kMaxFactor = 4.0;

// The negated test also rejects NaN, for which both comparisons are false.
std::optional<double> sane(double value) {
  if (!(value >= kMinFactor && value <= kMaxFactor)) return std::nullopt;
  return value;
}

// Gives the output only of a program that is found, starts within 2 s and exits with code 0 within
// 2 s more; otherwise none. The parameters are taken by value so that they live in the coroutine
// across its awaits.
QCoro::Task<std::optional<QString>> runQuietly(QString program, QStringList arguments) {
  if (QStandardPaths::findExecutable(program).isEmpty()) co_return std::nullopt;
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  auto coro = qCoro(process);
  const bool started = co_await coro.start(program, arguments, QIODevice::ReadOnly, std::chrono::milliseconds(2000));
  if (!started) co_return std::nullopt;
  const bool finished = co_await coro.waitForFinished(std::chrono::milliseconds(2000));
  if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    process.kill();
    co_return std::nullopt;
  }
  co_return QString::fromUtf8(process.readAllStandardOutput());
}

bool isGnomeSession() {
  return qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1StringView("GNOME"), Qt::CaseInsensitive);
}

}  // namespace

LinuxTextScaleService& LinuxTextScaleService::instance() {
  // Never deleted, so no destructor runs during static destruction, when the application object
  // may be gone.
  static auto* service = new LinuxTextScaleService();
  return *service;
}

// m_readsDesktop is declared before m_reader, so it is initialised first and tests reader before
// the move empties it.
LinuxTextScaleService::LinuxTextScaleService(Reader reader, QObject* parent)
    : QObject(parent),
      m_readsDesktop(!reader),
      m_reader(reader ? std::move(reader) : Reader(&LinuxTextScaleService::readFromDesktop)) {}

QCoro::Task<void> LinuxTextScaleService::initialize() {
#if defined(Q_OS_LINUX)
  watchDesktop();
  m_generation.advance();
  // Made after this call's own advance and tested right after the await, before a member is
  // touched, since another read may have begun meanwhile.
  const AwaitGuard guard = AwaitGuard(this).watch(m_generation);
  const auto read = co_await m_reader();
  if (!guard) co_return;
  // With Xft.dpi at 144 the reader gives 1.5; if Qt already applies 1.5, the rest is 1.0. A failed
  // read, or a quotient outside 0.5 to 4.0, also gives 1.0.
  const double next = read ? sane(*read / platformAppliedScale()).value_or(1.0) : 1.0;
  if (!qFuzzyCompare(next, guard->m_factor)) {
    guard->m_factor = next;
    Q_EMIT guard->changed();
  }
#endif
  co_return;
}

double LinuxTextScaleService::platformAppliedScale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 1.0;
  // For example, 96 DPI at a pixel ratio of 2 gives 2.0, and 120 DPI at 1 gives 1.25.
  const double applied = screen->logicalDotsPerInchY() * screen->devicePixelRatio() / 96.0;
  return applied > 0 ? applied : 1.0;
}

void LinuxTextScaleService::reread() { runDetached(initialize(), QStringLiteral("Reading the text scale failed")); }

void LinuxTextScaleService::watchScreen(QScreen* screen) {
  if (!screen) return;
  // The primary screen can change back to one already connected; a second connection would start
  // two reads for each DPI change.
  connect(screen, &QScreen::logicalDotsPerInchChanged, this, &LinuxTextScaleService::reread, Qt::UniqueConnection);
}

void LinuxTextScaleService::watchDesktop() {
  // Without a QGuiApplication m_watching stays false, so a later initialize() tries again.
  if (m_watching || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  m_watching = true;
  // Qt follows Xft.dpi through the screen's DPI; a change there changes the part left to us.
  watchScreen(QGuiApplication::primaryScreen());
  connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this](QScreen* screen) {
    watchScreen(screen);
    reread();
  });
  // A service built with its own reader follows the screen but starts no gsettings process.
  if (!m_readsDesktop || !isGnomeSession() || QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) {
    return;
  }
  // GNOME announces each change of its text-scaling setting on this process's output.
  auto* monitor = new QProcess(this);
  monitor->setProcessChannelMode(QProcess::SeparateChannels);
  connect(monitor, &QProcess::readyReadStandardOutput, this, [this, monitor] {
    // The text is only a sign of change and is dropped; the value comes from the new read.
    monitor->readAllStandardOutput();
    reread();
  });
  monitor->start(
      QStringLiteral("gsettings"),
      {QStringLiteral("monitor"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("text-scaling-factor")},
      QIODevice::ReadOnly);
}

std::optional<double> LinuxTextScaleService::parseGnomeTextScale(const QString& output) {
  bool ok = false;
  const double value = output.trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  return sane(value);
}

std::optional<double> LinuxTextScaleService::parseXftDpi(const QString& output) {
  // A plain scan rather than a regular expression: the first match of one on this thread waits for the dynamic
  // loader, which the keyring's worker holds while it loads its library at start-up.
  static constexpr QLatin1StringView kKey("Xft.dpi:");
  for (const QStringView line : qTokenize(output, u'\n')) {
    if (!line.startsWith(kKey)) continue;
    const QStringView value = line.sliced(kKey.size()).trimmed();
    const bool number = !value.isEmpty() && std::all_of(value.begin(), value.end(),
                                                        [](QChar c) { return c == u'.' || (c >= u'0' && c <= u'9'); });
    if (!number) continue;
    bool ok = false;
    const double dpi = value.toDouble(&ok);
    if (!ok || dpi <= 0) return std::nullopt;
    return sane(dpi / 96.0);
  }
  return std::nullopt;
}

std::optional<QString> LinuxTextScaleService::serverResources() {
#if defined(TOVAN_HAS_XCB)
  const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return std::nullopt;
  // Where xrdb keeps them: the RESOURCE_MANAGER property of the first screen's root window.
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  if (!screens.rem) return std::nullopt;
  // The length is counted in 32-bit units, so this allows 4 MiB.
  constexpr uint32_t kMaxLongs = 1 << 20;
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, screens.data->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, kMaxLongs);
  const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(connection, cookie, nullptr), &std::free);
  // An empty string, unlike none, tells readFromDesktop() that the server was asked, so xrdb is
  // not started.
  if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8) return QString();
  return QString::fromLocal8Bit(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                xcb_get_property_value_length(reply.get()));
#else
  return std::nullopt;
#endif
}

QCoro::Task<std::optional<double>> LinuxTextScaleService::readFromDesktop() {
  // Arguments are built outside the awaits: g++ 12 mishandles string literals inside co_await operands.
  const QString gsettings = QStringLiteral("gsettings");
  const QStringList gnomeArguments{QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                                   QStringLiteral("text-scaling-factor")};
  // The GNOME setting counts only in a GNOME session; elsewhere its default says nothing about the desktop.
  if (isGnomeSession()) {
    const auto gnome = co_await runQuietly(gsettings, gnomeArguments);
    if (gnome) {
      // Output that does not parse falls through to the X resources.
      if (const auto factor = parseGnomeTextScale(*gnome)) co_return factor;
    }
  }
  // On X11 the resources come over the connection the application has: no program to start.
  if (const std::optional<QString> resources = serverResources()) co_return parseXftDpi(*resources);
  const QString xrdbProgram = QStringLiteral("xrdb");
  const QStringList xrdbArguments{QStringLiteral("-query")};
  const auto xrdb = co_await runQuietly(xrdbProgram, xrdbArguments);
  if (xrdb) {
    if (const auto factor = parseXftDpi(*xrdb)) co_return factor;
  }
  co_return std::nullopt;
}

}  // namespace tovan
