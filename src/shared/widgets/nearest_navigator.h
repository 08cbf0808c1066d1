#pragma once

#include <QWidget>

#include "shared/widgets/navigator.h"

namespace tovan {

// The route stack the widget is shown in, or nullptr.
inline Navigator* nearestNavigator(QWidget* widget) {
  for (QWidget* at = widget; at; at = at->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(at)) return navigator;
  }
  return nullptr;
}

}  // namespace tovan
