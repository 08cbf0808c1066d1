/*
 * Turns the user's choice in a gallery or file dialog into local attachment entries. Each public
 * pick hands a copy of the options to a static coroutine, which asks the picker or dialog, drops
 * what is unusable and, for images, passes every remaining entry through a normaliser before
 * answering. Cancelling gives an empty answer, while a missing picker or dialog and a refused
 * permission are raised as exceptions. The constructor fills in the optional parts, so the
 * coroutines test only for the single gallery picker and the dialog.
 */
#include "features/attachments/data/attachment_picker_service.h"

#include <QDir>
#include <QMimeDatabase>

#include "features/attachments/data/built_in_image_processor.h"
#include "features/attachments/domain/attachment_file_names.h"
#include "features/attachments/domain/attachment_image_errors.h"

namespace tovan {
namespace {

// One function answers both questions of the coordinator. It captures nothing, so its coroutine
// cannot refer to a closure that is already gone.
std::shared_ptr<AttachmentPermissionCoordinator> grantingCoordinator() {
  auto granted = []() -> QCoro::Task<AttachmentPermissionStatus> { co_return AttachmentPermissionStatus::authorized; };
  return std::make_shared<AttachmentPermissionCoordinator>(granted, granted);
}

}  // namespace

// The temporary folder is passed as a function, so it is looked up when the service asks for it
// and not when the service is built.
std::shared_ptr<ImageFormatNormalizationService> createPlatformImageNormalizer() {
  return std::make_shared<ImageFormatNormalizationService>(std::make_shared<PlatformJpegImageEncoder>(),
                                                           std::make_shared<BuiltInImageFormatProbe>(),
                                                           [] { return QDir::tempPath(); });
}

AttachmentPickerService::AttachmentPickerService(Options options) : m_options(std::move(options)) {
  // The two gaps left open on purpose are galleryImagePicker and openFileDialog: the picks that
  // need them check at the start and throw.
  if (!m_options.multiGalleryImagePicker)
    m_options.multiGalleryImagePicker = std::make_shared<EmptyMultiGalleryImagePicker>();
  if (!m_options.permissionCoordinator) m_options.permissionCoordinator = grantingCoordinator();
  if (!m_options.normalizer) m_options.normalizer = createPlatformImageNormalizer;
}

const QStringList& AttachmentPickerService::imageExtensions() {
  static const QStringList kExtensions{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                       QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("bmp"),
                                       QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("avif")};
  return kExtensions;
}

const QStringList& AttachmentPickerService::fileExtensions() {
  static const QStringList kExtensions{QStringLiteral("pdf"), QStringLiteral("doc"),      QStringLiteral("docx"),
                                       QStringLiteral("md"),  QStringLiteral("markdown"), QStringLiteral("zip")};
  return kExtensions;
}

QString AttachmentPickerService::fallbackDocumentMimeType(const QString& fileName) {
  // The comparisons below are with lower-case names without a dot, so they rely on
  // attachmentFileExtension answering in that form. An extension that matches none of them falls
  // through to the generic binary type.
  const QString extension = attachmentFileExtension(fileName);
  if (extension == QLatin1String("pdf")) return QStringLiteral("application/pdf");
  if (extension == QLatin1String("doc")) return QStringLiteral("application/msword");
  if (extension == QLatin1String("docx")) {
    return QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  }
  if (extension == QLatin1String("md") || extension == QLatin1String("markdown"))
    return QStringLiteral("text/markdown");
  if (extension == QLatin1String("zip")) return QStringLiteral("application/zip");
  return QStringLiteral("application/octet-stream");
}

std::optional<LocalAttachmentFile> AttachmentPickerService::pickedFile(const OpenFileDialogFile& file,
                                                                       ChatAttachmentKind kind) {
  // Trimming serves only this test for a blank path; the entry keeps the path exactly as the
  // dialog gave it, since spaces can be part of a real file name.
  if (!file.path || file.path->trimmed().isEmpty()) return std::nullopt;
  QString name = file.name.trimmed();
  // Only the last path component is kept, whichever separator is used: "C:\docs\a.pdf" becomes
  // "C:/docs/a.pdf" and then "a.pdf". Without a separator lastIndexOf gives -1, so mid(0) keeps
  // the whole name.
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
  // A name that was blank or ended in a separator is empty by now and gets a placeholder.
  if (name.isEmpty()) name = QStringLiteral("未命名文件");
  // MatchExtension looks at the name in the path and does not read the content, so a wrongly named
  // file gets the type of its extension here. Qt's default type means "unknown" and is discarded,
  // which lets the fallback by kind decide.
  const QMimeType platformType = QMimeDatabase().mimeTypeForFile(*file.path, QMimeDatabase::MatchExtension);
  QString mimeType;
  if (platformType.isValid() && !platformType.isDefault()) mimeType = platformType.name();
  if (mimeType.isEmpty()) {
    mimeType =
        kind == ChatAttachmentKind::image ? attachmentImageMimeTypeFromFileName(name) : fallbackDocumentMimeType(name);
  }
  LocalAttachmentFile picked;
  picked.path = *file.path;
  picked.fileName = name;
  picked.mimeType = mimeType;
  picked.sizeBytes = file.sizeBytes;
  picked.kind = kind;
  return picked;
}

// The static coroutine owns its copy of the options, so a pick can go on after this service is
// destroyed; callers may therefore start one on a temporary.
QCoro::Task<std::optional<LocalAttachmentFile>> AttachmentPickerService::pickImage() const {
  return runPickImage(m_options);
}

QCoro::Task<QList<LocalAttachmentFile>> AttachmentPickerService::pickImages() const { return runPickImages(m_options); }

QCoro::Task<AttachmentImagePickResult> AttachmentPickerService::pickImageFilesWithFailures() const {
  return runPickImageFiles(m_options);
}

QCoro::Task<std::optional<LocalAttachmentFile>> AttachmentPickerService::pickFile() const {
  return runPickFile(m_options);
}

QCoro::Task<std::optional<LocalAttachmentFile>> AttachmentPickerService::runPickImage(Options options) {
  if (!options.galleryImagePicker) throw AttachmentPickerUnavailableException();
  std::optional<LocalAttachmentFile> picked;
  bool refused = false;
  // current_exception gives the picker's exception only while the handler runs. It is kept here so
  // that the permission exception thrown afterwards can carry it as its cause.
  std::exception_ptr cause;
  try {
    picked = co_await options.galleryImagePicker->pickImage();
  } catch (const GalleryImagePickerPermissionException&) {
    refused = true;
    cause = std::current_exception();
  }
  if (refused) {
    throw AttachmentPermissionException(options.singleImageScenario, AttachmentPermissionStatus::denied, cause);
  }
  if (!picked) co_return std::nullopt;
  // The factory runs only once there is something to normalise, so a cancelled pick builds no
  // normaliser.
  const std::shared_ptr<ImageFormatNormalizationService> normalizer = options.normalizer();
  const LocalAttachmentFile file = *picked;
  const LocalAttachmentFile normalized = co_await normalizer->normalize(file);
  co_return normalized;
}

QCoro::Task<QList<LocalAttachmentFile>> AttachmentPickerService::runPickImages(Options options) {
  // Access is settled before the picker opens: if this throws, the gallery is never shown.
  co_await options.permissionCoordinator->ensurePhotoAccess();
  QList<LocalAttachmentFile> picked;
  bool refused = false;
  std::exception_ptr cause;
  try {
    picked = co_await options.multiGalleryImagePicker->pickImages();
  } catch (const GalleryImagePickerPermissionException&) {
    refused = true;
    cause = std::current_exception();
  }
  if (refused) {
    throw AttachmentPermissionException(options.multiImageScenario, AttachmentPermissionStatus::denied, cause);
  }
  QList<LocalAttachmentFile> normalized;
  if (picked.isEmpty()) co_return normalized;
  const std::shared_ptr<ImageFormatNormalizationService> normalizer = options.normalizer();
  // Images are normalised one after another, which keeps the order of the choice. An exception
  // from any of them ends the whole pick and loses those already done, unlike the dialog pick,
  // which records unsupported images one by one.
  for (const LocalAttachmentFile& file : picked) {
    const LocalAttachmentFile input = file;
    const LocalAttachmentFile done = co_await normalizer->normalize(input);
    normalized.append(done);
  }
  co_return normalized;
}

QCoro::Task<AttachmentImagePickResult> AttachmentPickerService::runPickImageFiles(Options options) {
  if (!options.openFileDialog) throw AttachmentPickerUnavailableException();
  const OpenFileDialogRequest request{imageExtensions(), true};
  const std::optional<QList<OpenFileDialogFile>> chosen = co_await options.openFileDialog(request);
  AttachmentImagePickResult result;
  if (!chosen) co_return result;
  QList<LocalAttachmentFile> usable;
  // Entries without a usable path are dropped before counting, so they neither use up the limit
  // nor appear among the failures.
  for (const OpenFileDialogFile& file : *chosen) {
    if (std::optional<LocalAttachmentFile> entry = pickedFile(file, ChatAttachmentKind::image)) usable.append(*entry);
  }
  // The flag must be set before the list is cut. With 12 usable files it becomes true and the
  // first 9 stay; with exactly 9 it remains false.
  result.truncated = usable.size() > kMaxImages;
  if (result.truncated) usable = usable.mid(0, kMaxImages);
  if (usable.isEmpty()) co_return result;
  const std::shared_ptr<ImageFormatNormalizationService> normalizer = options.normalizer();
  for (const LocalAttachmentFile& file : usable) {
    const LocalAttachmentFile input = file;
    // One unsupported image does not stop the others: of 9 images with 2 unsupported ones, 7 end
    // up in files and 2 in failures. Files cut off above are not brought back to fill the gap.
    // Other exceptions still end the pick.
    bool unsupported = false;
    try {
      const LocalAttachmentFile normalized = co_await normalizer->normalize(input);
      result.files.append(normalized);
    } catch (const UnsupportedAttachmentImageFormatException&) {
      unsupported = true;
    }
    if (unsupported) result.failures.append({QStringLiteral("暂不支持该图片格式")});
  }
  co_return result;
}

QCoro::Task<std::optional<LocalAttachmentFile>> AttachmentPickerService::runPickFile(Options options) {
  if (!options.openFileDialog) throw AttachmentPickerUnavailableException();
  const OpenFileDialogRequest request{fileExtensions(), false};
  const std::optional<QList<OpenFileDialogFile>> chosen = co_await options.openFileDialog(request);
  if (!chosen) co_return std::nullopt;
  // The first entry with a usable path wins and later ones are ignored; if none has a path, the
  // answer is the same as for a cancelled dialog.
  for (const OpenFileDialogFile& file : *chosen) {
    if (std::optional<LocalAttachmentFile> entry = pickedFile(file, ChatAttachmentKind::file)) co_return entry;
  }
  co_return std::nullopt;
}

}  // namespace tovan
