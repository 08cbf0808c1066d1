/*
 * Runs Qt file dialogs as coroutines and wraps them in the callables that the attachment pickers
 * consume. Both factories keep the parent in a QPointer, because a picker can outlive the widget
 * it was created for. Each request opens a new dialog without blocking, suspends until it
 * finishes, copies the selection and then schedules the dialog for deletion.
 */
#include "features/attachments/presentation/image_file_dialog.h"

#include <qcoro/qcorosignal.h>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "features/attachments/data/system_gallery_image_picker.h"

namespace tovan {

QString imageFileDialogFilter() {
  static const QStringList kExtensions{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                       QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("bmp"),
                                       QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("avif")};
  QStringList patterns;
  for (const QString& extension : kExtensions) patterns << QStringLiteral("*.") + extension;
  // Qt reads the space-separated patterns in the parentheses as one filter: "图片 (*.jpg *.jpeg …
  // *.avif)".
  return QStringLiteral("图片 (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QCoro::Task<std::optional<QString>> pickImagePathWithDialog(QPointer<QWidget> parent) {
  QPointer<QFileDialog> dialog =
      new QFileDialog(parent, QStringLiteral("选择图片"), QString(), imageFileDialogFilter());
  dialog->setObjectName(QStringLiteral("imageFileDialog"));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->open();
  const int result = co_await qCoro(dialog.get(), &QDialog::finished);
  // The parent may delete the dialog during the wait; the QPointer is then null and the request
  // counts as cancelled.
  if (!dialog) co_return std::nullopt;
  const QStringList chosen = dialog->selectedFiles();
  dialog->deleteLater();
  if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
  co_return chosen.first();
}

namespace {

QCoro::Task<std::optional<QList<OpenFileDialogFile>>> runOpenFileDialog(QPointer<QWidget> parent,
                                                                        OpenFileDialogRequest request) {
  // Unlike pickImagePathWithDialog, which opens without a parent, this refuses a destroyed one.
  // The exception is stored in the task and reaches the caller when it awaits.
  if (!parent) throw AttachmentPickerUnavailableException();
  QStringList patterns;
  for (const QString& extension : request.extensions) patterns << QStringLiteral("*.") + extension;
  // Only a request with exactly the service's image extensions gets the image wording; a subset
  // such as jpg alone is labelled as files.
  const bool images = request.extensions == AttachmentPickerService::imageExtensions();
  const QString filter = (images ? QStringLiteral("图片 (") : QStringLiteral("文件 (")) +
                         patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  QPointer<QFileDialog> dialog =
      new QFileDialog(parent, images ? QStringLiteral("选择图片") : QStringLiteral("选择文件"), QString(), filter);
  dialog->setObjectName(QStringLiteral("attachmentFileDialog"));
  dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->open();
  const int result = co_await qCoro(dialog.get(), &QDialog::finished);
  if (!dialog) co_return std::nullopt;
  const QStringList chosen = dialog->selectedFiles();
  dialog->deleteLater();
  // Cancelling yields no value, whereas an accepted dialog always yields a list, even if it is
  // empty.
  if (result != QDialog::Accepted) co_return std::nullopt;
  QList<OpenFileDialogFile> files;
  for (const QString& path : chosen) {
    const QFileInfo info(path);
    files.append({path, info.fileName(), info.size()});
  }
  co_return files;
}

}  // namespace

OpenFileDialog createOpenFileDialog(QWidget* parent) {
  QPointer<QWidget> guard(parent);
  // The guard is passed by value, so the running coroutine holds its own copy and does not depend
  // on this lambda staying alive.
  return [guard](OpenFileDialogRequest request) { return runOpenFileDialog(guard, std::move(request)); };
}

std::shared_ptr<GalleryImagePicker> createSystemGalleryImagePicker(QWidget* parent) {
  QPointer<QWidget> guard(parent);
  return std::make_shared<SystemGalleryImagePicker>([guard] { return pickImagePathWithDialog(guard); });
}

}  // namespace tovan
