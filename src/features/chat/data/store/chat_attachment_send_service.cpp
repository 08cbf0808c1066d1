/*
 * Checks picked files against the chat rule, has images preprocessed, uploads the results and
 * turns the answers into attachment references. A single file and a batch share prepareFile and
 * attachmentRef; they differ in the upload call and in how upload failures surface. The public
 * methods hand copies of the shared pointers to static coroutines, so a running upload keeps its
 * gateway and preprocessor even when the service object is destroyed.
 */
#include "features/chat/data/store/chat_attachment_send_service.h"

#include "core/network/url_path.h"
#include "features/attachments/domain/attachment_validator.h"

namespace tovan {
namespace {

const QString kChatPurpose = QStringLiteral("chat_file");

}  // namespace

QList<MessageAttachmentRef> ChatAttachmentBatchPrepareResult::attachments() const {
  QList<MessageAttachmentRef> refs;
  refs.reserve(successes.size());
  for (const ChatAttachmentPreparedSuccess& success : successes) refs.append(success.attachment);
  return refs;
}

ChatAttachmentSendService::ChatAttachmentSendService(std::shared_ptr<PreparedUploadGateway> uploads,
                                                     std::shared_ptr<ImageUploadPreprocessor> imagePreprocessor)
    : m_uploads(std::move(uploads)), m_imagePreprocessor(std::move(imagePreprocessor)) {}

// A missing size takes the fallback, but a reported one wins even when it is 0: no size with
// fallback 2048 gives 2048, size 0 gives 0.
MessageAttachmentRef ChatAttachmentSendService::attachmentRef(const PreparedUpload& upload, qint64 fallbackSize) {
  MessageAttachmentRef ref;
  ref.attachmentId = upload.attachmentId;
  ref.name = upload.name;
  ref.mimeType = upload.mimeType;
  ref.kind = upload.kind;
  ref.sizeBytes = upload.sizeBytes.value_or(fallbackSize);
  // The id came from the server: it goes into the endpoint percent-encoded as one segment.
  ref.accessEndpoint =
      QStringLiteral("/api/v1/attachments/") + encodePathSegment(upload.attachmentId) + QStringLiteral("/access");
  ref.runtimeHandling = std::nullopt;
  ref.modelInputRequired = false;
  return ref;
}

QCoro::Task<LocalAttachmentFile> ChatAttachmentSendService::prepareFile(
    std::shared_ptr<ImageUploadPreprocessor> preprocessor, LocalAttachmentFile file) {
  const AttachmentValidationResult validation =
      AttachmentValidator::validate(file.fileName, file.mimeType, file.sizeBytes, AttachmentPurpose::chatFile);
  if (!validation.ok) throw AttachmentSendException(validation.message);
  // Only an image not yet prepared goes to the preprocessor. Validation runs first, on the size
  // the file came with, so an image refused there does not reach it.
  if (file.kind != ChatAttachmentKind::image || file.preparedForUpload) co_return file;
  co_return co_await preprocessor->prepareForUpload(file, AttachmentPurpose::chatFile);
}

QCoro::Task<MessageAttachmentRef> ChatAttachmentSendService::prepare(LocalAttachmentFile file,
                                                                     HttpSendProgress progress) const {
  return runPrepare(m_uploads, m_imagePreprocessor, std::move(file), std::move(progress));
}

QCoro::Task<MessageAttachmentRef> ChatAttachmentSendService::runPrepare(
    std::shared_ptr<PreparedUploadGateway> uploads, std::shared_ptr<ImageUploadPreprocessor> preprocessor,
    LocalAttachmentFile file, HttpSendProgress progress) {
  const LocalAttachmentFile prepared = co_await prepareFile(preprocessor, std::move(file));
  const PreparedUpload upload =
      co_await uploads->prepareAndUploadLocalFile(prepared.path, prepared.fileName, kChatPurpose, std::move(progress));
  // The fallback is the size after preprocessing, since the prepared file is the one that was
  // uploaded.
  co_return attachmentRef(upload, prepared.sizeBytes);
}

QCoro::Task<ChatAttachmentBatchPrepareResult> ChatAttachmentSendService::prepareMany(QList<LocalAttachmentFile> files,
                                                                                     HttpSendProgress progress) const {
  return runPrepareMany(m_uploads, m_imagePreprocessor, std::move(files), std::move(progress));
}

QCoro::Task<ChatAttachmentBatchPrepareResult> ChatAttachmentSendService::runPrepareMany(
    std::shared_ptr<PreparedUploadGateway> uploads, std::shared_ptr<ImageUploadPreprocessor> preprocessor,
    QList<LocalAttachmentFile> files, HttpSendProgress progress) {
  // Files past the limit are dropped without an entry in failures: of 12 files the first 9 go on.
  if (files.size() > kMaxBatchFiles) files.resize(kMaxBatchFiles);
  QList<LocalAttachmentFile> prepared;
  prepared.reserve(files.size());
  for (const LocalAttachmentFile& file : files) prepared.append(co_await prepareFile(preprocessor, file));

  QList<UploadLocalFileInput> inputs;
  inputs.reserve(prepared.size());
  // Inputs keep the order of prepared, because the index in each upload result is used below to
  // look up the local file.
  for (const LocalAttachmentFile& file : prepared) inputs.append({file.path, file.fileName, kChatPurpose});
  const PreparedUploadBatchResult uploaded =
      co_await uploads->prepareAndUploadLocalFiles(std::move(inputs), std::move(progress));

  ChatAttachmentBatchPrepareResult result;
  // Failures from the gateway come first; those found below are added behind them.
  result.failures = uploaded.failures;
  for (const PreparedUploadSuccess& success : uploaded.successes) {
    // With 3 files the valid indexes are 0 to 2; a 3 or a -1 would read outside the list, so it is
    // reported as a failure instead.
    if (success.index < 0 || success.index >= prepared.size()) {
      // The server named no file of this request: nothing local can be matched to it.
      result.failures.append({std::nullopt, QStringLiteral("文件上传失败，请稍后重试。")});
      continue;
    }
    const LocalAttachmentFile& file = prepared.at(success.index);
    result.successes.append({attachmentRef(success.upload, file.sizeBytes), file.path});
  }
  co_return result;
}

}  // namespace tovan
