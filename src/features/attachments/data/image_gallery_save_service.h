#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <optional>

#include "core/errors/error.h"
#include "features/attachments/data/attachment_downloader.h"
#include "features/attachments/domain/attachment_permission.h"

namespace tovan {

// "Invalid image access url", "Image download failed" or "Image gallery write failed", with the cause's text.
class ImageGallerySaveException : public Error {
 public:
  explicit ImageGallerySaveException(QString message, std::optional<QString> cause = std::nullopt)
      : Error(textOf(message, cause)), m_message(std::move(message)), m_cause(std::move(cause)) {}
  const QString& message() const { return m_message; }
  const std::optional<QString>& cause() const { return m_cause; }
  QString toString() const { return textOf(m_message, m_cause); }

 private:
  static QString textOf(const QString& message, const std::optional<QString>& cause) {
    QString text = QStringLiteral("ImageGallerySaveException: ") + message;
    if (cause) text += QStringLiteral(" (") + *cause + QLatin1Char(')');
    return text;
  }
  QString m_message;
  std::optional<QString> m_cause;
};

struct ImageGallerySaveResult {
  // Where the picture landed in the gallery.
  QString path;
};

// The system's photo gallery.
class ImageGalleryWriter {
 public:
  virtual ~ImageGalleryWriter() = default;
  // Whether pictures may be written into the gallery (asks the platform when it has not been asked).
  virtual QCoro::Task<bool> ensureAccess() = 0;
  // Copies the picture file into the gallery under the name; the gallery's path of it. Throws
  // ImageGalleryAccessDeniedError when the gallery refuses access, another Error otherwise.
  virtual QCoro::Task<QString> writeImage(QString sourcePath, QString fileName) = 0;
};

// Linux has no photo library: the gallery is the "Tovan" folder in the user's pictures folder. A picture never
// replaces a file there: a taken name gets " (2)", " (3)", … before its extension.
class SystemImageGalleryWriter final : public ImageGalleryWriter {
 public:
  explicit SystemImageGalleryWriter(QString galleryFolder = defaultGalleryFolder())
      : m_folder(std::move(galleryFolder)) {}

  // <pictures>/Tovan.
  static QString defaultGalleryFolder();

  QCoro::Task<bool> ensureAccess() override;
  QCoro::Task<QString> writeImage(QString sourcePath, QString fileName) override;
  const QString& folder() const { return m_folder; }

 private:
  QString m_folder;
};

// Saves a remote image into the gallery: the access address is checked, gallery access ensured, the image
// downloaded into the application's temporary folder and written into the gallery. A refused access raises
// AttachmentPermissionException (saveImageToGallery, denied).
class ImageGallerySaveService {
 public:
  ImageGallerySaveService(QString temporaryFolder, std::shared_ptr<AttachmentDownloader> downloader,
                          std::shared_ptr<ImageGalleryWriter> writer);

  QCoro::Task<ImageGallerySaveResult> saveRemoteImage(QString accessUrl, QString fileName);

 private:
  QString m_temporaryFolder;
  std::shared_ptr<AttachmentDownloader> m_downloader;
  std::shared_ptr<ImageGalleryWriter> m_writer;
};

}  // namespace tovan
