/*
 * Downloads a remote picture into a temporary file and copies it from there into a gallery folder
 * under a name not yet taken. The order is fixed: the address is checked first, then access to the
 * folder, then comes the download and last the copy, after which the temporary file is removed
 * whether or not the copy worked. Failures are held as exception pointers and sorted afterwards:
 * refused gallery access becomes a permission exception, other failures a save exception that
 * carries the cause's text.
 */
#include "features/attachments/data/image_gallery_save_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include "features/attachments/domain/attachment_permission.h"
#include "features/attachments/domain/attachment_storage_names.h"

namespace tovan {
namespace {

QString galleryFailureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AttachmentDownloadException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

AttachmentPermissionException galleryDenied(std::exception_ptr cause = nullptr) {
  return AttachmentPermissionException(AttachmentPermissionScenario::saveImageToGallery,
                                       AttachmentPermissionStatus::denied, std::move(cause));
}

// "name.png", "name (2).png", "name (3).png", … : the first that is not taken in the folder.
QString freeGalleryPath(const QDir& folder, const QString& fileName) {
  // Only a dot past the first character splits the name: "a.tar.gz" becomes "a.tar (2).gz", while
  // ".png" has no extension here and becomes ".png (2)".
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? fileName.left(dot) : fileName;
  const QString extension = dot > 0 ? fileName.mid(dot) : QString();
  QString path = folder.filePath(fileName);
  // A symbolic link whose target is gone counts as not existing, so links are tested separately
  // and their names are treated as taken.
  for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n) {
    path = folder.filePath(stem + QStringLiteral(" (%1)").arg(n) + extension);
  }
  return path;
}

// A failure of the gallery itself: a refused access is the permission path, anything else a failed write.
[[noreturn]] void throwGalleryFailure(const std::exception_ptr& failure) {
  try {
    // Rethrowing restores the concrete type, so one function can sort failures from both the
    // access check and the copy. A permission exception passes unchanged with its own scenario and
    // cause.
    std::rethrow_exception(failure);
  } catch (const AttachmentPermissionException&) {
    throw;
  } catch (const ImageGalleryAccessDeniedError&) {
    throw galleryDenied(failure);
  } catch (...) {
    throw ImageGallerySaveException(QStringLiteral("Image gallery write failed"), galleryFailureText(failure));
  }
}

}  // namespace

QString SystemImageGalleryWriter::defaultGalleryFolder() {
  QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // Qt returns an empty string when it cannot determine the pictures folder; without this fallback
  // the result would be a relative path.
  if (pictures.isEmpty()) pictures = QDir(QDir::homePath()).filePath(QStringLiteral("Pictures"));
  return QDir(pictures).filePath(QStringLiteral("Tovan"));
}

QCoro::Task<bool> SystemImageGalleryWriter::ensureAccess() {
  const QString folder = m_folder;
  // mkpath also succeeds when the folder already exists, so this can run before every save. A
  // false answer ends in saveRemoteImage as a denied permission.
  if (!QDir().mkpath(folder)) co_return false;
  const QFileInfo info(folder);
  co_return info.isDir() && info.isWritable();
}

QCoro::Task<QString> SystemImageGalleryWriter::writeImage(QString sourcePath, QString fileName) {
  const QDir folder(m_folder);
  const QFileInfo info(folder.path());
  // Checked again here because the folder may have changed or vanished while the download ran
  // after ensureAccess.
  if (!info.isDir() || !info.isWritable()) throw ImageGalleryAccessDeniedError(folder.path());
  const QString target = freeGalleryPath(folder, safeAttachmentFileName(fileName));
  QFile source(sourcePath);
  // QFile::copy refuses to overwrite, so a file that takes the name after freeGalleryPath looked
  // makes the copy fail instead of being replaced.
  if (!source.copy(target)) {
    if (source.error() == QFileDevice::PermissionsError) throw ImageGalleryAccessDeniedError(target);
    throw Error(QStringLiteral("Cannot copy into ") + target + QStringLiteral(": ") + source.errorString());
  }
  co_return target;
}

ImageGallerySaveService::ImageGallerySaveService(QString temporaryFolder,
                                                 std::shared_ptr<AttachmentDownloader> downloader,
                                                 std::shared_ptr<ImageGalleryWriter> writer)
    : m_temporaryFolder(std::move(temporaryFolder)), m_downloader(std::move(downloader)), m_writer(std::move(writer)) {}

QCoro::Task<ImageGallerySaveResult> ImageGallerySaveService::saveRemoteImage(QString accessUrl, QString fileName) {
  const QUrl address(accessUrl.trimmed(), QUrl::StrictMode);
  if (!HttpAttachmentDownloader::isDownloadableAddress(address)) {
    throw ImageGallerySaveException(QStringLiteral("Invalid image access url"));
  }
  const QString name = safeAttachmentFileName(fileName);
  // These copies live in the coroutine frame and keep the downloader and writer alive across the
  // suspensions below.
  const std::shared_ptr<AttachmentDownloader> downloader = m_downloader;
  const std::shared_ptr<ImageGalleryWriter> writer = m_writer;
  const QString folder = QDir(m_temporaryFolder).filePath(QStringLiteral("gallery_saves"));
  // Each save downloads into a name of its own, so two saves of one name never write one file.
  const QString download =
      QDir(folder).filePath(QUuid::createUuid().toString(QUuid::Id128).left(12) + QLatin1Char('_') + name);

  bool granted = false;
  std::exception_ptr accessFailure;
  try {
    granted = co_await writer->ensureAccess();
  } catch (...) {
    accessFailure = std::current_exception();
  }
  if (accessFailure) throwGalleryFailure(accessFailure);
  if (!granted) throw galleryDenied();

  std::exception_ptr downloadFailure;
  try {
    // With an empty temporary folder the path would be relative to the working directory, so it is
    // refused before mkpath runs. The throw lands in the catch below and is reported like a failed
    // download.
    if (m_temporaryFolder.isEmpty() || !QDir().mkpath(folder)) {
      throw AttachmentDownloadException(AttachmentDownloadException::Reason::write,
                                        QStringLiteral("No temporary folder"));
    }
    co_await downloader->download(address, download);
  } catch (...) {
    downloadFailure = std::current_exception();
  }
  if (downloadFailure) {
    // A download that broke off may have left a partial file; removing a file that was never
    // created just returns false.
    QFile::remove(download);
    throw ImageGallerySaveException(QStringLiteral("Image download failed"), galleryFailureText(downloadFailure));
  }

  QString written;
  std::exception_ptr writeFailure;
  try {
    written = co_await writer->writeImage(download, name);
  } catch (...) {
    writeFailure = std::current_exception();
  }
  // The gallery holds its own copy now.
  QFile::remove(download);
  // Raised only after the temporary file is gone, so a failed copy leaves nothing behind in the
  // temporary folder.
  if (writeFailure) throwGalleryFailure(writeFailure);
  co_return ImageGallerySaveResult{written};
}

}  // namespace tovan
