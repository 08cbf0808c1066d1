/*
 * Stores downloaded documents under their own file names, each in a folder derived from its
 * attachment, and returns path and name. saveRemoteAttachment() validates the address, works out
 * the path and joins or starts the detached runSave() for it; the waiting caller gets the stored
 * file or the failure rethrown. A document already on disk is returned without a download. The
 * pending map is keyed by full path, and its State is shared with the running work, so that work
 * does not depend on the store object.
 */
#include "features/attachments/data/attachment_local_file_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/async/detached.h"
#include "features/attachments/domain/attachment_storage_names.h"

namespace tovan {
namespace {

// The folder of one attachment inside the files folder.
QString attachmentKey(const QString& attachmentId, const QUrl& address) {
  const QString safe = safeAttachmentId(attachmentId);
  if (!safe.isEmpty()) return safe;
  // Without a usable id the folder comes from the address minus query and fragment, so addresses
  // that differ only in their query share one folder. The first 24 hex digits are 12 bytes of the
  // hash, and the name is 28 characters long with its prefix.
  const QByteArray digest = QCryptographicHash::hash(
      address.toString(QUrl::RemoveQuery | QUrl::RemoveFragment).toUtf8(), QCryptographicHash::Sha256);
  return QStringLiteral("url_") + QString::fromLatin1(digest.toHex().left(24));
}

}  // namespace

AttachmentLocalFileStore::AttachmentLocalFileStore(QString documentsFolder,
                                                   std::shared_ptr<AttachmentDownloader> downloader)
    : m_state(std::make_shared<State>()) {
  m_state->folder = QDir(documentsFolder).filePath(QStringLiteral("attachments/files"));
  m_state->downloader = std::move(downloader);
}

QString AttachmentLocalFileStore::safeAttachmentFileName(const QString& fileName) {
  // The tovan:: qualifier is required: without it the name would resolve to this member and
  // recurse forever.
  return tovan::safeAttachmentFileName(fileName);
}

QCoro::Task<LocalAttachmentFileRef> AttachmentLocalFileStore::saveRemoteAttachment(QString accessUrl,
                                                                                   QString attachmentId,
                                                                                   QString fileName) {
  const QUrl address(accessUrl.trimmed(), QUrl::StrictMode);
  if (!HttpAttachmentDownloader::isDownloadableAddress(address)) {
    throw AttachmentLocalFileStoreException(QStringLiteral("Invalid attachment access url"));
  }
  const std::shared_ptr<State> state = m_state;
  const QString folder = QDir(state->folder).filePath(attachmentKey(attachmentId, address));
  const QString name = safeAttachmentFileName(fileName);
  // The folder per attachment keeps two documents that are both called report.pdf from overwriting
  // each other.
  const QString path = QDir(folder).filePath(name);
  OneShot<LocalAttachmentFileRef> shot;
  if (const auto running = state->pending.constFind(path); running != state->pending.constEnd()) {
    shot = running.value();
  } else {
    // Registered before runSave() runs, because that may complete immediately for a file already
    // stored and then removes this entry.
    state->pending.insert(path, shot);
    runDetached(runSave(state, address, folder, name, shot), QStringLiteral("attachment document save"));
  }
  const OneShot<LocalAttachmentFileRef> waiting = shot;
  const LocalAttachmentFileRef stored = co_await waiting.wait();
  co_return stored;
}

QCoro::Task<void> AttachmentLocalFileStore::runSave(std::shared_ptr<State> state, QUrl address, QString folder,
                                                    QString name, OneShot<LocalAttachmentFileRef> shot) {
  // Must be built exactly as in saveRemoteAttachment(), since it is also the key that is removed
  // from pending below.
  const QString path = QDir(folder).filePath(name);
  const QString partial = path + QStringLiteral(".tmp");
  std::exception_ptr failure;
  try {
    if (!QFileInfo(path).isFile()) {
      if (!QDir().mkpath(folder)) {
        throw AttachmentDownloadException(AttachmentDownloadException::Reason::write,
                                          QStringLiteral("Cannot create ") + folder);
      }
      // What a killed download left is never taken for the document.
      QFile::remove(partial);
      const std::shared_ptr<AttachmentDownloader> downloader = state->downloader;
      // Downloads beside the final name, in the same folder, so the finished file only has to be
      // renamed.
      co_await downloader->download(address, partial);
      // Needed because the rename fails if something already exists at the path.
      QFile::remove(path);
      if (!QFile::rename(partial, path)) {
        throw AttachmentDownloadException(AttachmentDownloadException::Reason::write,
                                          QStringLiteral("Cannot move the download to ") + path);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) QFile::remove(partial);
  // Done before fail() or complete(), so a caller resumed by either finds no stale entry and can
  // start again.
  state->pending.remove(path);
  if (failure) {
    shot.fail(failure);
  } else {
    shot.complete(LocalAttachmentFileRef{path, name});
  }
}

}  // namespace tovan
