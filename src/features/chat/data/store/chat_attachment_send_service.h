#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>

#include "core/errors/error.h"
#include "core/network/http_multipart_body.h"
#include "features/attachments/domain/image_ports.h"
#include "features/attachments/domain/local_attachment_file.h"
#include "features/chat/model/message_attachment_ref.h"
#include "features/uploads/data/prepared_upload_batch_result.h"
#include "features/uploads/data/prepared_upload_gateway.h"

namespace tovan {

// A file that may not be sent; the message is shown as it is.
class AttachmentSendException : public Error {
 public:
  explicit AttachmentSendException(const QString& message = QStringLiteral("附件无法发送"))
      : Error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

// One uploaded file: its reference for the message and the path of the prepared file that was uploaded, so
// the local image can stay on screen.
struct ChatAttachmentPreparedSuccess {
  MessageAttachmentRef attachment;
  QString localPath;
};

struct ChatAttachmentBatchPrepareResult {
  // In the order of the server's results.
  QList<ChatAttachmentPreparedSuccess> successes;
  QList<PreparedUploadFailure> failures;

  QList<MessageAttachmentRef> attachments() const;
};

// Turns picked files into the attachment references a chat message carries: each file must pass the chat rule,
// images are brought under the chat limit (unless already prepared), then everything is uploaded with the
// purpose "chat_file". Errors: AttachmentSendException for a refused file, ImageCompressionLimitException,
// ImageDimensionsLimitException, ApiException from the upload. progress hears the bytes of the upload sent.
class ChatAttachmentSendService {
 public:
  static constexpr int kMaxBatchFiles = 9;

  ChatAttachmentSendService(std::shared_ptr<PreparedUploadGateway> uploads,
                            std::shared_ptr<ImageUploadPreprocessor> imagePreprocessor);

  QCoro::Task<MessageAttachmentRef> prepare(LocalAttachmentFile file, HttpSendProgress progress = {}) const;
  // The first kMaxBatchFiles files, prepared one after another and uploaded in one request. The first refusal
  // or error ends the batch before anything is uploaded. A success whose server index names no file of the
  // request becomes a failure.
  QCoro::Task<ChatAttachmentBatchPrepareResult> prepareMany(QList<LocalAttachmentFile> files,
                                                            HttpSendProgress progress = {}) const;

  // The reference of a stored upload; fallbackSize stands in for a missing size.
  static MessageAttachmentRef attachmentRef(const PreparedUpload& upload, qint64 fallbackSize);

 private:
  static QCoro::Task<LocalAttachmentFile> prepareFile(std::shared_ptr<ImageUploadPreprocessor> preprocessor,
                                                      LocalAttachmentFile file);
  static QCoro::Task<MessageAttachmentRef> runPrepare(std::shared_ptr<PreparedUploadGateway> uploads,
                                                      std::shared_ptr<ImageUploadPreprocessor> preprocessor,
                                                      LocalAttachmentFile file, HttpSendProgress progress);
  static QCoro::Task<ChatAttachmentBatchPrepareResult> runPrepareMany(
      std::shared_ptr<PreparedUploadGateway> uploads, std::shared_ptr<ImageUploadPreprocessor> preprocessor,
      QList<LocalAttachmentFile> files, HttpSendProgress progress);

  std::shared_ptr<PreparedUploadGateway> m_uploads;
  std::shared_ptr<ImageUploadPreprocessor> m_imagePreprocessor;
};

}  // namespace tovan
