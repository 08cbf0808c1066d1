#include "desktop/desktop_window_layout.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <exception>

namespace tovan {

WindowControlLayoutPort::WindowControlLayoutPort(QWidget* window) : m_window(window) {}

QCoro::Task<void> WindowControlLayoutPort::setResizable(bool resizable) {
  // On X11/Wayland a fixed size is expressed by equal minimum and maximum sizes, which the next steps set;
  // changing window flags here would unmap a shown window.
  m_resizable = resizable;
  co_return;
}

void WindowControlLayoutPort::rememberCentre() {
  if (m_window && m_window->isVisible() && !m_centreBefore) m_centreBefore = m_window->frameGeometry().center();
}

QCoro::Task<void> WindowControlLayoutPort::setMinimumSize(int width, int height) {
  rememberCentre();
  if (m_window) m_window->setMinimumSize(width, height);
  co_return;
}

QCoro::Task<void> WindowControlLayoutPort::setMaximumSize(int width, int height) {
  rememberCentre();
  if (m_window) m_window->setMaximumSize(width, height);
  co_return;
}

QCoro::Task<void> WindowControlLayoutPort::setSize(int width, int height) {
  rememberCentre();
  if (m_window) m_window->resize(width, height);
  co_return;
}

QCoro::Task<void> WindowControlLayoutPort::center() {
  if (!m_window) co_return;
  QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
  if (!screen) co_return;
  const QRect area = screen->availableGeometry();
  rememberCentre();
  QRect frame = m_window->frameGeometry();
  frame.moveCenter(m_centreBefore.value_or(area.center()));
  // Inside the available area; a window larger than the area starts at its top left.
  frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
  frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
  m_window->move(frame.topLeft());
}

QCoro::Task<void> DesktopWindowLayoutController::apply(DesktopWindowLayoutMode mode) {
  try {
    if (mode == DesktopWindowLayoutMode::login) {
      co_await m_port->setResizable(false);
      co_await m_port->setMinimumSize(390, 844);
      co_await m_port->setMaximumSize(390, 844);
      co_await m_port->setSize(390, 844);
      co_await m_port->center();
    } else {
      co_await m_port->setMaximumSize(10000, 10000);
      co_await m_port->setMinimumSize(960, 640);
      co_await m_port->setResizable(true);
      co_await m_port->setSize(1280, 720);
      co_await m_port->center();
    }
  } catch (const std::exception&) {
    // The window keeps whatever part was applied until the next mode change.
  }
}

}  // namespace tovan
