#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QString>
#include <memory>

#include "core/async/one_shot.h"
#include "core/errors/error.h"
#include "features/attachments/data/attachment_downloader.h"

namespace tovan {

// A document stored on this machine: its path and the file name it was stored under.
struct LocalAttachmentFileRef {
  QString path;
  QString fileName;
};

// "Invalid attachment access url".
class AttachmentLocalFileStoreException : public Error {
 public:
  explicit AttachmentLocalFileStoreException(QString message)
      : Error(QStringLiteral("AttachmentLocalFileStoreException: ") + message), m_message(std::move(message)) {}
  const QString& message() const { return m_message; }
  QString toString() const { return QStringLiteral("AttachmentLocalFileStoreException: ") + m_message; }

 private:
  QString m_message;
};

// Documents the user opened or downloaded, each under its own attachment:
// <documents>/attachments/files/<safe attachment id>/<safe file name>, so two attachments of one name never
// share a file. A document is downloaded into "<file>.tmp" and renamed when complete: an existing file is a
// complete one and is reused without a download, a leftover ".tmp" never is. Saves of one file share one
// download. The store's work outlives the store.
class AttachmentLocalFileStore {
 public:
  AttachmentLocalFileStore(QString documentsFolder, std::shared_ptr<AttachmentDownloader> downloader);

  // An attachment without an id is kept under a key made from its address.
  QCoro::Task<LocalAttachmentFileRef> saveRemoteAttachment(QString accessUrl, QString attachmentId, QString fileName);

  static QString safeAttachmentFileName(const QString& fileName);
  // <documents>/attachments/files.
  QString filesFolder() const { return m_state->folder; }

 private:
  struct State {
    QString folder;
    std::shared_ptr<AttachmentDownloader> downloader;
    QHash<QString, OneShot<LocalAttachmentFileRef>> pending;
  };

  static QCoro::Task<void> runSave(std::shared_ptr<State> state, QUrl address, QString folder, QString name,
                                   OneShot<LocalAttachmentFileRef> shot);

  std::shared_ptr<State> m_state;
};

}  // namespace tovan
