/*
 * Decides what closing, minimizing, tray clicks and quitting do to the window and the tray icon.
 * The adapter turns window signals and tray callbacks into detached coroutines of the controller,
 * which works through two interfaces implemented here on MainWindow and QSystemTrayIcon. The
 * controller's flags carry the state between events: whether the tray was looked up, whether it
 * works, whether quitting has begun and whether the window is gone. They are set before the awaits
 * they protect, since other events can run while a coroutine is suspended.
 */
#include "desktop/desktop_lifecycle.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <exception>
#include <stdexcept>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "desktop/main_window.h"

namespace tovan {

const QList<TrayMenuItem>& trayMenuItems() {
  // The keys are compared by name in onTrayMenuItem, so both places have to change together.
  static const QList<TrayMenuItem> items{
      {QStringLiteral("show"), QStringLiteral("打开窗口"), false},
      {QString(), QString(), true},
      {QStringLiteral("quit"), QStringLiteral("退出"), false},
  };
  return items;
}

namespace {

// Each call finishes without suspending. The window is not owned and may go first, after which the
// calls leave it alone.
class SystemWindowController final : public DesktopWindowController {
 public:
  explicit SystemWindowController(MainWindow* window) : m_window(window) {}
  QCoro::Task<void> setPreventClose(bool prevent) override {
    if (m_window) m_window->setPreventClose(prevent);
    co_return;
  }
  QCoro::Task<void> waitUntilReadyToShow() override { co_return; }
  QCoro::Task<void> show() override {
    if (m_window) m_window->show();
    co_return;
  }
  QCoro::Task<void> focus() override {
    if (m_window) {
      m_window->raise();
      m_window->activateWindow();
    }
    co_return;
  }
  QCoro::Task<void> restore() override {
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (m_window) m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    co_return;
  }
  QCoro::Task<void> hide() override {
    if (m_window) m_window->hide();
    co_return;
  }
  QCoro::Task<void> minimize() override {
    if (m_window) m_window->setWindowState(m_window->windowState() | Qt::WindowMinimized);
    co_return;
  }
  QCoro::Task<void> destroy() override {
    if (m_window) m_window->destroyWindow();
    // Runs even when the window is already gone, because the event loop still has to end.
    QCoreApplication::exit(0);
    co_return;
  }

 private:
  QPointer<MainWindow> m_window;
};

class SystemTrayController final : public DesktopTrayController {
 public:
  SystemTrayController(std::function<void(TrayActivation)> onActivated, std::function<void(QString)> onMenuItem)
      : m_onActivated(std::move(onActivated)), m_onMenuItem(std::move(onMenuItem)) {}
  // The tray icon does not take ownership of its context menu, so the menu is deleted here.
  // destroy() can be reached from the menu's own quit item, so it drops only the icon and leaves
  // the menu in place.
  ~SystemTrayController() override { delete m_menu; }

  QCoro::Task<void> initialize() override {
    // Thrown before anything is created. ensureTrayChecked catches it and leaves the tray marked
    // as not ready, which makes closing the window quit.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) throw std::runtime_error("system tray unavailable");
    m_icon = std::make_unique<QSystemTrayIcon>();
    m_icon->setIcon(QIcon(QStringLiteral(":/assets/images/app_icon/app_icon.ico")));
    m_icon->setToolTip(QString::fromUtf8(kTrayTooltip));
    m_menu = new QMenu();
    for (const auto& item : trayMenuItems()) {
      if (item.separator) {
        m_menu->addSeparator()->setEnabled(false);
        continue;
      }
      auto* action = m_menu->addAction(item.label);
      action->setData(item.key);
      // The key is copied into the handler, and the connection ends with the menu.
      QObject::connect(action, &QAction::triggered, m_menu, [this, key = item.key] { m_onMenuItem(key); });
    }
    m_icon->setContextMenu(m_menu);
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                       switch (reason) {
                         case QSystemTrayIcon::Trigger: m_onActivated(TrayActivation::LeftClick); break;
                         case QSystemTrayIcon::DoubleClick: m_onActivated(TrayActivation::DoubleClick); break;
                         case QSystemTrayIcon::Context: m_onActivated(TrayActivation::RightClick); break;
                         case QSystemTrayIcon::MiddleClick: m_onActivated(TrayActivation::MiddleClick); break;
                         default: break;
                       }
                     });
    m_icon->show();
    co_return;
  }
  QCoro::Task<void> popUpContextMenu() override {
    // The icon also has this menu as its context menu, so it may be open already; it then stays
    // where it is.
    if (m_menu && !m_menu->isVisible()) m_menu->popup(QCursor::pos());
    co_return;
  }
  QCoro::Task<void> destroy() override {
    if (m_icon) m_icon->hide();
    m_icon.reset();
    co_return;
  }

 private:
  std::function<void(TrayActivation)> m_onActivated;
  std::function<void(QString)> m_onMenuItem;
  std::unique_ptr<QSystemTrayIcon> m_icon;
  QMenu* m_menu = nullptr;
};

// How long after a handled tray click further ones are still ignored.
constexpr qint64 kTrayClickReleaseMs = 350;

}  // namespace

// Without a clock the default one is looked up once, here; a later setDefaultClock does not reach
// this controller.
DesktopLifecycleController::DesktopLifecycleController(std::shared_ptr<DesktopWindowController> window,
                                                       std::shared_ptr<DesktopTrayController> tray, QuitCallback onQuit,
                                                       Clock* clock, QObject* parent)
    : QObject(parent),
      m_window(std::move(window)),
      m_tray(std::move(tray)),
      m_onQuit(std::move(onQuit)),
      m_clock(clock ? clock : &defaultClock()) {}

QCoro::Task<void> DesktopLifecycleController::initialize() {
  // Set before the window is shown, so that a close made as soon as it is visible already finds it
  // in force.
  co_await m_window->setPreventClose(true);
  co_await m_window->waitUntilReadyToShow();
  co_await m_window->show();
  co_await m_window->focus();
  const QPointer<DesktopLifecycleController> self(this);
  // The tray is set up after a delay, with the window already shown. A close that comes sooner
  // runs the check itself.
  m_clock->singleShot(kTrayCheckDelayMs, this, [self] {
    if (self) tovan::runDetached(self->ensureTrayChecked(), QStringLiteral("Setting up the tray failed"));
  });
}

QCoro::Task<void> DesktopLifecycleController::ensureTrayChecked() {
  if (m_trayChecked || m_quitting) co_return;
  // Set before the wait, so that a second call does not start a second setup. It stays set after a
  // failure, so the tray is tried once.
  m_trayChecked = true;
  // The controller may be destroyed during the wait, so its members are reached through the guard
  // afterwards.
  const AwaitGuard guard(this);
  try {
    co_await m_tray->initialize();
    if (guard) guard->m_trayReady = true;
  } catch (const std::exception& error) {
    qCWarning(lcDesktop).noquote() << "Tray unavailable:" << error.what();
  }
}

QCoro::Task<void> DesktopLifecycleController::handleWindowClose() {
  // A close that arrives while the quit callback is still running destroys the window at once
  // instead of hiding it.
  if (m_quitting) {
    co_await destroyWindowForQuit();
    co_return;
  }
  // Closed before the tray was looked up: whether close hides or quits depends on it.
  const AwaitGuard guard(this);
  co_await ensureTrayChecked();
  if (!guard) co_return;
  // Checked again, because quitting may have begun while the tray was being set up.
  if (guard->m_quitting) {
    co_await guard->destroyWindowForQuit();
    co_return;
  }
  // Without a tray icon a hidden window could never come back: close quits instead.
  if (!guard->m_trayReady) {
    co_await guard->quitFromTray();
    co_return;
  }
  co_await guard->m_window->hide();
}

QCoro::Task<void> DesktopLifecycleController::handleWindowMinimize() { co_await m_window->minimize(); }

QCoro::Task<void> DesktopLifecycleController::handleTrayIconClick() {
  // Clicks are dropped while one is being handled and for 350 ms after it: a second click 200 ms
  // later is ignored, one 400 ms later shows the window again.
  if (m_trayClickInProgress) co_return;
  m_trayClickInProgress = true;
  const AwaitGuard guard(this);
  // Holds the guard by value, so it can be called after the controller is gone. The inner function
  // needs no check, since the controller is its context and the timer dies with it.
  auto release = [guard] {
    if (guard)
      guard->m_clock->singleShot(kTrayClickReleaseMs, guard.get(), [guard] { guard->m_trayClickInProgress = false; });
  };
  try {
    co_await showFromTray();
  } catch (...) {
    // Released on failure too; a flag left set would drop every later tray click.
    release();
    throw;
  }
  release();
}

QCoro::Task<void> DesktopLifecycleController::showFromTray() {
  // A window may be hidden and minimized at once: it is shown first, then restored, then raised
  // and activated.
  co_await m_window->show();
  co_await m_window->restore();
  co_await m_window->focus();
}

QCoro::Task<void> DesktopLifecycleController::openTrayMenu() { co_await m_tray->popUpContextMenu(); }

QCoro::Task<void> DesktopLifecycleController::quitFromTray() {
  if (m_quitting) co_return;
  // Set before the first wait and never cleared, so a second quit returns at once and a close
  // takes the quitting path.
  m_quitting = true;
  // A failure of the tray or of the quit callback is swallowed, so that the window is still
  // destroyed and the application ends.
  try {
    co_await m_tray->destroy();
  } catch (...) {
  }
  try {
    if (m_onQuit) co_await m_onQuit();
  } catch (...) {
  }
  co_await m_window->setPreventClose(false);
  co_await destroyWindowForQuit();
}

QCoro::Task<void> DesktopLifecycleController::destroyWindowForQuit() {
  // Both quitFromTray and a close during the quit come here; the first one destroys the window and
  // the other does nothing.
  if (m_windowDestroyed) co_return;
  m_windowDestroyed = true;
  co_await m_window->destroy();
}

DesktopLifecyclePluginAdapter::DesktopLifecyclePluginAdapter(MainWindow* window,
                                                             DesktopLifecycleController::QuitCallback onQuit,
                                                             QObject* parent)
    : QObject(parent) {
  // The tray callbacks hold a guard instead of the bare pointer, so an activation that arrives
  // after the adapter is gone does nothing.
  const AwaitGuard guard(this);
  auto tray = std::make_shared<SystemTrayController>(
      [guard](TrayActivation activation) {
        if (guard) guard->onTrayActivated(activation);
      },
      [guard](const QString& key) {
        if (guard) guard->onTrayMenuItem(key);
      });
  m_controller = std::make_unique<DesktopLifecycleController>(std::make_shared<SystemWindowController>(window),
                                                              std::move(tray), std::move(onQuit));
  connect(window, &MainWindow::closeRequested, this, &DesktopLifecyclePluginAdapter::onWindowClose);
  connect(window, &MainWindow::minimized, this, &DesktopLifecyclePluginAdapter::onWindowMinimize);
}

// Connects no signals: with a window and tray passed in, events reach the adapter only through
// calls to its handlers.
DesktopLifecyclePluginAdapter::DesktopLifecyclePluginAdapter(std::shared_ptr<DesktopWindowController> window,
                                                             std::shared_ptr<DesktopTrayController> tray,
                                                             DesktopLifecycleController::QuitCallback onQuit,
                                                             Clock* clock, QObject* parent)
    : QObject(parent),
      m_controller(
          std::make_unique<DesktopLifecycleController>(std::move(window), std::move(tray), std::move(onQuit), clock)) {}

QCoro::Task<void> DesktopLifecyclePluginAdapter::initialize() { co_await m_controller->initialize(); }

void DesktopLifecyclePluginAdapter::runDetached(QCoro::Task<void> task) {
  // Signal handlers cannot await, so the task runs on its own. The qualification is needed, as the
  // bare name would find this method again.
  tovan::runDetached(std::move(task), QStringLiteral("Desktop lifecycle event failed"));
}

void DesktopLifecyclePluginAdapter::onWindowClose() { runDetached(m_controller->handleWindowClose()); }

void DesktopLifecyclePluginAdapter::onWindowMinimize() { runDetached(m_controller->handleWindowMinimize()); }

void DesktopLifecyclePluginAdapter::onTrayActivated(TrayActivation activation) {
  // The platform reports one activation per click where the window shell saw a press and a release;
  // the click guard would fold that pair into one show anyway.
  switch (activation) {
    case TrayActivation::LeftClick:
    // Both kinds of click do the same, and the controller drops the second when a double click
    // reports as two activations.
    case TrayActivation::DoubleClick: runDetached(m_controller->handleTrayIconClick()); break;
    case TrayActivation::RightClick: runDetached(m_controller->openTrayMenu()); break;
    case TrayActivation::MiddleClick: break;
  }
}

// A key that matches neither item is ignored.
void DesktopLifecyclePluginAdapter::onTrayMenuItem(const QString& key) {
  if (key == QStringLiteral("show")) {
    runDetached(m_controller->showFromTray());
  } else if (key == QStringLiteral("quit")) {
    runDetached(m_controller->quitFromTray());
  }
}

QCoro::Task<DesktopLifecyclePluginAdapter*> initializeDesktopLifecycle(
    MainWindow* window, DesktopLifecycleController::QuitCallback onQuit) {
  // The window owns the adapter as its parent, so the returned pointer is good for as long as the
  // window lives.
  auto* adapter = new DesktopLifecyclePluginAdapter(window, std::move(onQuit), window);
  co_await adapter->initialize();
  co_return adapter;
}

}  // namespace tovan
