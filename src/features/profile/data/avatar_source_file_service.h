#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>

#include "features/attachments/domain/local_attachment_file.h"

namespace tovan {

// Reads a picked image file whole, off the interface thread; FileSystemError when it cannot be read.
class AvatarSourceFileService {
 public:
  QCoro::Task<QByteArray> read(LocalAttachmentFile file) const;
};

}  // namespace tovan
