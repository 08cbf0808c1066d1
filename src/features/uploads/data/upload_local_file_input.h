#pragma once

#include <QString>

namespace tovan {

// One local file to upload: its path on disk, the file name to send and the upload purpose.
struct UploadLocalFileInput {
  QString filePath;
  QString fileName;
  QString purpose;
};

}  // namespace tovan
