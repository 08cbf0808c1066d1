#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "core/network/http_multipart_body.h"
#include "features/uploads/data/attachment_access.h"
#include "features/uploads/data/prepared_upload_batch_envelope.h"

namespace tovan {

class HttpClient;

// The server's upload family. Each operation sends one request and reads the answer's body into its envelope,
// whatever the envelope's code. Transport failures of the HTTP client reach the caller unchanged; an empty body
// or one that is not a JSON object fails with TypeError.
class UploadsApi {
 public:
  virtual ~UploadsApi() = default;

  // Over a configured client. ownBaseUrl, when given and not blank, replaces the client's base address (a
  // relative one is resolved against it).
  static std::shared_ptr<UploadsApi> create(std::unique_ptr<HttpClient> client,
                                            std::optional<QString> ownBaseUrl = std::nullopt);

  // POST "/api/v1/uploads/prepare" as "multipart/form-data": the field "purpose", then one part named "file"
  // per given file part, in order. progress hears the bytes of the body sent so far.
  virtual QCoro::Task<PreparedUploadBatchEnvelope> uploadLocalFiles(QString purpose, QList<HttpMultipartPart> files,
                                                                    HttpSendProgress progress = {}) = 0;
  // GET "/api/v1/attachments/" + id + "/access", the id percent-encoded as one segment (ArgumentError for an
  // empty id, "." or "..").
  virtual QCoro::Task<AttachmentAccessEnvelope> getAttachmentAccess(QString attachmentId) = 0;
};

}  // namespace tovan
