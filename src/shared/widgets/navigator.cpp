/*
 * Keeps a list of routes in step with the pages of the stacked widget, the last route being the
 * one shown. push() suspends on a completion object that removeTop() fires with the result, and
 * each change of the stack ends in one routesChanged().
 */
#include "shared/widgets/navigator.h"

#include <qcoro/qcorosignal.h>

namespace tovan {

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) { setObjectName(QStringLiteral("rootNavigator")); }

void Navigator::setFirstRoute(QWidget* page) {
  if (m_routes.isEmpty()) {
    m_routes.append({page, nullptr, {}});
    addWidget(page);
  } else {
    QWidget* old = m_routes.first().page;
    // Going on with the same page would delete the page still in use.
    if (old == page) return;
    m_routes.first().page = page;
    insertWidget(0, page);
    if (old) {
      removeWidget(old);
      old->deleteLater();
    }
  }
  // Pushed pages stay in front when only the first route below them changes.
  setCurrentWidget(currentPage());
  Q_EMIT routesChanged();
}

QCoro::Task<QVariant> Navigator::push(QWidget* page) {
  auto* completion = new RouteCompletion(this);
  m_routes.append({page, completion, {}});
  addWidget(page);
  setCurrentWidget(page);
  Q_EMIT routesChanged();
  const auto result = co_await qCoro(completion, &RouteCompletion::completed);
  co_return result;
}

void Navigator::pushPage(QWidget* page) {
  // QCoro tasks start at once and run on when the task object is dropped, so the page is already
  // shown here.
  auto task = push(page);
  Q_UNUSED(task);
}

void Navigator::setPopBlocker(QWidget* page, std::function<bool()> blocksPop) {
  for (auto& route : m_routes) {
    if (route.page == page) route.blocksPop = std::move(blocksPop);
  }
}

bool Navigator::pop(const QVariant& result) {
  if (m_routes.size() <= 1) return false;
  const auto& top = m_routes.last();
  if (top.blocksPop && top.blocksPop()) return false;
  removeTop(result);
  Q_EMIT routesChanged();
  return true;
}

// Pop blockers are not asked here, nor in clearRoutes().
void Navigator::popToFirst() {
  if (m_routes.size() <= 1) return;
  while (m_routes.size() > 1) removeTop({});
  Q_EMIT routesChanged();
}

void Navigator::clearRoutes() {
  if (m_routes.isEmpty()) return;
  while (m_routes.size() > 1) removeTop({});
  const Route first = m_routes.takeFirst();
  if (first.page) {
    removeWidget(first.page);
    first.page->deleteLater();
  }
  Q_EMIT routesChanged();
}

void Navigator::removeTop(const QVariant& result) {
  Route route = m_routes.takeLast();
  if (route.page) {
    removeWidget(route.page);
    route.page->deleteLater();
  }
  setCurrentWidget(currentPage());
  if (route.completion) {
    // Fired after the route has left the list and the page below is current, so the resumed caller
    // sees the new stack, though routesChanged() has not been emitted yet.
    Q_EMIT route.completion->completed(result);
    route.completion->deleteLater();
  }
}

}  // namespace tovan
