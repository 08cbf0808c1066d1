/*
 * Checks how a path answered by a platform picker becomes an image attachment, an empty result or
 * an exception. The platform is replaced by small coroutines that answer or throw, so no dialog
 * opens.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "features/attachments/data/system_gallery_image_picker.h"
#include "features/attachments/domain/attachment_permission.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

PlatformImagePathPicker answering(std::optional<QString> path) {
  // Captures of a coroutine lambda live in the lambda object, not in the coroutine frame, so the
  // picker holding it must outlive the task.
  return [path]() -> QCoro::Task<std::optional<QString>> { co_return path; };
}

PlatformImagePathPicker failing(QString code) {
  return [code]() -> QCoro::Task<std::optional<QString>> {
    // The co_return after the throw is never reached but makes this lambda a coroutine, so the
    // error comes out of the awaited task and not out of the call.
    throw PlatformPermissionError(code);
    co_return std::nullopt;
  };
}

}  // namespace

class TestSystemGalleryImagePicker : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void pickedFileBecomesAnImage() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("照片.HEIC"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(321, 'h'));
    // Closing flushes the 321 bytes before the picker reads the size.
    file.close();
    SystemGalleryImagePicker picker(answering(QStringLiteral("  ") + path + QStringLiteral(" ")));
    const auto picked = runTask(picker.pickImage());
    QVERIFY(picked);
    QCOMPARE(picked->path, path);
    QCOMPARE(picked->fileName, QStringLiteral("照片.HEIC"));
    QCOMPARE(picked->sizeBytes, 321);
    QCOMPARE(picked->kind, ChatAttachmentKind::image);
    // Just the common start is compared, which accepts both image/heic and image/heif.
    QVERIFY(picked->mimeType.startsWith(QStringLiteral("image/hei")));
  }

  void cancelAndBlankGiveNothing() {
    QVERIFY(!runTask(SystemGalleryImagePicker(answering(std::nullopt)).pickImage()));
    QVERIFY(!runTask(SystemGalleryImagePicker(answering(QStringLiteral("   "))).pickImage()));
  }

  // A denied-access code turns into the gallery permission exception; other codes pass through as
  // they came.
  void platformRefusals() {
    QVERIFY_THROWS_EXCEPTION(
        GalleryImagePickerPermissionException,
        runTask(SystemGalleryImagePicker(failing(QStringLiteral("PHOTO_ACCESS_DENIED"))).pickImage()));
    QVERIFY_THROWS_EXCEPTION(PlatformPermissionError,
                             runTask(SystemGalleryImagePicker(failing(QStringLiteral("io_error"))).pickImage()));
  }
};

QTEST_GUILESS_MAIN(TestSystemGalleryImagePicker)
#include "tst_system_gallery_image_picker.moc"
