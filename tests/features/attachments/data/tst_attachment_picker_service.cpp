/*
 * Checks how picked files turn into attachments and messages, with a scripted function in place of
 * the desktop's file dialog and a scripted probe in place of format detection. The picker service
 * asks the dialog, cuts the choice to nine pictures, normalizes them and reports files, failures
 * and whether it cut. The chat commands sit on top: they reduce that report to the pictures kept
 * and at most one message, and hand pictures to an optional batch preparation. No picture has to
 * exist on disk, since the probe judges by path alone.
 */
#include <QtTest>

#include "features/attachments/data/attachment_picker_service.h"
#include "features/attachments/data/chat_attachment_commands.h"
#include "features/attachments/domain/attachment_image_errors.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Hands back the dialog's files (none: cancelled) and remembers what it was asked.
struct ScriptedDialog {
  // No value means the user cancelled. An empty list is a different answer: the dialog was
  // accepted with nothing chosen.
  std::optional<QList<OpenFileDialogFile>> files;
  // Held by shared pointer so that copies of this struct, and the functions made from them, write
  // to one list. A test can then read the requests from its own copy.
  std::shared_ptr<QList<OpenFileDialogRequest>> requests = std::make_shared<QList<OpenFileDialogRequest>>();

  // The answer is copied here, so changing files afterwards does not affect a function already
  // handed out.
  OpenFileDialog dialog() const {
    const auto answer = files;
    const auto seen = requests;
    // Captures live in the lambda object, not in the coroutine's frame. This body never suspends,
    // so it has finished with them before the call returns; a co_await added before their last use
    // would require the lambda object to stay alive.
    return [answer, seen](OpenFileDialogRequest request) -> QCoro::Task<std::optional<QList<OpenFileDialogFile>>> {
      seen->append(request);
      co_return answer;
    };
  }
};

// Without a path the file gets one under /pictures/. A path that is given is used as it stands,
// even a blank one, which is how a file without a usable location is made.
OpenFileDialogFile dialogFile(const QString& name, std::optional<QString> path = {}) {
  return {path ? path : std::optional<QString>(QStringLiteral("/pictures/") + name), name, 100};
}

QList<OpenFileDialogFile> images(int count) {
  QList<OpenFileDialogFile> files;
  for (int i = 0; i < count; ++i) files << dialogFile(QStringLiteral("p%1.png").arg(i));
  return files;
}

// Files named "bad…" are refused as unsupported; the others come back as JPEG.
std::shared_ptr<ImageFormatNormalizationService> normalizerRefusingBad();

class ScriptedProbe final : public ImageFormatProbe {
 public:
  QCoro::Task<std::optional<DetectedImageFormat>> detect(QString path) override {
    // Looks at the whole path, so "bad" in a folder name would be refused too. No value means that
    // the format was not recognised.
    if (path.contains(QStringLiteral("bad"))) co_return std::nullopt;
    co_return DetectedImageFormat::png;
  }
};

class NoEncoder final : public JpegImageEncoder {
 public:
  // Never yields any bytes. The accepted pictures in these tests are detected as PNG and get
  // through without it.
  QCoro::Task<std::optional<QByteArray>> encodeJpeg(QString) override { co_return std::nullopt; }
};

std::shared_ptr<ImageFormatNormalizationService> normalizerRefusingBad() {
  return std::make_shared<ImageFormatNormalizationService>(
      std::make_shared<NoEncoder>(), std::make_shared<ScriptedProbe>(), [] { return QDir::tempPath(); });
}

AttachmentPickerService serviceOver(const ScriptedDialog& dialog) {
  AttachmentPickerService::Options options;
  options.openFileDialog = dialog.dialog();
  options.normalizer = normalizerRefusingBad;
  return AttachmentPickerService(options);
}

// The dialog is captured by value, yet its requests still reach the caller's list through the
// shared pointer. Without a prepare function the command is used only for picking.
ChatImageAttachmentCommand commandOver(const ScriptedDialog& dialog,
                                       ChatImageAttachmentCommand::BatchPrepare prepare = {}) {
  auto systemPick = [dialog]() { return serviceOver(dialog).pickImageFilesWithFailures(); };
  auto galleryPick = [](std::shared_ptr<MultiGalleryImagePicker> picker) { return picker->pickImages(); };
  return ChatImageAttachmentCommand(systemPick, galleryPick, std::move(prepare));
}

// Returns as many pictures as it was told to, ignoring any limit, so the cut to nine has to happen
// in the command.
class CountedGallery final : public MultiGalleryImagePicker {
 public:
  explicit CountedGallery(int count) : m_count(count) {}
  QCoro::Task<QList<LocalAttachmentFile>> pickImages() override {
    QList<LocalAttachmentFile> files;
    for (int i = 0; i < m_count; ++i) files << LocalAttachmentFile{QStringLiteral("/g/%1.jpg").arg(i)};
    co_return files;
  }

 private:
  int m_count;
};

}  // namespace

class TestAttachmentPickerService : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Twelve is over the limit, nine is exactly on it and must not count as cut, and zero is an
  // accepted dialog with nothing chosen.
  void imageDialogKeepsTheFirstNine_data() {
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("truncated");
    QTest::newRow("twelve") << 12 << 9 << true;
    QTest::newRow("nine") << 9 << 9 << false;
    QTest::newRow("none") << 0 << 0 << false;
  }
  void imageDialogKeepsTheFirstNine() {
    QFETCH(int, chosen);
    QFETCH(int, kept);
    QFETCH(bool, truncated);
    ScriptedDialog dialog{images(chosen)};
    const AttachmentImagePickResult result = runTask(serviceOver(dialog).pickImageFilesWithFailures());
    QCOMPARE(result.files.size(), kept);
    QCOMPARE(result.truncated, truncated);
    QVERIFY(result.failures.isEmpty());
    // With nine kept, the last name must be p8.png. This shows that the first nine stay in order,
    // which the size alone would not.
    if (kept > 0) QCOMPARE(result.files.last().fileName, QStringLiteral("p%1.png").arg(kept - 1));
    QCOMPARE(dialog.requests->size(), 1);
    QVERIFY(dialog.requests->first().multiple);
    QCOMPARE(dialog.requests->first().extensions, AttachmentPickerService::imageExtensions());
  }

  void unsupportedImageBecomesAFailureAndMissingPathsDoNotCount() {
    // Of the four files, two are kept, one becomes a failure, and the one with a blank path
    // vanishes without a message.
    QList<OpenFileDialogFile> files{dialogFile(QStringLiteral("a.png")),
                                    dialogFile(QStringLiteral("gone.png"), QStringLiteral("  ")),
                                    dialogFile(QStringLiteral("bad.heic")), dialogFile(QStringLiteral("c.png"))};
    ScriptedDialog dialog{files};
    const AttachmentImagePickResult result = runTask(serviceOver(dialog).pickImageFilesWithFailures());
    QCOMPARE(result.files.size(), 2);
    QCOMPARE(result.files[0].fileName, QStringLiteral("a.png"));
    QCOMPARE(result.files[1].fileName, QStringLiteral("c.png"));
    QCOMPARE(result.failures.size(), 1);
    QCOMPARE(result.failures.first().message, QStringLiteral("暂不支持该图片格式"));
    QVERIFY(!result.truncated);
  }

  void pickedDocument() {
    // The name is a padded Windows path. Trimming it and cutting at the last backslash leaves
    // 报告.PDF with its case unchanged, while the real path is passed on untouched.
    ScriptedDialog dialog{
        QList<OpenFileDialogFile>{{QStringLiteral("/docs/x.bin"), QStringLiteral(" C:\\Users\\me\\报告.PDF "), 2048}}};
    const std::optional<LocalAttachmentFile> file = runTask(serviceOver(dialog).pickFile());
    QVERIFY(file);
    QCOMPARE(file->fileName, QStringLiteral("报告.PDF"));
    QCOMPARE(file->path, QStringLiteral("/docs/x.bin"));
    QCOMPARE(file->sizeBytes, 2048);
    QCOMPARE(file->kind, ChatAttachmentKind::file);
    QVERIFY(!dialog.requests->first().multiple);
    QCOMPARE(dialog.requests->first().extensions, AttachmentPickerService::fileExtensions());
    QCOMPARE(AttachmentPickerService::fallbackDocumentMimeType(QStringLiteral("a.markdown")),
             QStringLiteral("text/markdown"));
    QCOMPARE(AttachmentPickerService::fallbackDocumentMimeType(QStringLiteral("a.rar")),
             QStringLiteral("application/octet-stream"));
    // Nothing follows the last slash in "dir/", so the placeholder name is used instead of an
    // empty one.
    const auto unnamed = AttachmentPickerService::pickedFile({QStringLiteral("/d/f"), QStringLiteral("dir/"), 1},
                                                             ChatAttachmentKind::file);
    QCOMPARE(unnamed->fileName, QStringLiteral("未命名文件"));
  }

  void cancellingGivesNothing() {
    ScriptedDialog cancelled{std::nullopt};
    QVERIFY(!runTask(serviceOver(cancelled).pickFile()));
    // A cancelled image pick gives an empty result, not a missing one as pickFile does, so callers
    // need no separate case for it.
    const AttachmentImagePickResult result = runTask(serviceOver(cancelled).pickImageFilesWithFailures());
    QVERIFY(result.files.isEmpty() && result.failures.isEmpty() && !result.truncated);
  }

  // ---- The chat's pick commands ----

  void imagePickMessages_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("message");
    QStringList twelve;
    for (int i = 0; i < 12; ++i) twelve << QStringLiteral("p%1.png").arg(i);
    QStringList twelveOneBad = twelve;
    // Index 3 lies within the first nine. The cut comes first and the refusal second, so 8 remain:
    // p9 to p11 do not move up to fill the gap. Both conditions hold in this row, and only the
    // failure is reported.
    twelveOneBad[3] = QStringLiteral("bad.webp");
    QTest::newRow("too many") << twelve << 9 << QStringLiteral("一次最多选择 9 张图片");
    QTest::newRow("failure wins over the cut") << twelveOneBad << 8 << QStringLiteral("暂不支持该图片格式");
    QTest::newRow("plain") << QStringList{QStringLiteral("a.png")} << 1 << QString();
  }
  void imagePickMessages() {
    QFETCH(QStringList, names);
    QFETCH(int, kept);
    QFETCH(QString, message);
    QList<OpenFileDialogFile> files;
    for (const QString& name : names) files << dialogFile(name);
    const ChatImageAttachmentPickResult result =
        runTask(commandOver(ScriptedDialog{files}).pick(ChatImagePickerRoute::systemFiles));
    QCOMPARE(result.images.size(), kept);
    // value_or makes a missing message equal to an empty one, so the plain row accepts either.
    QCOMPARE(result.message.value_or(QString()), message);
  }

  void galleryRouteLimitsToNine() {
    // The dialog has no answer because the photo library route does not use it.
    const ChatImageAttachmentCommand command = commandOver(ScriptedDialog{});
    const auto ten = runTask(command.pick(ChatImagePickerRoute::photoLibrary, std::make_shared<CountedGallery>(10)));
    QCOMPARE(ten.images.size(), 9);
    QCOMPARE(ten.message.value_or(QString()), QStringLiteral("一次最多选择 9 张图片"));
    // Exactly nine is within the limit, so there is no message.
    const auto nine = runTask(command.pick(ChatImagePickerRoute::photoLibrary, std::make_shared<CountedGallery>(9)));
    QCOMPARE(nine.images.size(), 9);
    QVERIFY(!nine.message);
    QCOMPARE(chatImagePickerRouteFor(), ChatImagePickerRoute::systemFiles);
  }

  void unavailableDialogBecomesTheCommandMessage() {
    AttachmentPickerService::Options options;  // no dialog: nothing can be shown
    auto systemPick = [options]() { return AttachmentPickerService(options).pickImageFilesWithFailures(); };
    // The gallery and prepare functions are left empty, since only the system route is taken.
    // Inside this test the variable hides the images() helper.
    ChatImageAttachmentCommand images(systemPick, {}, {});
    try {
      runTask(images.pick(ChatImagePickerRoute::systemFiles));
      // Reached only if no exception came. An exception of another type is not caught here and
      // also fails the test.
      QFAIL("expected the command's exception");
    } catch (const ChatImageAttachmentCommandException& e) {
      QCOMPARE(e.message(), QStringLiteral("文件选择器暂不可用，请检查桌面环境后重试"));
    }
    ChatFileAttachmentCommand file([options]() { return AttachmentPickerService(options).pickFile(); });
    QVERIFY_THROWS_EXCEPTION(ChatFileAttachmentCommandException, runTask(file.pick()));
  }

  void prepareKeepsWhatCouldBePrepared() {
    // Counts calls, not pictures, and is shared because the lambda is copied into the command.
    auto preparations = std::make_shared<int>(0);
    ChatImageAttachmentCommand::BatchPrepare prepare =
        [preparations](QList<LocalAttachmentFile> files) -> QCoro::Task<ImageBatchPreprocessingResult> {
      ++*preparations;
      ImageBatchPreprocessingResult result;
      for (int i = 0; i < files.size(); ++i) {
        // The middle file fails, so the test can see that the ones after it are still kept and
        // stay in order.
        if (i == 1) {
          result.failures << ImageBatchPreprocessingFailure{QStringLiteral("图片过大，无法发送")};
        } else {
          result.successes << CompressedAttachmentFile(files[i]);
        }
      }
      co_return result;
    };
    const ChatImageAttachmentCommand command = commandOver(ScriptedDialog{}, prepare);
    const QList<LocalAttachmentFile> three{LocalAttachmentFile{QStringLiteral("/a")},
                                           LocalAttachmentFile{QStringLiteral("/b")},
                                           LocalAttachmentFile{QStringLiteral("/c")}};
    const auto prepared = runTask(command.prepare({three, std::nullopt}));
    QCOMPARE(prepared.images.size(), 2);
    // /b dropped out, so /c moves up to index 1.
    QCOMPARE(prepared.images[1].path, QStringLiteral("/c"));
    QCOMPARE(prepared.message.value_or(QString()), QStringLiteral("图片过大，无法发送"));
    // The same failure occurs again, but a message from the pick comes first and is not
    // overwritten.
    const auto pickMessageWins = runTask(command.prepare({three, QStringLiteral("一次最多选择 9 张图片")}));
    QCOMPARE(pickMessageWins.message.value_or(QString()), QStringLiteral("一次最多选择 9 张图片"));
    const auto empty = runTask(command.prepare({{}, QStringLiteral("暂不支持该图片格式")}));
    QVERIFY(empty.images.isEmpty());
    QCOMPARE(empty.message.value_or(QString()), QStringLiteral("暂不支持该图片格式"));
    // Three calls to prepare but only two preparations: an empty pick returns its message without
    // running the batch.
    QCOMPARE(*preparations, 2);
  }
};

QTEST_GUILESS_MAIN(TestAttachmentPickerService)
#include "tst_attachment_picker_service.moc"
