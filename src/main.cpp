#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QVBoxLayout>

#include "app/app.h"
#include "core/async/detached.h"
#include "desktop/desktop_lifecycle.h"
#include "desktop/desktop_shutdown_controller.h"
#include "desktop/main_window.h"

namespace {

QCoro::Task<void> startApplication(tovan::MainWindow* window, tovan::DesktopShutdownController* shutdown) {
  co_await tovan::initializeDesktopLifecycle(window, [shutdown]() { return shutdown->shutdown(); });
  auto* root = new tovan::CorvaneMobileDemo(window);
  window->layout()->addWidget(root);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tovan"));
  QApplication::setOrganizationName(QStringLiteral("Tovan"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/images/app_icon/app_icon.svg")));
  // The window closes to the tray; the process ends through the tray's quit entry.
  QApplication::setQuitOnLastWindowClosed(false);

  tovan::DesktopShutdownController shutdown;
  tovan::MainWindow window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  window.resize(390, 844);

  tovan::runDetached(startApplication(&window, &shutdown), QStringLiteral("Start-up failed"));
  return app.exec();
}
