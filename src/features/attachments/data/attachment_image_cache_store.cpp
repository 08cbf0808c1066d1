/*
 * Keeps downloaded attachment pictures in one folder and finds them again by file name alone, with
 * no index. Reads only look at the disk, while saveRemoteImage() starts runSave() or joins one
 * already running for the same target file, then waits on the shared one-shot. The pending map and
 * the settings live in a shared State that the detached work holds too. An entry stays in that map
 * from just before the work starts until just before its waiters are told the result.
 */
#include "features/attachments/data/attachment_image_cache_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/async/detached.h"
#include "features/attachments/domain/attachment_storage_names.h"

namespace tovan {
namespace {

const QString kInvalidId = QStringLiteral("Invalid attachment id");

// Turns an id with no usable safe form into an exception, so the read methods throw for such an id
// instead of reporting "not cached".
QString requireSafeId(const QString& attachmentId) {
  const QString safe = safeAttachmentId(attachmentId);
  if (safe.isEmpty()) throw AttachmentImageCacheStoreException(kInvalidId);
  return safe;
}

QUrl checkedImageAddress(const QString& accessUrl) {
  const QUrl address(accessUrl.trimmed(), QUrl::StrictMode);
  if (!HttpAttachmentDownloader::isDownloadableAddress(address)) {
    throw AttachmentImageCacheStoreException(QStringLiteral("Invalid attachment access url"));
  }
  return address;
}

}  // namespace

// Only computes the folder path; runSave() creates the folder when a download first needs it.
AttachmentImageCacheStore::AttachmentImageCacheStore(QString documentsFolder,
                                                     std::shared_ptr<AttachmentDownloader> downloader)
    : m_state(std::make_shared<State>()) {
  m_state->folder = QDir(documentsFolder).filePath(QStringLiteral("attachments/images"));
  m_state->downloader = std::move(downloader);
}

// The extension is part of the name, so one id with two different extensions means two separate
// cache files and two separate downloads.
QString AttachmentImageCacheStore::targetPath(const QString& attachmentId, const QString& fileName,
                                              const QString& mimeType) const {
  const QString safe = requireSafeId(attachmentId);
  return QDir(m_state->folder).filePath(safe + QLatin1Char('.') + attachmentImageCacheExtension(fileName, mimeType));
}

std::optional<CachedAttachmentImageRef> AttachmentImageCacheStore::readCachedImage(const QString& attachmentId,
                                                                                   const QString& fileName,
                                                                                   const QString& mimeType) const {
  const QString target = targetPath(attachmentId, fileName, mimeType);
  if (!QFileInfo(target).isFile()) return std::nullopt;
  return CachedAttachmentImageRef{target};
}

std::optional<CachedAttachmentImageRef> AttachmentImageCacheStore::readCachedImageByAttachmentId(
    const QString& attachmentId) const {
  const QString safe = requireSafeId(attachmentId);
  const QDir folder(m_state->folder);
  if (!folder.exists()) return std::nullopt;
  QStringList paths;
  // The dot after the id keeps ids apart: "42.*" finds 42.png and 42.jpg but not 421.png.
  const QStringList names = folder.entryList({safe + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    // A download still running or left by a killed one is no cached picture.
    if (name.endsWith(QLatin1StringView(".tmp"))) continue;
    paths << folder.filePath(name);
  }
  if (paths.isEmpty()) return std::nullopt;
  // Makes the choice repeatable when several extensions exist: 42.jpg comes before 42.png.
  paths.sort();
  return CachedAttachmentImageRef{paths.first()};
}

QCoro::Task<CachedAttachmentImageRef> AttachmentImageCacheStore::saveRemoteImage(QString accessUrl,
                                                                                 QString attachmentId, QString fileName,
                                                                                 QString mimeType) {
  const QUrl address = checkedImageAddress(accessUrl);
  const QString target = targetPath(attachmentId, fileName, mimeType);
  const std::shared_ptr<State> state = m_state;
  OneShot<CachedAttachmentImageRef> shot;
  // The key is the target path, not the address, so a caller that joins a running save gets that
  // save's result and its own accessUrl is not used.
  if (const auto running = state->pending.constFind(target); running != state->pending.constEnd()) {
    shot = running.value();
  } else {
    // Inserted before the work starts, because runSave() can finish without suspending when the
    // file exists. Its remove() would then come first and leave a finished entry in the map for
    // good.
    state->pending.insert(target, shot);
    runDetached(runSave(state, address, target, shot), QStringLiteral("attachment image save"));
  }
  const OneShot<CachedAttachmentImageRef> waiting = shot;
  const CachedAttachmentImageRef saved = co_await waiting.wait();
  co_return saved;
}

// Static and given the State by value, so it never touches the store object, which may be gone
// before the download ends.
QCoro::Task<void> AttachmentImageCacheStore::runSave(std::shared_ptr<State> state, QUrl address, QString target,
                                                     OneShot<CachedAttachmentImageRef> shot) {
  const QString partial = target + QStringLiteral(".tmp");
  std::exception_ptr failure;
  try {
    if (!QFileInfo(target).isFile()) {
      if (!QDir().mkpath(state->folder)) {
        throw AttachmentDownloadException(AttachmentDownloadException::Reason::write,
                                          QStringLiteral("Cannot create ") + state->folder);
      }
      QFile::remove(partial);
      const std::shared_ptr<AttachmentDownloader> downloader = state->downloader;
      co_await downloader->download(address, partial);
      // QFile::rename() does not overwrite, so a file that appeared at the target during the
      // download has to go first.
      QFile::remove(target);
      if (!QFile::rename(partial, target)) {
        throw AttachmentDownloadException(AttachmentDownloadException::Reason::write,
                                          QStringLiteral("Cannot move the download to ") + target);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Both outcomes pass through here after the catch, so the pending entry is removed whether the
  // save worked or threw.
  if (failure) QFile::remove(partial);
  // Removed before the waiters are woken: one that retries at once after a failure starts a new
  // download instead of joining the finished one.
  state->pending.remove(target);
  if (failure) {
    shot.fail(failure);
  } else {
    shot.complete(CachedAttachmentImageRef{target});
  }
}

}  // namespace tovan
