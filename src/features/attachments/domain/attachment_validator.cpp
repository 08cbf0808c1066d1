/*
 * Accepts or refuses a file by its name, MIME type and size, without opening it. validate handles
 * avatars completely in its first branch; for other purposes resolveChatAttachmentKind picks image
 * or file from the extension, and that kind selects the remaining checks. The refused and accepted
 * helpers keep the result consistent, with a kind only on success and a message only on refusal.
 */
#include "features/attachments/domain/attachment_validator.h"

#include <QStringList>

#include "features/attachments/domain/attachment_file_names.h"

namespace tovan {
namespace {

const QStringList kChatImageExtensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                       QStringLiteral("gif")};
const QStringList kChatFileExtensions{QStringLiteral("pdf"), QStringLiteral("doc"),      QStringLiteral("docx"),
                                      QStringLiteral("md"),  QStringLiteral("markdown"), QStringLiteral("zip")};
const QStringList kImageMimeTypes{QStringLiteral("image/jpeg"), QStringLiteral("image/jpg"),
                                  QStringLiteral("image/png"), QStringLiteral("image/gif")};
// These extensions only choose the wording of a refusal; adding one here does not make it
// acceptable.
const QStringList kImageLookingExtensions{QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif"),
                                          QStringLiteral("bmp"),  QStringLiteral("tiff"), QStringLiteral("svg")};

AttachmentValidationResult refused(const QString& message) { return {false, std::nullopt, message}; }
AttachmentValidationResult accepted(ChatAttachmentKind kind) { return {true, kind, QString()}; }

bool isImageMimeType(const QString& mimeType) { return kImageMimeTypes.contains(mimeType.trimmed().toLower()); }

}  // namespace

std::optional<ChatAttachmentKind> AttachmentValidator::resolveChatAttachmentKind(const QString& fileName) {
  const QString extension = attachmentFileExtension(fileName);
  if (kChatImageExtensions.contains(extension)) return ChatAttachmentKind::image;
  if (kChatFileExtensions.contains(extension)) return ChatAttachmentKind::file;
  return std::nullopt;
}

AttachmentValidationResult AttachmentValidator::validate(const QString& fileName, const QString& mimeType,
                                                         qint64 sizeBytes, AttachmentPurpose purpose) {
  const QString unsupportedImage = QStringLiteral("暂不支持该图片格式");
  if (purpose == AttachmentPurpose::avatar) {
    // Both signs must agree: "me.png" with image/webp is refused, and so is "me.webp" with
    // image/png.
    if (!kChatImageExtensions.contains(attachmentFileExtension(fileName)) || !isImageMimeType(mimeType)) {
      return refused(unsupportedImage);
    }
    // The lower bound turns away empty files and negative sizes; a size equal to the limit passes.
    if (sizeBytes < 1 || sizeBytes > attachmentPurposeImageSizeLimit(AttachmentPurpose::avatar)) {
      return refused(QStringLiteral("头像图片过大或损坏，请重新选择"));
    }
    return accepted(ChatAttachmentKind::image);
  }

  const std::optional<ChatAttachmentKind> kind = resolveChatAttachmentKind(fileName);
  if (!kind) {
    // Either sign selects the image wording: "photo.heic" gets it whatever its MIME type, while
    // "data.bin" with application/octet-stream gets the file wording.
    const bool looksLikeImage = mimeType.trimmed().toLower().startsWith(QLatin1StringView("image/")) ||
                                kImageLookingExtensions.contains(attachmentFileExtension(fileName));
    return refused(looksLikeImage ? unsupportedImage : QStringLiteral("暂不支持该文件格式"));
  }
  if (*kind == ChatAttachmentKind::image) {
    // The extension has already made this an image, so here the MIME type has to confirm it.
    if (!isImageMimeType(mimeType)) return refused(unsupportedImage);
    if (sizeBytes < 1 || sizeBytes > attachmentPurposeImageSizeLimit(AttachmentPurpose::chatFile)) {
      return refused(QStringLiteral("图片过大，无法发送"));
    }
    return accepted(*kind);
  }
  // Documents are judged by extension and size alone; their MIME type is not consulted. 52,428,800
  // bytes pass and one byte more is refused.
  if (sizeBytes < 1 || sizeBytes > kChatFileSizeLimit) return refused(QStringLiteral("文件过大，无法发送"));
  return accepted(*kind);
}

}  // namespace tovan
