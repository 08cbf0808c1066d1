#pragma once

#include <qcoro/qcorotask.h>
#include <memory>

#include "features/attachments/domain/image_ports.h"
#include "features/attachments/domain/local_attachment_file.h"

namespace tovan {

// Brings a picked image to JPEG, PNG or GIF with a name and MIME type that match its bytes: JPEG, PNG and GIF
// are kept (renamed or retyped when they disagree), WebP and BMP are re-encoded as JPEG into the temporary
// folder, everything else is UnsupportedAttachmentImageFormatException. Files of kind file pass unchanged.
class ImageFormatNormalizationService {
 public:
  ImageFormatNormalizationService(std::shared_ptr<JpegImageEncoder> encoder, std::shared_ptr<ImageFormatProbe> probe,
                                  TemporaryFolderProvider temporaryFolder);

  QCoro::Task<LocalAttachmentFile> normalize(LocalAttachmentFile file) const;

 private:
  static QCoro::Task<LocalAttachmentFile> run(std::shared_ptr<JpegImageEncoder> encoder,
                                              std::shared_ptr<ImageFormatProbe> probe,
                                              TemporaryFolderProvider temporaryFolder, LocalAttachmentFile file);

  std::shared_ptr<JpegImageEncoder> m_encoder;
  std::shared_ptr<ImageFormatProbe> m_probe;
  TemporaryFolderProvider m_temporaryFolder;
};

}  // namespace tovan
