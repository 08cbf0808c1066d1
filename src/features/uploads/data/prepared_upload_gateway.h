/*
 * A caller hands over local files by path, name and purpose and awaits what the server stored,
 * without seeing the repository or HTTP client behind the call. The batch form reports successes
 * and failures side by side; the single form has room for one stored file only, so a failure has
 * to arrive as an exception.
 */
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include "core/network/http_multipart_body.h"
#include "features/uploads/data/prepared_upload.h"
#include "features/uploads/data/prepared_upload_batch_result.h"
#include "features/uploads/data/upload_local_file_input.h"

namespace tovan {

// The chat side's port to the uploads client.
class PreparedUploadGateway {
 public:
  virtual ~PreparedUploadGateway() = default;
  virtual QCoro::Task<PreparedUploadBatchResult> prepareAndUploadLocalFiles(QList<UploadLocalFileInput> inputs,
                                                                            HttpSendProgress progress = {}) = 0;
  virtual QCoro::Task<PreparedUpload> prepareAndUploadLocalFile(QString filePath, QString fileName, QString purpose,
                                                                HttpSendProgress progress = {}) = 0;
};

}  // namespace tovan
