/*
 * Picks the diagonal resize cursor that matches a crop corner, with opposite corners sharing one.
 */
#include "features/profile/presentation/widgets/square_avatar_crop_corner_handle.h"

#include "features/profile/presentation/widgets/avatar_crop_editor.h"

namespace tovan {

Qt::CursorShape SquareAvatarCropCornerHandle::cursorFor(AvatarCropCorner corner) {
  switch (corner) {
    case AvatarCropCorner::topLeft:
    case AvatarCropCorner::bottomRight: return Qt::SizeFDiagCursor;
    case AvatarCropCorner::topRight:
    case AvatarCropCorner::bottomLeft: return Qt::SizeBDiagCursor;
  }
  // A value that matches no case gets the plain arrow.
  return Qt::ArrowCursor;
}

}  // namespace tovan
