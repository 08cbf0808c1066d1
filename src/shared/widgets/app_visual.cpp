/*
 * Builds the badge glow from the fixed accent blue and shortens unread counts: 99 stays 99, 100
 * becomes 99+.
 */
#include "shared/widgets/app_visual.h"

#include "core/theme/fixed_colors.h"

namespace tovan {

BoxShadow AppVisual::glow() {
  return BoxShadow{withOpacity(QColor::fromRgba(fixed_colors::kAccentBlue), 0.16), QPointF(0, 7), 18, 0};
}

QString AppVisual::unreadText(int count) { return count < 100 ? QString::number(count) : QStringLiteral("99+"); }

}  // namespace tovan
