/*
 * Checks what happens to an image before upload: which quality and side-limit attempts the policy
 * lists, how the service walks through them, and what it hands on or refuses in the end. A
 * scripted compressor takes the place of a real codec, so a test first fills its queue of result
 * sizes, then runs the service to completion with runTask, then compares the recorded attempts and
 * the returned file. The input images exist only as descriptions; no such file is written, since
 * the compressor looks at nothing but the path text and the MIME type. The batch test puts a
 * second service on the same compressor and folder, so its one queue must cover the images of the
 * batch in order.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "features/attachments/domain/attachment_image_errors.h"
#include "features/attachments/domain/image_batch_preprocessing_service.h"
#include "features/attachments/domain/image_compression_policy.h"
#include "features/attachments/domain/image_compression_service.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Typed qint64 so that a sum such as 10 * kMiB + 1 stays qint64: a data row must stream exactly
// the type its column declares.
constexpr qint64 kMiB = 1'048'576;

// Answers each attempt with a result of the next scripted size (none for a negative size) and records the
// attempts; files named "corrupt*" never decode.
class ScriptedCompressor final : public ImageCompressor {
 public:
  // Used up from the front, one entry per attempt. An empty queue counts as a negative size, so
  // attempts beyond the script yield no result.
  QList<qint64> sizes;
  QList<ImageCompressionAttempt> attempts;
  QStringList sourceTypes;

  QCoro::Task<std::optional<ImageCompressionResult>> compressWithFile(QString path, int maxWidth, int maxHeight,
                                                                      int quality, QString sourceMimeType) override {
    // Only the smaller of the two side limits is recorded, which lets a test write an attempt as a
    // pair such as {95, 4096}.
    attempts.append({quality, std::min(maxWidth, maxHeight)});
    sourceTypes.append(sourceMimeType);
    // The entry is taken before the path is checked, so a corrupt file uses up a scripted size as
    // well.
    const qint64 size = sizes.isEmpty() ? -1 : sizes.takeFirst();
    if (size < 0 || path.contains(QLatin1StringView("corrupt"))) co_return std::nullopt;
    const bool png = sourceMimeType == QLatin1StringView("image/png");
    // The bytes are really allocated, so the length the service measures and the file it writes
    // have the scripted size. Anything but an exact image/png source comes back as JPEG.
    co_return ImageCompressionResult{QByteArray(size, 'x'),
                                     png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"),
                                     png ? QStringLiteral("png") : QStringLiteral("jpg")};
  }
};

// Members are built in this order and destroyed in reverse: the service needs the compressor at
// construction and the folder whenever it asks for a path. Its lambda holds this, so a Fixture
// must stay where it was built.
struct Fixture {
  std::shared_ptr<ScriptedCompressor> compressor = std::make_shared<ScriptedCompressor>();
  QTemporaryDir dir;
  ImageCompressionService service{compressor, [this] { return dir.path(); }};

  // Describes an image without creating it. The "in_" prefix makes the path's last part differ
  // from the display name: a.jpg gets a path ending in in_a.jpg.
  LocalAttachmentFile image(const QString& name, qint64 size, const QString& mime = QStringLiteral("image/jpeg")) {
    return {dir.filePath(QStringLiteral("in_") + name), name, mime, size, ChatAttachmentKind::image};
  }
};

using Attempts = QList<ImageCompressionAttempt>;

}  // namespace

class TestImageCompressionService : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The rows sit on the edges of the size steps. An edge belongs to the lower step: exactly 1 MiB
  // gives 95/4096, one byte more gives 92/3072. Past the last edge, 10 MiB for chat and 5 MiB for
  // an avatar, the single attempt turns into five of falling quality and side.
  void ladders_data() {
    QTest::addColumn<AttachmentPurpose>("purpose");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Attempts>("attempts");
    const auto chat = AttachmentPurpose::chatFile;
    const auto avatar = AttachmentPurpose::avatar;
    QTest::newRow("chat 1 MiB") << chat << kMiB << Attempts{{95, 4096}};
    QTest::newRow("chat just over 1 MiB") << chat << kMiB + 1 << Attempts{{92, 3072}};
    QTest::newRow("chat 6 MiB") << chat << 6 * kMiB << Attempts{{88, 2560}};
    QTest::newRow("chat 10 MiB") << chat << 10 * kMiB << Attempts{{84, 2048}};
    QTest::newRow("chat over 10 MiB") << chat << 10 * kMiB + 1
                                      << Attempts{{82, 2048}, {76, 1600}, {70, 1280}, {64, 1080}, {58, 960}};
    QTest::newRow("avatar 3 MiB") << avatar << 3 * kMiB << Attempts{{90, 1400}};
    QTest::newRow("avatar 5 MiB") << avatar << 5 * kMiB << Attempts{{86, 1200}};
    QTest::newRow("avatar over 5 MiB") << avatar << 5 * kMiB + 1
                                       << Attempts{{82, 1200}, {76, 960}, {70, 800}, {64, 720}, {58, 640}};
  }
  void ladders() {
    QFETCH(AttachmentPurpose, purpose);
    QFETCH(qint64, size);
    QFETCH(Attempts, attempts);
    // The leading space and the capitals are deliberate: the policy has to normalise the MIME type
    // before it decides, or this PNG would not get its ladder.
    const auto policy =
        ImageCompressionPolicy::forUpload(ChatAttachmentKind::image, QStringLiteral(" Image/PNG"), purpose, size);
    QCOMPARE(policy.attempts, attempts);
    // The level follows from the length of the ladder, so the rows need no column for it: five
    // attempts mean high, one means low.
    QCOMPARE(policy.level, attempts.size() > 1 ? ImageCompressionLevel::high : ImageCompressionLevel::low);
    QCOMPARE(policy.maxBytes, attachmentPurposeImageSizeLimit(purpose));
    const auto gif =
        ImageCompressionPolicy::forUpload(ChatAttachmentKind::image, QStringLiteral("image/gif"), purpose, size);
    // A GIF gets no attempts whatever the row's size and purpose, so the service can only pass it
    // on or refuse it.
    QVERIFY(!gif.enabled && gif.attempts.isEmpty() && gif.level == ImageCompressionLevel::none);
  }

  // A small chat JPEG gets one attempt; a result that is not smaller leaves the input as it is.
  void smallImageKeptWhenNotSmaller() {
    Fixture f;
    // Exactly the input's size, which tests the boundary: equal does not count as smaller.
    f.compressor->sizes = {800'000};
    const LocalAttachmentFile input = f.image(QStringLiteral("a.jpg"), 800'000);
    const CompressedAttachmentFile out = runTask(f.service.prepareForUpload(input, AttachmentPurpose::chatFile));
    QCOMPARE(static_cast<const LocalAttachmentFile&>(out).path, input.path);
    QVERIFY(out.preparedForUpload);
    QCOMPARE(f.compressor->attempts, (Attempts{{95, 4096}}));
  }

  // 12 MiB: 82/2048 gives 11 MiB (too large, the new best), 76/1600 gives 9 MiB and is taken, written to the
  // temporary folder under a new name with the result's extension.
  void largeImageTakesFirstResultWithinLimit() {
    Fixture f;
    // The third entry must stay unused. A service that went on looking for a smaller result would
    // take it, and the attempts compared below would then number three.
    f.compressor->sizes = {11 * kMiB, 9 * kMiB, 1};
    const CompressedAttachmentFile out = runTask(
        f.service.prepareForUpload(f.image(QStringLiteral("big.photo.JPEG"), 12 * kMiB), AttachmentPurpose::chatFile));
    QCOMPARE(f.compressor->attempts, (Attempts{{82, 2048}, {76, 1600}}));
    // Only the last suffix is replaced, and in lower case: big.photo.JPEG becomes big.photo.jpg.
    QCOMPARE(out.fileName, QStringLiteral("big.photo.jpg"));
    QCOMPARE(out.mimeType, QStringLiteral("image/jpeg"));
    QCOMPARE(out.sizeBytes, 9 * kMiB);
    QCOMPARE(QFileInfo(out.path).dir().absolutePath(), QDir(f.dir.path()).absolutePath());
    QVERIFY(QFileInfo(out.path).fileName().endsWith(QStringLiteral("_big.photo.jpg")));
    QCOMPARE(QFileInfo(out.path).size(), 9 * kMiB);
  }

  void limitFailures_data() {
    QTest::addColumn<LocalAttachmentFile>("file");
    QTest::addColumn<AttachmentPurpose>("purpose");
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<QString>("message");  // empty: passes unchanged
    const QString chatTooLarge = QStringLiteral("图片过大，无法发送");
    auto file = [](const QString& name, const QString& mime, qint64 size) {
      return LocalAttachmentFile{QStringLiteral("/in/") + name, name, mime, size, ChatAttachmentKind::image};
    };
    // Each size is below the one before, so each attempt improves on the last, yet even 11 MiB - 4
    // is over the limit. All five attempts have to fail before the refusal comes.
    QTest::newRow("every attempt too large")
        << file(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), 12 * kMiB) << AttachmentPurpose::chatFile
        << QList<qint64>{11 * kMiB, 11 * kMiB - 1, 11 * kMiB - 2, 11 * kMiB - 3, 11 * kMiB - 4} << chatTooLarge;
    QTest::newRow("gif within limit") << file(QStringLiteral("a.gif"), QStringLiteral("image/gif"), 4 * kMiB)
                                      << AttachmentPurpose::chatFile << QList<qint64>{} << QString();
    QTest::newRow("gif over limit") << file(QStringLiteral("a.gif"), QStringLiteral("image/gif"), 11 * kMiB)
                                    << AttachmentPurpose::chatFile << QList<qint64>{} << chatTooLarge;
    // 5'242'880 is 5 MiB. The attempt returns the same size, so the input is kept, and a file of
    // exactly this size is still accepted.
    QTest::newRow("avatar at limit, not smaller")
        << file(QStringLiteral("a.png"), QStringLiteral("image/png"), 5'242'880) << AttachmentPurpose::avatar
        << QList<qint64>{5'242'880} << QString();
    // With no scripted size and a corrupt name the attempts give nothing, so the 6 MiB input
    // itself is judged. The avatar purpose has its own message, different from the chat one.
    QTest::newRow("avatar undecodable and over")
        << file(QStringLiteral("corrupt.png"), QStringLiteral("image/png"), 6 * kMiB) << AttachmentPurpose::avatar
        << QList<qint64>{} << QStringLiteral("头像图片过大或损坏，请重新选择");
  }
  void limitFailures() {
    QFETCH(LocalAttachmentFile, file);
    QFETCH(AttachmentPurpose, purpose);
    QFETCH(QList<qint64>, sizes);
    QFETCH(QString, message);
    Fixture f;
    f.compressor->sizes = sizes;
    // Both wrong outcomes are caught: a missing refusal fails on the non-empty message, and an
    // unexpected refusal fails because its text is compared with an empty string.
    try {
      const CompressedAttachmentFile out = runTask(f.service.prepareForUpload(file, purpose));
      QVERIFY2(message.isEmpty(), "expected a refusal");
      QCOMPARE(out.path, file.path);
    } catch (const ImageCompressionLimitException& refusal) {
      QCOMPARE(refusal.message(), message);
    }
  }

  // Covers three separate rules: a compressed PNG keeps its type, and gains the suffix its name
  // lacked; a file that is not an image goes through untouched even at 60 MiB; and
  // compressedFileName copes with odd names.
  void pngStaysPngAndFilesPassUnchanged() {
    Fixture f;
    f.compressor->sizes = {100};
    const CompressedAttachmentFile png = runTask(f.service.prepareForUpload(
        f.image(QStringLiteral("shot"), 200, QStringLiteral("image/png")), AttachmentPurpose::chatFile));
    QCOMPARE(png.fileName, QStringLiteral("shot.png"));
    QCOMPARE(png.mimeType, QStringLiteral("image/png"));
    const LocalAttachmentFile pdf{QStringLiteral("/in/a.pdf"), QStringLiteral("a.pdf"),
                                  QStringLiteral("application/pdf"), 60 * kMiB, ChatAttachmentKind::file};
    QCOMPARE(runTask(f.service.prepareForUpload(pdf, AttachmentPurpose::chatFile)).path, pdf.path);
    // A blank name falls back to "image", and the extension loses its leading dots and its
    // capitals.
    QCOMPARE(ImageCompressionService::compressedFileName(QStringLiteral("  "), QStringLiteral("..PNG")),
             QStringLiteral("image.png"));
    // With no extension given, the leading dot of .hidden is not taken for the start of a suffix
    // to cut off.
    QCOMPARE(ImageCompressionService::compressedFileName(QStringLiteral(".hidden"), QString()),
             QStringLiteral(".hidden"));
  }

  // Ahead of sending: three images, one stays too large, one does not decode but is within the limit.
  void batchPreprocessing() {
    Fixture f;
    // The lambda refers to f, which is declared first and so outlives both the service and the
    // batch.
    const auto service = std::make_shared<ImageCompressionService>(f.compressor, [&f] { return f.dir.path(); });
    ImageBatchPreprocessingService batch(service);
    // The queue is shared by the batch: 100 goes to a.jpg, the five large sizes to the five
    // attempts for b.jpg, and corrupt.jpg finds it empty. This holds only while the images are
    // compressed one after another in the given order.
    f.compressor->sizes = {100, 11 * kMiB, 11 * kMiB, 11 * kMiB, 11 * kMiB, 11 * kMiB};
    const ImageBatchPreprocessingResult result =
        runTask(batch.prepareMany({f.image(QStringLiteral("a.jpg"), 200), f.image(QStringLiteral("b.jpg"), 12 * kMiB),
                                   f.image(QStringLiteral("corrupt.jpg"), 300)}));
    QCOMPARE(result.files().size(), 2);
    // The files that pass keep their input order, so the third input moves up to index 1 when the
    // second is refused.
    QCOMPARE(result.files()[1].fileName, QStringLiteral("corrupt.jpg"));
    QCOMPARE(result.failures.size(), 1);
    QCOMPARE(result.failures[0].message, QStringLiteral("图片过大，无法发送"));

    QList<LocalAttachmentFile> eleven;
    // Ten bytes are well within the limit and a failed decode is no refusal there, so a count
    // below eleven can only come from the batch's own cap.
    for (int i = 0; i < 11; ++i) eleven.append(f.image(QStringLiteral("corrupt%1.jpg").arg(i), 10));
    QCOMPARE(runTask(batch.prepareMany(eleven)).files().size(), ImageBatchPreprocessingService::kMaxImages);
  }
};

// A core application is enough here, since the tests deal with sizes, names and files and draw
// nothing.
QTEST_GUILESS_MAIN(TestImageCompressionService)
#include "tst_image_compression_service.moc"
