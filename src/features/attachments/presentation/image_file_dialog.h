#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <optional>

class QWidget;

namespace tovan {

// The open-file dialog's filter for images: jpg, jpeg, png, gif, webp, bmp, heic, heif, avif.
QString imageFileDialogFilter();

// Lets the user choose one image file with the open-file dialog (native where the platform has one); none when
// cancelled or when the parent goes away. Serves SystemGalleryImagePicker as its platform picker.
QCoro::Task<std::optional<QString>> pickImagePathWithDialog(QPointer<QWidget> parent);

}  // namespace tovan
