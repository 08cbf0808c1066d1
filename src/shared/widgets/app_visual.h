#pragma once

#include <QString>

#include "shared/widgets/kit_style.h"

namespace tovan {

// Two small visual helpers of the visual system.
class AppVisual {
 public:
  // The blue glow under unread badges.
  static BoxShadow glow();
  // The count in digits below 100, else "99+".
  static QString unreadText(int count);
};

}  // namespace tovan
