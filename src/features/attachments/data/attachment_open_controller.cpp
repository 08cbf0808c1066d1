/*
 * Decides how the attachment can be shown from its name and MIME type alone, then waits for the
 * store and joins both into one result.
 */
#include "features/attachments/data/attachment_open_controller.h"

namespace tovan {

QCoro::Task<AttachmentOpenResult> AttachmentOpenController::open(QString accessUrl, QString attachmentId,
                                                                 QString fileName, QString mimeType) {
  const AttachmentPreviewCapability capability = AttachmentPreviewCapability::resolve(fileName, mimeType);
  // The coroutine holds its own reference, so the store survives the wait even if the controller
  // is destroyed meanwhile.
  const std::shared_ptr<AttachmentLocalFileStore> store = m_store;
  const LocalAttachmentFileRef stored = co_await store->saveRemoteAttachment(accessUrl, attachmentId, fileName);
  AttachmentOpenResult result;
  result.action =
      capability.mode == AttachmentPreviewMode::inApp ? AttachmentOpenAction::preview : AttachmentOpenAction::savedOnly;
  result.kind = capability.kind;
  result.file = stored;
  co_return result;
}

}  // namespace tovan
