#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/errors/error.h"
#include "features/attachments/data/attachment_picker_service.h"
#include "features/attachments/domain/gallery_image_picker.h"
#include "features/attachments/domain/image_batch_preprocessing_service.h"
#include "features/attachments/domain/image_ports.h"
#include "features/attachments/domain/local_attachment_file.h"

namespace tovan {

// How the chat picks images: the open-file dialog or a gallery screen.
enum class ChatImagePickerRoute { systemFiles, photoLibrary };

// The route of this platform: the desktop has no gallery screen, so always the open-file dialog.
ChatImagePickerRoute chatImagePickerRouteFor();

// The images picked (at most 9, in pick order) and a message for the user.
struct ChatImageAttachmentPickResult {
  QList<LocalAttachmentFile> images;
  std::optional<QString> message;
};

// The images prepared for upload and a message for the user.
struct ChatImageAttachmentCommandResult {
  QList<CompressedAttachmentFile> images;
  std::optional<QString> message;
};

// A pick that failed; the message is shown as a toast.
class ChatImageAttachmentCommandException : public Error {
 public:
  explicit ChatImageAttachmentCommandException(const QString& message)
      : Error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

class ChatFileAttachmentCommandException : public Error {
 public:
  explicit ChatFileAttachmentCommandException(const QString& message)
      : Error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }
  QString toString() const { return m_message; }

 private:
  QString m_message;
};

// Picks up to 9 chat images and prepares them for upload; uploads nothing. A new command is made for every pick.
class ChatImageAttachmentCommand {
 public:
  static constexpr int kMaxImages = 9;
  using SystemFilePick = std::function<QCoro::Task<AttachmentImagePickResult>()>;
  using GalleryPick = std::function<QCoro::Task<QList<LocalAttachmentFile>>(std::shared_ptr<MultiGalleryImagePicker>)>;
  using BatchPrepare = std::function<QCoro::Task<ImageBatchPreprocessingResult>(QList<LocalAttachmentFile>)>;

  ChatImageAttachmentCommand(SystemFilePick systemFilePick, GalleryPick galleryPick, BatchPrepare prepare);

  // The picking service over the open-file dialog and the batch preparation over the pre-processor.
  static ChatImageAttachmentCommand standard(std::shared_ptr<ImageUploadPreprocessor> preprocessor,
                                             OpenFileDialog openFileDialog);

  // ChatImageAttachmentCommandException for an unavailable picker or an unsupported image; other errors
  // (AttachmentPermissionException among them) reach the caller. The photoLibrary route needs a gallery picker.
  QCoro::Task<ChatImageAttachmentPickResult> pick(ChatImagePickerRoute route,
                                                  std::shared_ptr<MultiGalleryImagePicker> galleryPicker = {}) const;
  // Compresses the picked images; the pick's message wins over the first preparation failure's.
  QCoro::Task<ChatImageAttachmentCommandResult> prepare(ChatImageAttachmentPickResult picked) const;

 private:
  static QCoro::Task<ChatImageAttachmentPickResult> runPick(SystemFilePick systemFilePick, GalleryPick galleryPick,
                                                            ChatImagePickerRoute route,
                                                            std::shared_ptr<MultiGalleryImagePicker> galleryPicker);
  static QCoro::Task<ChatImageAttachmentCommandResult> runPrepare(BatchPrepare prepare,
                                                                  ChatImageAttachmentPickResult picked);

  SystemFilePick m_systemFilePick;
  GalleryPick m_galleryPick;
  BatchPrepare m_prepare;
};

// Picks one document (pdf, doc, docx, md, markdown, zip).
class ChatFileAttachmentCommand {
 public:
  using FilePick = std::function<QCoro::Task<std::optional<LocalAttachmentFile>>()>;

  explicit ChatFileAttachmentCommand(FilePick pick) : m_pick(std::move(pick)) {}
  static ChatFileAttachmentCommand standard(OpenFileDialog openFileDialog);

  // The chosen file, none when cancelled; ChatFileAttachmentCommandException when no dialog can be shown.
  QCoro::Task<std::optional<LocalAttachmentFile>> pick() const;

 private:
  static QCoro::Task<std::optional<LocalAttachmentFile>> runPick(FilePick pick);

  FilePick m_pick;
};

}  // namespace tovan
