#pragma once

#include <Qt>

namespace tovan {

enum class AvatarCropCorner;

// The corner hit areas of the crop square only set the mouse cursor; the marks come from the frame.
class SquareAvatarCropCornerHandle {
 public:
  // Upper-left to lower-right diagonal at the top-left and bottom-right corners, the other at the two others.
  static Qt::CursorShape cursorFor(AvatarCropCorner corner);
};

}  // namespace tovan
