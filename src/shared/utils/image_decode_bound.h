#pragma once

class QImage;
class QImageReader;

namespace tovan {

// Every decode of an image that comes from outside the client goes through here. Qt bounds what one decode may
// allocate with a single process-wide limit, which stays at Qt's default for everything the client receives; a
// picked image of the user's own (an attachment being prepared, an avatar being cropped) may take up to
// kOwnImageAllocationMb. Qt has no limit per reader, so a decode that needs the larger bound raises the process
// limit while no other decode of these functions runs, and sets it back before they go on.
namespace image_decode_bound {

inline constexpr int kOwnImageAllocationMb = 512;

// Reads the reader's next image within Qt's default bound; false when it cannot be read or is too large.
bool read(QImageReader& reader, QImage* image);
// Reads a picked image of the user's own within kOwnImageAllocationMb.
bool readOwnImage(QImageReader& reader, QImage* image);

}  // namespace image_decode_bound
}  // namespace tovan
