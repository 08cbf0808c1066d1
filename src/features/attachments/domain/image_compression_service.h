#pragma once

#include <qcoro/qcorotask.h>
#include <memory>

#include "features/attachments/domain/image_compression_policy.h"
#include "features/attachments/domain/image_ports.h"

namespace tovan {

// Brings an image under its purpose's size limit by re-encoding it along the policy's ladder, one attempt after
// another, and keeps the first result within the limit as a new file in the temporary folder. An image that
// cannot be made small enough fails with ImageCompressionLimitException when it is over the limit and passes
// unchanged otherwise; files of kind file always pass unchanged.
class ImageCompressionService final : public ImageUploadPreprocessor {
 public:
  ImageCompressionService(std::shared_ptr<ImageCompressor> compressor, TemporaryFolderProvider temporaryFolder);

  QCoro::Task<CompressedAttachmentFile> prepareForUpload(LocalAttachmentFile file, AttachmentPurpose purpose) override;

  // name.extension with the name cut at its last dot (not a leading one), "image" for an empty name; the
  // extension lower case without leading dots; the name alone when the extension is empty.
  static QString compressedFileName(const QString& fileName, const QString& extension);

 private:
  static QCoro::Task<CompressedAttachmentFile> run(std::shared_ptr<ImageCompressor> compressor,
                                                   TemporaryFolderProvider temporaryFolder, LocalAttachmentFile file,
                                                   AttachmentPurpose purpose);

  std::shared_ptr<ImageCompressor> m_compressor;
  TemporaryFolderProvider m_temporaryFolder;
};

}  // namespace tovan
