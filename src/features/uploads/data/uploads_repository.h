#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "core/network/http_multipart_body.h"
#include "features/uploads/data/attachment_access.h"
#include "features/uploads/data/prepared_upload.h"
#include "features/uploads/data/prepared_upload_batch_result.h"
#include "features/uploads/data/upload_local_file_input.h"
#include "features/uploads/data/uploads_api.h"

namespace tovan {

// Uploads local files and fetches short-lived access addresses of stored attachments, keeping each access in
// memory until it expires. Failures are ApiException (transport errors through ApiErrorMapper); a local file
// that is missing or unreadable fails with FileSystemError before anything is sent. Calls that are still
// running when the repository is destroyed finish on their own.
class UploadsRepository {
 public:
  // The envelope code of an attachment the server no longer grants access to.
  static constexpr qint64 kAccessRevokedCode = 2051;

  explicit UploadsRepository(std::shared_ptr<UploadsApi> api);

  // Over the resolved server with the bearer token and the upload time-outs.
  static std::shared_ptr<UploadsRepository> create(std::optional<QString> accessToken);

  // One multipart request for all inputs, which must share one purpose (compared trimmed). progress hears the
  // bytes of the request body sent so far and its total size. An empty list sends nothing.
  QCoro::Task<PreparedUploadBatchResult> prepareAndUploadLocalFiles(QList<UploadLocalFileInput> inputs,
                                                                    HttpSendProgress progress = {});
  // The stored file of a batch of one.
  QCoro::Task<PreparedUpload> prepareAndUploadLocalFile(QString filePath, QString fileName, QString purpose,
                                                        HttpSendProgress progress = {});
  // The cached access while fresh, else one request per id shared by every caller waiting for it.
  QCoro::Task<AttachmentAccess> getAttachmentAccess(QString attachmentId);

 private:
  struct State {
    std::shared_ptr<UploadsApi> api;
    QHash<QString, AttachmentAccess> cache;
    QHash<QString, OneShot<AttachmentAccess>> pending;
  };

  static QCoro::Task<AttachmentAccess> fetchAccess(std::shared_ptr<State> state, QString id,
                                                   OneShot<AttachmentAccess> shot);
  static bool isFresh(const AttachmentAccess& access);

  std::shared_ptr<State> m_state;
};

}  // namespace tovan
