#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>

#include "features/attachments/data/attachment_local_file_store.h"
#include "features/attachments/domain/attachment_preview_capability.h"

namespace tovan {

// preview: the application can show the stored file; savedOnly: the file was only stored.
enum class AttachmentOpenAction { preview, savedOnly };

struct AttachmentOpenResult {
  AttachmentOpenAction action = AttachmentOpenAction::savedOnly;
  AttachmentPreviewKind kind = AttachmentPreviewKind::unsupported;
  LocalAttachmentFileRef file;
};

// Stores a remote attachment on disk (also when it cannot be previewed) and says how it opens. Errors of the
// store (an invalid address, a failed download) reach the caller unchanged.
class AttachmentOpenController {
 public:
  explicit AttachmentOpenController(std::shared_ptr<AttachmentLocalFileStore> store) : m_store(std::move(store)) {}

  QCoro::Task<AttachmentOpenResult> open(QString accessUrl, QString attachmentId, QString fileName, QString mimeType);

 private:
  std::shared_ptr<AttachmentLocalFileStore> m_store;
};

}  // namespace tovan
