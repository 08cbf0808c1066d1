/*
 * Hands the picked file's path to the shared off-thread reader and answers its bytes.
 */
#include "features/profile/data/avatar_source_file_service.h"

#include "features/attachments/data/built_in_image_processor.h"

namespace tovan {

QCoro::Task<QByteArray> AvatarSourceFileService::read(LocalAttachmentFile file) const {
  return readImageFileOffThread(file.path);
}

}  // namespace tovan
