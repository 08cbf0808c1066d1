#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "core/errors/error.h"
#include "features/attachments/data/attachment_downloader.h"

namespace tovan {

// A picture of an attachment kept on this machine.
struct CachedAttachmentImageRef {
  QString path;
};

// "Invalid attachment id" or "Invalid attachment access url".
class AttachmentImageCacheStoreException : public Error {
 public:
  explicit AttachmentImageCacheStoreException(QString message)
      : Error(QStringLiteral("AttachmentImageCacheStoreException: ") + message), m_message(std::move(message)) {}
  const QString& message() const { return m_message; }
  QString toString() const { return QStringLiteral("AttachmentImageCacheStoreException: ") + m_message; }

 private:
  QString m_message;
};

// The pictures of image attachments, one file per attachment: <documents>/attachments/images/<safe id>.<ext>.
// A picture is downloaded into "<file>.tmp" and renamed when complete, so a half-downloaded one never counts as
// cached; saves into one file share one download. The store's work outlives the store.
class AttachmentImageCacheStore {
 public:
  AttachmentImageCacheStore(QString documentsFolder, std::shared_ptr<AttachmentDownloader> downloader);

  // The cached file for the id under the extension the MIME type or name gives; none when not cached.
  std::optional<CachedAttachmentImageRef> readCachedImage(const QString& attachmentId, const QString& fileName,
                                                          const QString& mimeType) const;
  // The first cached file of the id under any extension (by path order); none when there is none.
  std::optional<CachedAttachmentImageRef> readCachedImageByAttachmentId(const QString& attachmentId) const;
  // The cached file, downloaded from the access address unless it exists already.
  QCoro::Task<CachedAttachmentImageRef> saveRemoteImage(QString accessUrl, QString attachmentId, QString fileName,
                                                        QString mimeType);

  QString cacheFolder() const { return m_state->folder; }
  // Downloads running now.
  int pendingSaves() const { return int(m_state->pending.size()); }

 private:
  struct State {
    QString folder;
    std::shared_ptr<AttachmentDownloader> downloader;
    QHash<QString, OneShot<CachedAttachmentImageRef>> pending;
  };

  QString targetPath(const QString& attachmentId, const QString& fileName, const QString& mimeType) const;
  static QCoro::Task<void> runSave(std::shared_ptr<State> state, QUrl address, QString target,
                                   OneShot<CachedAttachmentImageRef> shot);

  std::shared_ptr<State> m_state;
};

}  // namespace tovan
