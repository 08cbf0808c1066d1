/*
 * Redirects wheel events from an unfocused control to the scroll area around it.
 * takeWheelOnlyWhenFocused adjusts the focus policy and installs one event filter, which either
 * lets an event through or sends a copy to the enclosing page's viewport and swallows the
 * original.
 */
#include "shared/widgets/wheel_focus_guard.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

namespace tovan {
namespace {

class WheelFocusGuard : public QObject {
 public:
  explicit WheelFocusGuard(QWidget* control) : QObject(control), m_control(control) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel || !m_control || m_control->hasFocus()) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    QAbstractScrollArea* page = nullptr;
    // Starts at the parent, so a control that is itself a scroll area does not find itself.
    for (QWidget* widget = m_control->parentWidget(); widget && !page; widget = widget->parentWidget()) {
      page = qobject_cast<QAbstractScrollArea*>(widget);
    }
    if (!page) {
      event->ignore();
      return true;
    }
    // Straight to the page's viewport: a wheel sent by the program is not handed on to the parents.
    QWidget* viewport = page->viewport();
    // The local position is mapped anew because the receiver is the page's viewport, not the
    // control.
    QWheelEvent copy(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                     wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                     wheel->source());
    QCoreApplication::sendEvent(viewport, &copy);
    return true;
  }

 private:
  QPointer<QWidget> m_control;
};

}  // namespace

void takeWheelOnlyWhenFocused(QWidget* control) {
  if (!control) return;
  if (control->focusPolicy() == Qt::NoFocus || control->focusPolicy() == Qt::TabFocus) {
    control->setFocusPolicy(Qt::StrongFocus);
  } else if (control->focusPolicy() == Qt::WheelFocus) {
    control->setFocusPolicy(Qt::StrongFocus);  // a wheel over it must not grab the focus either
  }
  // The guard is a child of the control, so it is deleted with it.
  auto* guard = new WheelFocusGuard(control);
  control->installEventFilter(guard);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) area->viewport()->installEventFilter(guard);
}

}  // namespace tovan
