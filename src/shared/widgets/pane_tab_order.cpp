/*
 * Builds a tab order pane by pane from the window's single focus chain, and steps through it from
 * the current focus widget. The list is computed anew on each call, so nothing has to be updated
 * when widgets come, go or change state.
 */
#include "shared/widgets/pane_tab_order.h"

#include <QWidget>

namespace tovan {

namespace {

bool isTabStop(QWidget* widget, QWidget* window) {
  // A widget with a focus proxy hands its focus on and would never be the current one, so it is
  // left out.
  return widget->window() == window && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() &&
         widget->isEnabled() && widget->isVisibleTo(window);
}

bool isInside(const QList<QWidget*>& panes, QWidget* widget) {
  for (QWidget* pane : panes) {
    if (pane && (pane == widget || pane->isAncestorOf(widget))) return true;
  }
  return false;
}

}  // namespace

QList<QWidget*> paneTabStops(const QList<QWidget*>& panes) {
  QList<QWidget*> stops;
  QWidget* window = nullptr;
  for (QWidget* pane : panes) {
    if (pane && pane->isVisible()) {
      // The first visible pane decides the window; widgets in other windows are dropped by
      // isTabStop().
      window = pane->window();
      break;
    }
  }
  if (!window) return stops;
  QList<QWidget*> chain;
  // The focus chain is a ring, so the walk ends when it is back at the window.
  for (QWidget* widget = window->nextInFocusChain(); widget && widget != window; widget = widget->nextInFocusChain()) {
    if (isTabStop(widget, window)) chain.append(widget);
  }
  for (QWidget* pane : panes) {
    if (!pane || !pane->isVisible()) continue;
    // Chain order is kept within a pane: a chain a1, b1, a2 with panes A and B gives a1, a2, b1.
    for (QWidget* widget : chain) {
      if (pane == widget || pane->isAncestorOf(widget)) stops.append(widget);
    }
  }
  return stops;
}

QWidget* paneTabStopFrom(const QList<QWidget*>& panes, QWidget* host, QWidget* current, bool next) {
  if (!current || !(current == host || isInside(panes, current))) return nullptr;
  const QList<QWidget*> stops = paneTabStops(panes);
  if (stops.isEmpty()) return nullptr;
  const qsizetype index = stops.indexOf(current);
  if (index < 0 && current == host) return next ? stops.first() : stops.last();
  if (index < 0) {
    // Not a tab stop itself (a text that takes the focus by click): the nearest stop along the window's chain.
    for (QWidget* widget = next ? current->nextInFocusChain() : current->previousInFocusChain();
         widget && widget != current; widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain()) {
      if (stops.contains(widget)) return widget;
    }
    return next ? stops.first() : stops.last();
  }
  const qsizetype count = stops.size();
  // Going back adds count - 1 so the index never turns negative: with 3 stops, back from 0 gives
  // (0 + 2) % 3 = 2.
  return stops.at((index + (next ? 1 : count - 1)) % count);
}

}  // namespace tovan
