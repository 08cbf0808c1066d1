#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "features/attachments/data/attachment_picker_service.h"
#include "features/attachments/domain/gallery_image_picker.h"

class QWidget;

namespace tovan {

// The open-file dialog's filter for images: jpg, jpeg, png, gif, webp, bmp, heic, heif, avif.
QString imageFileDialogFilter();

// Lets the user choose one image file with the open-file dialog (native where the platform has one), modal to
// the parent's window; none when cancelled.
QCoro::Task<std::optional<QString>> pickImagePathWithDialog(QPointer<QWidget> parent);

// The single-image picker of the desktop: SystemGalleryImagePicker over the open-file dialog.
std::shared_ptr<GalleryImagePicker> createSystemGalleryImagePicker(QWidget* parent);

// The open-file dialog of the attachment pickers, modal to the parent's window: the request's extensions as the
// filter, one or several files. AttachmentPickerUnavailableException when the parent is gone.
OpenFileDialog createOpenFileDialog(QWidget* parent);

}  // namespace tovan
