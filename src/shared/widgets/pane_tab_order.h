#pragma once

#include <QList>

class QWidget;

namespace tovan {

// Tab order across side-by-side panes: the tab stops of the first pane in the window's focus chain order, then
// those of the next pane, and so on. Pages pushed into a pane later keep their place in it, wherever the
// window's chain put them.
QList<QWidget*> paneTabStops(const QList<QWidget*>& panes);

// The tab stop after (next) or before current in that order, wrapping around at the ends. From the host it is
// the first (or last) stop, from a widget of the panes that is no tab stop the nearest stop along the window's
// chain; null when there is none or current lies outside the panes and the host.
QWidget* paneTabStopFrom(const QList<QWidget*>& panes, QWidget* host, QWidget* current, bool next);

}  // namespace tovan
