#pragma once

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace tovan {

// Where a sender's profile opens: floating beside the tapped avatar on a wide desktop window, else as a page.
struct ChatSenderProfileSurfaceRules {
  static constexpr double kFloatingMinWindowWidth = 900;
  static constexpr double kMaxDialogWidth = 430;

  // A desktop window at least 900 logical px wide.
  static bool shouldUseFloating(bool desktopPlatform, double windowWidth) {
    return desktopPlatform && windowWidth >= kFloatingMinWindowWidth;
  }

  struct DialogGeometry {
    double x = 0;
    double y = 0;
    double width = 0;
    double maxHeight = 0;
  };

  // The floating dialog's place in a window of the size with the system insets: beside the anchor (to its left
  // when the anchor is right of the window's centre), kept 24 px inside the window. No anchor: the centre.
  static DialogGeometry dialogGeometry(const QSizeF& window, const QMarginsF& insets,
                                       const std::optional<QRectF>& anchor);
};

}  // namespace tovan
