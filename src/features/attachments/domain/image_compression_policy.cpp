/*
 * Chooses the re-encoding attempts for an upload from its purpose and original size. Larger
 * originals start at lower quality and smaller sides, and the largest class gets five steps
 * instead of one.
 */
#include "features/attachments/domain/image_compression_policy.h"

namespace tovan {
namespace {

constexpr qint64 kMiB = 1'048'576;

QList<ImageCompressionAttempt> ladder(AttachmentPurpose purpose, qint64 size) {
  if (purpose == AttachmentPurpose::chatFile) {
    // The bounds are inclusive: a chat image of exactly 3 MiB gets {92, 3072}, one byte more gets
    // {88, 2560}.
    if (size <= kMiB) return {{95, 4096}};
    if (size <= 3 * kMiB) return {{92, 3072}};
    if (size <= 6 * kMiB) return {{88, 2560}};
    if (size <= 10 * kMiB) return {{84, 2048}};
    return {{82, 2048}, {76, 1600}, {70, 1280}, {64, 1080}, {58, 960}};
  }
  if (size <= kMiB) return {{94, 1600}};
  if (size <= 3 * kMiB) return {{90, 1400}};
  if (size <= 5 * kMiB) return {{86, 1200}};
  return {{82, 1200}, {76, 960}, {70, 800}, {64, 720}, {58, 640}};
}

}  // namespace

ImageCompressionPolicy ImageCompressionPolicy::forUpload(ChatAttachmentKind kind, const QString& mimeType,
                                                         AttachmentPurpose purpose, qint64 sizeBytes) {
  ImageCompressionPolicy policy;
  // Set before the early return, so a GIF's disabled policy still carries the limit that
  // ImageCompressionService checks.
  policy.maxBytes = attachmentPurposeImageSizeLimit(purpose);
  if (kind != ChatAttachmentKind::image || mimeType.trimmed().toLower() == QLatin1StringView("image/gif")) {
    return policy;
  }
  policy.attempts = ladder(purpose, sizeBytes);
  policy.level = policy.attempts.size() > 1 ? ImageCompressionLevel::high : ImageCompressionLevel::low;
  policy.enabled = true;
  return policy;
}

}  // namespace tovan
