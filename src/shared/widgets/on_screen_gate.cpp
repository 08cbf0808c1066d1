/*
 * Reduces a widget's visibility, its window's minimised state and the window focus to one flag and
 * signals when that flag flips. Event filters on the widget and its current top-level window,
 * together with the application's focus change, all lead to evaluate(), which reads the state
 * afresh.
 */
#include "shared/widgets/on_screen_gate.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace tovan {

OnScreenGate::OnScreenGate(QWidget* widget) : QObject(widget), m_widget(widget) {
  m_shown = widget->isVisible();
  widget->installEventFilter(this);
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &OnScreenGate::evaluate);
  watchWindow();
  // Runs before a caller can connect to the signal, so the starting value has to be read with
  // isOnScreen().
  evaluate();
}

void OnScreenGate::watchWindow() {
  QWidget* window = m_widget->window();
  if (window == m_window) return;
  // A widget that is its own window already has the filter from the constructor; removing it here
  // would end the watch on the widget itself.
  if (m_window && m_window != m_widget) m_window->removeEventFilter(this);
  m_window = window;
  if (window != m_widget) window->installEventFilter(this);
}

bool OnScreenGate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_widget) {
    switch (event->type()) {
      // A minimised window's widgets get spontaneous hide events while they stay visible.
      case QEvent::Show:
        m_shown = true;
        watchWindow();
        evaluate();
        break;
      case QEvent::Hide:
        m_shown = false;
        evaluate();
        break;
      case QEvent::ParentChange:
        watchWindow();
        evaluate();
        break;
      default: break;
    }
  }
  // Not an else branch: when the widget is its own window, both blocks apply to it.
  if (watched == m_window) {
    switch (event->type()) {
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
      case QEvent::WindowStateChange: evaluate(); break;
      default: break;
    }
  }
  return false;
}

void OnScreenGate::evaluate() {
  const QWidget* window = m_widget->window();
  // The window system's focus: a menu or dialog of the window keeps it active.
  const QWindow* handle = window->windowHandle();
  const bool active = handle && handle->isActive();
  const bool onScreen = m_shown && m_widget->isVisible() && !window->isMinimized() && active;
  if (onScreen == m_onScreen) return;
  m_onScreen = onScreen;
  Q_EMIT onScreenChanged(onScreen);
}

}  // namespace tovan
