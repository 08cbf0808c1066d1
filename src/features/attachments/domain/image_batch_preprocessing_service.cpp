/*
 * Runs picked images through the upload preprocessor one at a time and sorts the outcomes into
 * successes and failures, so one oversized image does not stop the rest.
 */
#include "features/attachments/domain/image_batch_preprocessing_service.h"

#include "features/attachments/domain/attachment_image_errors.h"

namespace tovan {

QCoro::Task<ImageBatchPreprocessingResult> ImageBatchPreprocessingService::prepareMany(
    QList<LocalAttachmentFile> files) const {
  return run(m_preprocessor, std::move(files));
}

QCoro::Task<ImageBatchPreprocessingResult> ImageBatchPreprocessingService::run(
    std::shared_ptr<ImageUploadPreprocessor> preprocessor, QList<LocalAttachmentFile> files) {
  ImageBatchPreprocessingResult result;
  // Of twelve files the first nine are prepared; the other three appear in neither list. An empty
  // input gives an empty result.
  for (const LocalAttachmentFile& file : files.first(std::min<qsizetype>(files.size(), kMaxImages))) {
    try {
      result.successes.append(co_await preprocessor->prepareForUpload(file, AttachmentPurpose::chatFile));
    } catch (const ImageCompressionLimitException& tooLarge) {
      result.failures.append({tooLarge.message()});
    } catch (const ImageDimensionsLimitException& tooManyPixels) {
      result.failures.append({tooManyPixels.message()});
    }
  }
  co_return result;
}

}  // namespace tovan
