/*
 * Turns the window's close and minimise events into signals for its owner.
 */
#include "desktop/main_window.h"

#include <QCloseEvent>
#include <QWindowStateChangeEvent>

namespace tovan {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Tovan"));
}

void MainWindow::destroyWindow() {
  // Must be set before close(), which runs closeEvent() synchronously and would otherwise be
  // ignored under prevent-close.
  m_destroying = true;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (m_preventClose && !m_destroying) {
    event->ignore();
    Q_EMIT closeRequested();
    return;
  }
  QWidget::closeEvent(event);
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // A state change of a window that was already minimised does not emit again.
    if (!(change->oldState() & Qt::WindowMinimized)) Q_EMIT minimized();
  }
}

}  // namespace tovan
