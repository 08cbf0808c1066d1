#pragma once

#include <QDateTime>
#include <QString>

namespace tovan {

// The home's three layouts: the desktop split pane, two equal halves, or one screen with a bottom navigation.
enum class HomeLayoutMode { wide, balanced, narrow };

struct HomeLayout {
  static constexpr int kWideBreakpoint = 600;
  static constexpr int kMinLeftWidth = 320;
  static constexpr int kMinRightWidth = 480;
  static constexpr int kSplitHandleWidth = 8;
  static constexpr int kInitialLeftWidth = 500;

  // The environment variable that makes the home lay out as on a non-desktop platform ("mobile"): narrow below
  // 600 px, balanced halves from 600 px. Every desktop is wide otherwise, whatever its width.
  static constexpr const char* kPlatformVariable = "TOVAN_HOME_PLATFORM";

  // False when TOVAN_HOME_PLATFORM is "mobile".
  static bool isDesktopPlatform();
  static HomeLayoutMode modeFor(bool desktop, int width);
};

// The time of a conversation row: "HH:mm" on the current local day, else "M/d" (no leading zeros, no year).
QString chatTimeLabel(const QDateTime& time, const QDateTime& now);

}  // namespace tovan
