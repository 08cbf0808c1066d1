/*
 * Computes the size and position of the floating profile dialog from the window, its insets and
 * the anchor.
 */
#include "features/chat/domain/profiles/chat_sender_profile_surface_rules.h"

#include <algorithm>

namespace tovan {

ChatSenderProfileSurfaceRules::DialogGeometry ChatSenderProfileSurfaceRules::dialogGeometry(
    const QSizeF& window, const QMarginsF& insets, const std::optional<QRectF>& anchor) {
  const double w = window.width();
  const double h = window.height();
  DialogGeometry geometry;
  geometry.width = std::min(kMaxDialogWidth, w - 48);
  geometry.maxHeight = std::max(160.0, std::min(0.86 * h, h - insets.top() - insets.bottom() - 48));
  const QRectF box = anchor.value_or(QRectF(w / 2, h / 2, 0, 0));
  // In a window 1000 wide without insets, an anchor spanning 700 to 740 puts x at 700 - 430 - 12 =
  // 258.
  double x = box.center().x() >= w / 2 ? box.left() - geometry.width - 12 : box.right() + 12;
  const double minX = insets.left() + 24;
  // The inner max keeps the upper bound from falling below the lower one in a small window, as
  // std::clamp requires; the dialog then sits at the minimum.
  x = std::clamp(x, minX, std::max(minX, w - insets.right() - 24 - geometry.width));
  const double minY = insets.top() + 24;
  const double y = std::clamp(box.top() - 18, minY, std::max(minY, h - insets.bottom() - 24 - geometry.maxHeight));
  geometry.x = x;
  geometry.y = y;
  return geometry;
}

}  // namespace tovan
