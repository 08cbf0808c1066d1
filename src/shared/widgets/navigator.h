#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>
#include <functional>

namespace tovan {

// Completion of one pushed route.
class RouteCompletion : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 Q_SIGNALS:
  void completed(const QVariant& result);
};

// The route stack of the window: a first route (the root's current screen) and pages pushed on top.
class Navigator : public QStackedWidget {
  Q_OBJECT
 public:
  explicit Navigator(QWidget* parent = nullptr);

  // Replaces the first route's page; the old one is deleted.
  void setFirstRoute(QWidget* page);
  QWidget* firstRoute() const { return m_routes.isEmpty() ? nullptr : m_routes.first().page.data(); }
  QWidget* currentPage() const { return m_routes.isEmpty() ? nullptr : m_routes.last().page.data(); }
  int depth() const { return static_cast<int>(m_routes.size()); }

  // Pushes a page (the navigator takes ownership) and completes with the result it is popped with
  // (an invalid QVariant when popped without one or removed by popToFirst).
  QCoro::Task<QVariant> push(QWidget* page);
  // Pushes without waiting for the result.
  void pushPage(QWidget* page);
  // Pops the top page unless it is the first route or refuses. Returns whether it popped.
  bool pop(const QVariant& result = {});
  // A page may refuse to be popped while it is busy.
  void setPopBlocker(QWidget* page, std::function<bool()> blocksPop);
  void popToFirst();
  // Removes every route, the first one included (a nested stack that shows nothing for now).
  void clearRoutes();

 Q_SIGNALS:
  void routesChanged();

 private:
  struct Route {
    QPointer<QWidget> page;
    QPointer<RouteCompletion> completion;
    std::function<bool()> blocksPop;
  };
  void removeTop(const QVariant& result);
  QList<Route> m_routes;
};

}  // namespace tovan
