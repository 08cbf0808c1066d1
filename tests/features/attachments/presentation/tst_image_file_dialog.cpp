/*
 * Opens the real image dialog through a coroutine and answers it, once by choosing a file and once
 * by cancelling. The coroutine is suspended while the dialog is open, so the test polls the
 * application's top-level widgets until the dialog appears, acts on it, and polls again until the
 * result is written.
 */
#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

#include "features/attachments/presentation/image_file_dialog.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

QFileDialog* openDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (dialog && dialog->isVisible() && dialog->objectName() == QStringLiteral("imageFileDialog")) return dialog;
  }
  return nullptr;
}

}  // namespace

class TestImageFileDialog : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void choosesOneImageWithTheImageFilter() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QWidget window;
    window.show();
    // The outer optional says that the coroutine has finished, the inner one whether a path was
    // chosen. It must outlive the tasks, which write through its address.
    std::optional<std::optional<QString>> chosen;
    auto run = [](QPointer<QWidget> parent, std::optional<std::optional<QString>>* out) -> QCoro::Task<void> {
      *out = co_await pickImagePathWithDialog(parent);
    };
    auto task = run(&window, &chosen);
    QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
    QFileDialog* dialog = openDialog();
    QCOMPARE(dialog->nameFilters(),
             QStringList{QStringLiteral("图片 (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic *.heif *.avif)")});
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->selectFile(path);
    // accept() is protected in QFileDialog but public and virtual in QDialog, so the cast still
    // reaches the override.
    static_cast<QDialog*>(dialog)->accept();
    QVERIFY(waitUntil([&] { return chosen.has_value(); }));
    QCOMPARE(QFileInfo(chosen->value()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());

    // Left filled, the first result would end the second wait at once.
    chosen.reset();
    auto cancelled = run(&window, &chosen);
    QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
    static_cast<QDialog*>(openDialog())->reject();
    QVERIFY(waitUntil([&] { return chosen.has_value(); }));
    QVERIFY(!chosen->has_value());
  }
};

QTEST_MAIN(TestImageFileDialog)
#include "tst_image_file_dialog.moc"
