/*
 * Takes the keyboard focus from a text field when a mouse press lands elsewhere under the root.
 * The filter sits on the application object, so it sees presses for widgets throughout the process
 * and first narrows them to the root's subtree. Both the focused and the pressed widget are then
 * judged by their chain of parents, so a press on a field's viewport counts as a press on the
 * field.
 */
#include "app/app_keyboard_dismiss_on_tap.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tovan {
namespace {

// A text input, or a widget belonging to one (its viewport, its context menu).
bool belongsToTextInput(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (AppKeyboardDismissOnTap::isTextInput(w)) return true;
    if (qobject_cast<const QMenu*>(w)) return true;  // selection / context menus of text fields
  }
  return false;
}

}  // namespace

AppKeyboardDismissOnTap::AppKeyboardDismissOnTap(QWidget* root) : QObject(root), m_root(root) {
  qApp->installEventFilter(this);
}

bool AppKeyboardDismissOnTap::isTextInput(const QWidget* widget) {
  if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
      qobject_cast<const QPlainTextEdit*>(widget)) {
    return true;
  }
  // A read-only QTextEdit counts as plain content, whereas the types tested above count even when
  // read-only.
  if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->isReadOnly();
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
  return false;
}

bool AppKeyboardDismissOnTap::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* target = static_cast<QWidget*>(watched);
    // isAncestorOf does not count the widget itself, hence the separate test for the root.
    if (m_root && (target == m_root || m_root->isAncestorOf(target))) handlePointerDown(target);
  }
  return false;
}

bool AppKeyboardDismissOnTap::handlePointerDown(QWidget* target) {
  QWidget* focused = QApplication::focusWidget();
  if (!focused) return false;
  if (!belongsToTextInput(focused)) return false;
  if (belongsToTextInput(target)) return false;
  focused->clearFocus();
  return true;
}

}  // namespace tovan
