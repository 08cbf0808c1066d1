#include "shared/widgets/app_visual.h"

namespace tovan {

BoxShadow AppVisual::glow() { return BoxShadow{withOpacity(QColor::fromRgba(0xFF2F80ED), 0.16), QPointF(0, 7), 18, 0}; }

QString AppVisual::unreadText(int count) { return count < 100 ? QString::number(count) : QStringLiteral("99+"); }

}  // namespace tovan
