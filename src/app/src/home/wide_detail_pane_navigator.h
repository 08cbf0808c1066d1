#pragma once

#include <QKeyEvent>
#include <QString>
#include <functional>

#include "shared/widgets/navigator.h"

namespace tovan {

// The route stack of one detail of the wide home: what the hosted page opens (a tool trace, a group profile, the
// message search) is pushed here, so the list beside it stays in view. A different route key starts over with a
// new page and drops everything pushed inside the previous one; the same key keeps the stack as it is. Escape
// that no page took pops one page when there is one to pop.
class WideDetailPaneNavigator : public Navigator {
 public:
  explicit WideDetailPaneNavigator(QWidget* parent = nullptr) : Navigator(parent) {
    setObjectName(objectNameFor(QString()));
  }

  static QString objectNameFor(const QString& routeKey) { return QStringLiteral("wide-detail-navigator-") + routeKey; }

  const QString& routeKey() const { return m_routeKey; }
  // The page the route key shows (the first route), null when none.
  QWidget* routePage() const { return firstRoute(); }

  // Shows the page `build` makes under the key, unless the key is already shown (nothing is built then).
  // Returns whether a new page was built.
  bool showRoute(const QString& routeKey, const std::function<QWidget*()>& build) {
    if (m_hasRoute && routeKey == m_routeKey) return false;
    QWidget* page = build ? build() : nullptr;
    if (!page) return false;
    m_routeKey = routeKey;
    m_hasRoute = true;
    setObjectName(objectNameFor(routeKey));
    // The pages pushed over the previous detail go with it (later: one of them may be running the call that got
    // here).
    popToFirst();
    setFirstRoute(page);
    return true;
  }

  // Drops every page; the next showRoute builds whatever its key.
  void clearRoute() {
    m_hasRoute = false;
    m_routeKey.clear();
    setObjectName(objectNameFor(QString()));
    clearRoutes();
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && depth() > 1 && pop()) {
      event->accept();
      return;
    }
    Navigator::keyPressEvent(event);
  }

 private:
  QString m_routeKey;
  bool m_hasRoute = false;
};

}  // namespace tovan
