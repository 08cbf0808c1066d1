#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace tovan {

class MainWindow;
class Clock;

class DesktopWindowController {
 public:
  virtual ~DesktopWindowController() = default;
  virtual QCoro::Task<void> setPreventClose(bool prevent) = 0;
  virtual QCoro::Task<void> waitUntilReadyToShow() = 0;
  virtual QCoro::Task<void> show() = 0;
  virtual QCoro::Task<void> focus() = 0;
  virtual QCoro::Task<void> restore() = 0;
  virtual QCoro::Task<void> hide() = 0;
  virtual QCoro::Task<void> minimize() = 0;
  virtual QCoro::Task<void> destroy() = 0;
};

class DesktopTrayController {
 public:
  virtual ~DesktopTrayController() = default;
  // Sets icon, tooltip and context menu. Throws when the desktop has no usable tray.
  virtual QCoro::Task<void> initialize() = 0;
  virtual QCoro::Task<void> popUpContextMenu() = 0;
  virtual QCoro::Task<void> destroy() = 0;
};

// One entry of the tray menu.
struct TrayMenuItem {
  QString key;  // empty for a separator
  QString label;
  bool separator = false;
};
const QList<TrayMenuItem>& trayMenuItems();
inline constexpr char kTrayTooltip[] = "Tovan";

// Window and tray logic, written against the two controller interfaces.
class DesktopLifecycleController : public QObject {
  Q_OBJECT
 public:
  using QuitCallback = std::function<QCoro::Task<void>()>;

  DesktopLifecycleController(std::shared_ptr<DesktopWindowController> window,
                             std::shared_ptr<DesktopTrayController> tray, QuitCallback onQuit, Clock* clock = nullptr,
                             QObject* parent = nullptr);

  // Prevents closing and shows the window; the tray is looked up kTrayCheckDelayMs later (or at the first close
  // before that), as the look-up is a synchronous round trip to the desktop that the start need not wait for.
  QCoro::Task<void> initialize();
  QCoro::Task<void> handleWindowClose();
  QCoro::Task<void> handleWindowMinimize();
  QCoro::Task<void> handleTrayIconClick();
  QCoro::Task<void> showFromTray();
  QCoro::Task<void> openTrayMenu();
  QCoro::Task<void> quitFromTray();

  bool isQuitting() const { return m_quitting; }
  bool isTrayReady() const { return m_trayReady; }
  bool isTrayChecked() const { return m_trayChecked; }

  static constexpr qint64 kTrayCheckDelayMs = 1000;

 private:
  QCoro::Task<void> destroyWindowForQuit();
  // Sets the tray up once; a quit begun first leaves it unset.
  QCoro::Task<void> ensureTrayChecked();

  std::shared_ptr<DesktopWindowController> m_window;
  std::shared_ptr<DesktopTrayController> m_tray;
  QuitCallback m_onQuit;
  Clock* m_clock;
  bool m_quitting = false;
  bool m_windowDestroyed = false;
  bool m_trayClickInProgress = false;
  bool m_trayReady = false;
  bool m_trayChecked = false;
};

// Tray icon activation as the platform reports it.
enum class TrayActivation { LeftClick, RightClick, DoubleClick, MiddleClick };

// Connects the window and tray facilities to a DesktopLifecycleController.
class DesktopLifecyclePluginAdapter : public QObject {
  Q_OBJECT
 public:
  // Over the real window and the system tray.
  DesktopLifecyclePluginAdapter(MainWindow* window, DesktopLifecycleController::QuitCallback onQuit,
                                QObject* parent = nullptr);
  // Over given controllers (tests).
  DesktopLifecyclePluginAdapter(std::shared_ptr<DesktopWindowController> window,
                                std::shared_ptr<DesktopTrayController> tray,
                                DesktopLifecycleController::QuitCallback onQuit, Clock* clock = nullptr,
                                QObject* parent = nullptr);

  QCoro::Task<void> initialize();
  DesktopLifecycleController& controller() { return *m_controller; }

  // Event routing; failures are logged, never thrown out of the event handlers.
  void onWindowClose();
  void onWindowMinimize();
  void onTrayActivated(TrayActivation activation);
  void onTrayMenuItem(const QString& key);

 private:
  void runDetached(QCoro::Task<void> task);
  std::unique_ptr<DesktopLifecycleController> m_controller;
};

// Prepares the window and tray: prevent-close, show and focus, the tray later. Returns the adapter.
QCoro::Task<DesktopLifecyclePluginAdapter*> initializeDesktopLifecycle(MainWindow* window,
                                                                       DesktopLifecycleController::QuitCallback onQuit);

}  // namespace tovan
