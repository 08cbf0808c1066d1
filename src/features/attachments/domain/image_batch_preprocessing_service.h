#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <memory>

#include "features/attachments/domain/image_ports.h"

namespace tovan {

struct ImageBatchPreprocessingFailure {
  QString message;
};

// The images of a batch that were brought under the chat limit, and the messages of those that were not, both
// in input order.
struct ImageBatchPreprocessingResult {
  QList<CompressedAttachmentFile> successes;
  QList<ImageBatchPreprocessingFailure> failures;

  QList<CompressedAttachmentFile> files() const { return successes; }
};

// Compresses a batch of picked chat images ahead of sending, so the confirm step can show which ones are too
// large. At most kMaxImages are taken; they are prepared one after another.
class ImageBatchPreprocessingService {
 public:
  static constexpr int kMaxImages = 9;

  explicit ImageBatchPreprocessingService(std::shared_ptr<ImageUploadPreprocessor> preprocessor)
      : m_preprocessor(std::move(preprocessor)) {}

  // An image that stays over the limit (or declares too many pixels) becomes a failure with its message; any
  // other error ends the call.
  QCoro::Task<ImageBatchPreprocessingResult> prepareMany(QList<LocalAttachmentFile> files) const;

 private:
  static QCoro::Task<ImageBatchPreprocessingResult> run(std::shared_ptr<ImageUploadPreprocessor> preprocessor,
                                                        QList<LocalAttachmentFile> files);

  std::shared_ptr<ImageUploadPreprocessor> m_preprocessor;
};

}  // namespace tovan
