#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QVBoxLayout>

#include "app/app.h"
#include "app/startup_reads.h"
#include "core/async/detached.h"
#include "core/memory/interface_heap.h"
#include "core/memory/page_prefault.h"
#include "desktop/application_icon.h"
#include "desktop/desktop_lifecycle.h"
#include "desktop/desktop_shutdown_controller.h"
#include "desktop/font_configuration_preload.h"
#include "desktop/main_window.h"
#include "desktop/session_bus_preconnect.h"
#include "desktop/window_surface_prefault.h"
#include "features/attachments/presentation/previews/attachment_preview_page.h"

namespace {

QCoro::Task<void> startApplication(tovan::MainWindow* window, tovan::DesktopShutdownController* shutdown) {
  co_await tovan::initializeDesktopLifecycle(window, [shutdown]() { return shutdown->shutdown(); });
  // The window's first frame fills pages made present while the root is built; nothing paints before the event loop.
  const std::shared_future<bool> surface = tovan::prefaultWindowSurface(window);
  auto* root = new tovan::CorvaneMobileDemo(window);
  window->layout()->addWidget(root);
  surface.wait();
  // Setting the window's icon takes milliseconds of the interface thread: it waits for the first screen.
  QObject::connect(
      root, &tovan::CorvaneMobileDemo::firstScreenShown, root,
      [] {
        tovan::ApplicationIcon::applyWhenRendered(QStringLiteral(":/assets/images/app_icon/app_icon.svg"));
        // What the start's heap did not use goes back.
        tovan::InterfaceHeap::releaseFreedPagesSoon();
      },
      Qt::SingleShotConnection);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The heap pages the window and the first screens allocate from are made present by a worker meanwhile.
  tovan::InterfaceHeap::prefault();
  // The window's surface is prefaulted by workers made now, before the keyring's library loads.
  tovan::reservePrefaultWorkers();
  // Read while the window and the first screen are built.
  tovan::preloadFontConfiguration();
  tovan::preconnectSessionBus();
  QApplication::setApplicationName(QStringLiteral("Tovan"));
  QApplication::setOrganizationName(QStringLiteral("Tovan"));
  // The stored login and its saved list are read while the window and the splash are built.
  tovan::StartupReads::instance().begin();
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // The window closes to the tray; the process ends through the tray's quit entry.
  QApplication::setQuitOnLastWindowClosed(false);
  // Stored documents open in the application's own previewer.
  tovan::AttachmentPreviewPage::registerAsDocumentOpener();

  tovan::DesktopShutdownController shutdown;
  tovan::MainWindow window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  window.resize(390, 844);
  // First shown in the middle of the screen; later size changes keep the window's centre.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
  }

  tovan::runDetached(startApplication(&window, &shutdown), QStringLiteral("Start-up failed"));
  return app.exec();
}
