#pragma once

#include <QColor>
#include <QString>

namespace tovan {

// The colour as a style sheet value, alpha included: "rgba(r,g,b,a)".
inline QString styleSheetColor(const QColor& color) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

}  // namespace tovan
