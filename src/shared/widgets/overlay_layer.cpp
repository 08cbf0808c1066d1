/*
 * Stacks entries as direct children of a layer that covers the window. The layer's own visibility
 * and mouse transparency are derived from the entries that are not hidden, again after each
 * insertion, removal or child change. The modal flag travels with the entry as a dynamic property,
 * so the child list is the only record of entries.
 */
#include "shared/widgets/overlay_layer.h"

#include <QChildEvent>
#include <QEvent>

namespace tovan {
namespace {
constexpr char kModalProperty[] = "tovanOverlayModal";
}

OverlayLayer::OverlayLayer(QWidget* window) : QWidget(window) {
  // of() finds the layer by this name, so the two strings must stay the same.
  setObjectName(QStringLiteral("overlayLayer"));
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
  window->installEventFilter(this);
  setGeometry(window->rect());
  updateInteractivity();
}

OverlayLayer* OverlayLayer::of(const QWidget* widget) {
  if (!widget) return nullptr;
  const QWidget* window = widget->window();
  return window->findChild<OverlayLayer*>(QStringLiteral("overlayLayer"));
}

void OverlayLayer::insert(QWidget* entry, bool modal) {
  // Set before reparenting, because that triggers childEvent(), which reads the flags. Reparenting
  // also hides a widget, hence the show() afterwards.
  entry->setProperty(kModalProperty, modal);
  entry->setParent(this);
  entry->show();
  entry->raise();
  updateInteractivity();
}

void OverlayLayer::remove(QWidget* entry) {
  if (!entry || entry->parentWidget() != this) return;
  entry->hide();
  entry->setParent(nullptr);
  // Deferred, so an entry can be removed from within one of its own handlers.
  entry->deleteLater();
  updateInteractivity();
}

QList<QWidget*> OverlayLayer::entries() const { return findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly); }

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    raise();
  }
  return QWidget::eventFilter(watched, event);
}

void OverlayLayer::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  if (event->removed() || event->added()) updateInteractivity();
}

void OverlayLayer::updateInteractivity() {
  bool anyEntry = false;
  bool anyModal = false;
  for (auto* child : entries()) {
    // isVisible() would not do here: children of a hidden layer are never visible, so the layer
    // could not come back for its first entry.
    if (child->isHidden()) continue;
    anyEntry = true;
    if (child->property(kModalProperty).toBool()) anyModal = true;
  }
  setAttribute(Qt::WA_TransparentForMouseEvents, !anyModal);
  setVisible(anyEntry);
  if (anyEntry) raise();
}

}  // namespace tovan
