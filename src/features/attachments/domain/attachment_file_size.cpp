/*
 * Builds the short size and kind texts shown for an attachment, with fixed fallback labels for
 * unusable sizes and unlisted kinds.
 */
#include "features/attachments/domain/attachment_file_size.h"

namespace tovan {

QString formatAttachmentFileSize(qint64 bytes) {
  if (bytes < 1) return QStringLiteral("未知大小");
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  // Tested before the KB case, which takes whatever remains: 1572864 bytes give "1.5 MB", 1536
  // give "1.5 KB".
  if (bytes >= 1024 * 1024) return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 1) + QStringLiteral(" MB");
  return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString attachmentKindMetaLabel(const QString& kind) {
  if (kind == QLatin1String("image")) return QStringLiteral("图片");
  if (kind == QLatin1String("pdf")) return QStringLiteral("PDF");
  if (kind == QLatin1String("excel")) return QStringLiteral("Excel");
  if (kind == QLatin1String("word")) return QStringLiteral("Word");
  return QStringLiteral("文件");
}

}  // namespace tovan
