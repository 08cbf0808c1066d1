/*
 * Plain text rules for attachment names: finding the extension, taking the last path segment,
 * choosing an image MIME type and swapping the extension. They never touch the disk, so a name
 * need not belong to an existing file. The MIME lookup builds on the extension rule, the others
 * stand alone.
 */
#include "features/attachments/domain/attachment_file_names.h"

#include <QHash>

namespace tovan {

QString attachmentFileExtension(const QString& fileName) {
  const QString name = fileName.trimmed();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // "photo." has nothing after its dot and gives "", while ".png" gives "png" because a leading
  // dot counts here.
  if (dot < 0 || dot == name.size() - 1) return {};
  return name.mid(dot + 1).toLower();
}

QString attachmentFileNameFromPath(const QString& path) {
  QString normalized = path.trimmed();
  normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const qsizetype slash = normalized.lastIndexOf(QLatin1Char('/'));
  // "C:\pics\a.png" gives "a.png", but "pics/" comes back whole, so the result can still contain a
  // slash.
  if (slash < 0 || slash == normalized.size() - 1) return normalized;
  return normalized.mid(slash + 1);
}

QString attachmentImageMimeTypeFromFileName(const QString& fileName) {
  // Built once on the first call. Keys must be lower case without a dot, the form
  // attachmentFileExtension returns.
  static const QHash<QString, QString> kTypes{{QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
                                              {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
                                              {QStringLiteral("png"), QStringLiteral("image/png")},
                                              {QStringLiteral("gif"), QStringLiteral("image/gif")},
                                              {QStringLiteral("heic"), QStringLiteral("image/heic")},
                                              {QStringLiteral("heif"), QStringLiteral("image/heif")},
                                              {QStringLiteral("webp"), QStringLiteral("image/webp")},
                                              {QStringLiteral("avif"), QStringLiteral("image/avif")},
                                              {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
                                              {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
                                              {QStringLiteral("tif"), QStringLiteral("image/tiff")},
                                              {QStringLiteral("tiff"), QStringLiteral("image/tiff")},
                                              {QStringLiteral("dng"), QStringLiteral("image/x-adobe-dng")}};
  return kTypes.value(attachmentFileExtension(fileName), QStringLiteral("application/octet-stream"));
}

QString attachmentFileNameWithExtension(const QString& fileName, const QString& extension) {
  QString name = fileName.trimmed();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // "IMG.HEIC" with "jpg" becomes "IMG.jpg". A leading dot is kept, so ".png" becomes ".png.jpg"
  // and not a bare ".jpg".
  if (dot > 0) name.truncate(dot);
  return name + QLatin1Char('.') + extension;
}

}  // namespace tovan
