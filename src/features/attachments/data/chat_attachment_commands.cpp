/*
 * Runs the attachment picks of a chat and translates their failures into texts for the user. An
 * image pick has two steps: pick asks the dialog or the gallery, and its result is then given to
 * prepare, which runs the images through a batch preprocessor. A note from the first step travels
 * along in the result and takes precedence over one from the second. The picking and preparing
 * functions are injected, and the standard factories connect them to the picker service.
 */
#include "features/attachments/data/chat_attachment_commands.h"

#include "core/errors/state_error.h"
#include "features/attachments/domain/attachment_image_errors.h"

namespace tovan {
namespace {

const QString kChatPickerUnavailableText = QStringLiteral("文件选择器暂不可用，请检查桌面环境后重试");
// The 9 is part of the text, so it has to be changed together with the image limits.
const QString kChatTooManyImagesText = QStringLiteral("一次最多选择 9 张图片");
const QString kChatUnsupportedImageText = QStringLiteral("暂不支持该图片格式");

// Without a pre-processor the picked images go as they are (the upload still checks them).
QCoro::Task<ImageBatchPreprocessingResult> keepChatImagesAsPicked(QList<LocalAttachmentFile> files) {
  ImageBatchPreprocessingResult result;
  // Images beyond the limit are left out without a failure entry, so the caller learns nothing
  // about them here.
  for (const LocalAttachmentFile& file : files.mid(0, ImageBatchPreprocessingService::kMaxImages)) {
    result.successes << CompressedAttachmentFile(file);
  }
  co_return result;
}

}  // namespace

ChatImagePickerRoute chatImagePickerRouteFor() { return ChatImagePickerRoute::systemFiles; }

ChatImageAttachmentCommand::ChatImageAttachmentCommand(SystemFilePick systemFilePick, GalleryPick galleryPick,
                                                       BatchPrepare prepare)
    : m_systemFilePick(std::move(systemFilePick)),
      m_galleryPick(std::move(galleryPick)),
      m_prepare(std::move(prepare)) {}

ChatImageAttachmentCommand ChatImageAttachmentCommand::standard(std::shared_ptr<ImageUploadPreprocessor> preprocessor,
                                                                OpenFileDialog openFileDialog) {
  // The lambda is no coroutine itself: it starts the pick and returns its task. The temporary
  // service may end at once, because the pick works on its own copy of the options.
  SystemFilePick systemFilePick = [openFileDialog]() {
    AttachmentPickerService::Options options;
    options.openFileDialog = openFileDialog;
    return AttachmentPickerService(options).pickImageFilesWithFailures();
  };
  GalleryPick galleryPick = [](std::shared_ptr<MultiGalleryImagePicker> picker) {
    AttachmentPickerService::Options options;
    options.multiGalleryImagePicker = std::move(picker);
    return AttachmentPickerService(options).pickImages();
  };
  BatchPrepare prepare =
      [preprocessor](QList<LocalAttachmentFile> files) -> QCoro::Task<ImageBatchPreprocessingResult> {
    if (preprocessor) return ImageBatchPreprocessingService(preprocessor).prepareMany(std::move(files));
    return keepChatImagesAsPicked(std::move(files));
  };
  return ChatImageAttachmentCommand(std::move(systemFilePick), std::move(galleryPick), std::move(prepare));
}

QCoro::Task<ChatImageAttachmentPickResult> ChatImageAttachmentCommand::pick(
    ChatImagePickerRoute route, std::shared_ptr<MultiGalleryImagePicker> galleryPicker) const {
  // The static coroutine receives copies of the functions, so the command may be destroyed while a
  // dialog is still open.
  return runPick(m_systemFilePick, m_galleryPick, route, std::move(galleryPicker));
}

QCoro::Task<ChatImageAttachmentPickResult> ChatImageAttachmentCommand::runPick(
    SystemFilePick systemFilePick, GalleryPick galleryPick, ChatImagePickerRoute route,
    std::shared_ptr<MultiGalleryImagePicker> galleryPicker) {
  // Checked before anything is shown. The dialog route ignores the gallery picker, so null is fine
  // there.
  if (route == ChatImagePickerRoute::photoLibrary && !galleryPicker) {
    throw StateError(QStringLiteral("Gallery image picker is required"));
  }
  ChatImageAttachmentPickResult result;
  std::optional<QString> failure;
  try {
    if (route == ChatImagePickerRoute::systemFiles) {
      const AttachmentImagePickResult picked = co_await systemFilePick();
      result.images = picked.files;
      // There is room for one message, and an unsupported image outranks truncation: if 12 images
      // were chosen and one of the first 9 is unsupported, the user reads only about the format.
      // The usable images are returned in either case.
      if (!picked.failures.isEmpty()) {
        result.message = kChatUnsupportedImageText;
      } else if (picked.truncated) {
        result.message = kChatTooManyImagesText;
      }
    } else {
      const QList<LocalAttachmentFile> picked = co_await galleryPick(galleryPicker);
      // The gallery pick has no truncation flag, so the cut and its message are made here, after
      // all picked images have been normalised.
      result.images = picked.mid(0, kMaxImages);
      if (picked.size() > kMaxImages) result.message = kChatTooManyImagesText;
    }
  } catch (const AttachmentPickerUnavailableException&) {
    failure = kChatPickerUnavailableText;
  } catch (const UnsupportedAttachmentImageFormatException&) {
    failure = kChatUnsupportedImageText;
  }
  // Only the two failures caught above get a chat text; others, such as a refused permission, pass
  // through unchanged. Any partial result is dropped.
  if (failure) throw ChatImageAttachmentCommandException(*failure);
  co_return result;
}

QCoro::Task<ChatImageAttachmentCommandResult> ChatImageAttachmentCommand::prepare(
    ChatImageAttachmentPickResult picked) const {
  return runPrepare(m_prepare, std::move(picked));
}

QCoro::Task<ChatImageAttachmentCommandResult> ChatImageAttachmentCommand::runPrepare(
    BatchPrepare prepare, ChatImageAttachmentPickResult picked) {
  ChatImageAttachmentCommandResult result;
  // With no images the preparation is skipped, but the message must survive: it may be the only
  // sign that every chosen image was unsupported.
  if (picked.images.isEmpty()) {
    result.message = picked.message;
    co_return result;
  }
  const QList<LocalAttachmentFile> files = picked.images;
  const ImageBatchPreprocessingResult prepared = co_await prepare(files);
  result.images = prepared.successes;
  // The message from picking wins. Otherwise the first preparation failure speaks for all of them,
  // while the successes are still returned.
  if (picked.message) {
    result.message = picked.message;
  } else if (!prepared.failures.isEmpty()) {
    result.message = prepared.failures.first().message;
  }
  co_return result;
}

ChatFileAttachmentCommand ChatFileAttachmentCommand::standard(OpenFileDialog openFileDialog) {
  return ChatFileAttachmentCommand([openFileDialog]() {
    AttachmentPickerService::Options options;
    options.openFileDialog = openFileDialog;
    return AttachmentPickerService(options).pickFile();
  });
}

QCoro::Task<std::optional<LocalAttachmentFile>> ChatFileAttachmentCommand::pick() const { return runPick(m_pick); }

QCoro::Task<std::optional<LocalAttachmentFile>> ChatFileAttachmentCommand::runPick(FilePick pick) {
  std::optional<LocalAttachmentFile> file;
  bool unavailable = false;
  try {
    file = co_await pick();
  } catch (const AttachmentPickerUnavailableException&) {
    unavailable = true;
  }
  // Cancelling is no error: it gives an empty result, and only an unavailable dialog throws.
  if (unavailable) throw ChatFileAttachmentCommandException(kChatPickerUnavailableText);
  co_return file;
}

}  // namespace tovan
