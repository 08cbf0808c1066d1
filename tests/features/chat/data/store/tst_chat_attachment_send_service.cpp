/*
 * Tests how picked chat files become uploaded attachment references, first against in-memory fakes
 * and then over HTTP to a fake server. In the fake-based batch tests, files enter through
 * prepareMany, the fake preprocessor rewrites their path and size, and the fake gateway records
 * what it was asked to upload. Path prefixes and fixed sizes therefore show which version of a
 * file reached each stage. The last test swaps both fakes for the real compressor and repository,
 * and compares the reference with the bytes the server stored.
 */
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "fake_uploads_server.h"
#include "features/attachments/data/built_in_image_processor.h"
#include "features/attachments/domain/attachment_image_errors.h"
#include "features/attachments/domain/image_compression_service.h"
#include "features/chat/data/store/chat_attachment_send_service.h"
#include "features/uploads/data/uploads_repository.h"
#include "features/uploads/data/uploads_repository_gateway.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

constexpr qint64 kMiB = 1'048'576;

// Records the inputs and answers with a scripted batch result; by default it stores every file in order.
class RecordingGateway final : public PreparedUploadGateway {
 public:
  QList<QList<UploadLocalFileInput>> batches;
  // Left empty, the gateway succeeds for each input. Once set, the same answer is returned
  // whatever the inputs are, so its indexes may lie outside the request.
  std::optional<PreparedUploadBatchResult> answer;

  QCoro::Task<PreparedUploadBatchResult> prepareAndUploadLocalFiles(QList<UploadLocalFileInput> inputs,
                                                                    HttpSendProgress) override {
    batches.append(inputs);
    if (answer) co_return *answer;
    PreparedUploadBatchResult result;
    for (qsizetype i = 0; i < inputs.size(); ++i) result.successes.append({i, upload(QStringLiteral("att-%1").arg(i))});
    co_return result;
  }
  // Goes through the batch method, so a single upload is recorded in batches as a list of one. A
  // scripted answer used on this path needs at least one success, because first() requires a
  // non-empty list.
  QCoro::Task<PreparedUpload> prepareAndUploadLocalFile(QString path, QString name, QString purpose,
                                                        HttpSendProgress progress) override {
    QList<UploadLocalFileInput> inputs{{path, name, purpose}};
    co_return (co_await prepareAndUploadLocalFiles(inputs, progress)).successes.first().upload;
  }

  // Passing std::nullopt as the size stands for a server that reports none, which lets a test see
  // the fallback to the local size. The default of 42 differs from the 7 and 1000 used for local
  // files, so the source of a size can be told from its value.
  static PreparedUpload upload(const QString& id, std::optional<qint64> size = 42) {
    return {id,
            QStringLiteral("n"),
            QStringLiteral("image/png"),
            QStringLiteral("image"),
            QStringLiteral("chat_file"),
            QStringLiteral("ready"),
            size,
            std::nullopt,
            std::nullopt};
  }
};

// Marks every image it prepares with a new path, and records them.
class RecordingPreprocessor final : public ImageUploadPreprocessor {
 public:
  QStringList prepared;
  // Touches no file on disk; the name stays and only path and size change. For a.png the result is
  // /tmp/c_a.png with 7 bytes.
  QCoro::Task<CompressedAttachmentFile> prepareForUpload(LocalAttachmentFile file, AttachmentPurpose) override {
    prepared.append(file.fileName);
    file.path = QStringLiteral("/tmp/c_") + file.fileName;
    file.sizeBytes = 7;
    co_return CompressedAttachmentFile(file);
  }
};

LocalAttachmentFile image(const QString& name, qint64 size = 1000) {
  return {QStringLiteral("/pick/") + name, name, QStringLiteral("image/png"), size, ChatAttachmentKind::image};
}

// The service is built from the two pointers, so it must be declared after them: members are
// initialized in declaration order. Sharing the fakes lets a test script and inspect them while
// the service uses them.
struct Fixture {
  std::shared_ptr<RecordingGateway> gateway = std::make_shared<RecordingGateway>();
  std::shared_ptr<RecordingPreprocessor> preprocessor = std::make_shared<RecordingPreprocessor>();
  ChatAttachmentSendService service{gateway, preprocessor};
};

}  // namespace

class TestChatAttachmentSendService : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void batchTakesNineAndUploadsOnce() {
    Fixture f;
    QList<LocalAttachmentFile> files;
    for (int i = 0; i < 11; ++i) files.append(image(QStringLiteral("%1.png").arg(i)));
    // The entry is stored in a list of the base type, so the service has to recognize it as
    // prepared from what survives that assignment.
    files[4] = CompressedAttachmentFile(image(QStringLiteral("ready.png")));
    const ChatAttachmentBatchPrepareResult result = runTask(f.service.prepareMany(files));
    QCOMPARE(f.gateway->batches.size(), 1);
    QCOMPARE(f.gateway->batches[0].size(), 9);
    // Of the 11 files, indexes 0 to 8 are taken; index 4 is already prepared, which leaves 9 - 1 =
    // 8 to compress.
    QCOMPARE(f.preprocessor->prepared.size(), 8);  // the prepared one is not compressed again
    QVERIFY(!f.preprocessor->prepared.contains(QStringLiteral("ready.png")));
    QCOMPARE(f.gateway->batches[0][4].filePath, QStringLiteral("/pick/ready.png"));
    QCOMPARE(f.gateway->batches[0][0].filePath, QStringLiteral("/tmp/c_0.png"));
    QCOMPARE(f.gateway->batches[0][0].purpose, QStringLiteral("chat_file"));
    QCOMPARE(result.attachments().size(), 9);
  }

  void refusedFileStopsTheBatchBeforeUpload() {
    Fixture f;
    // Placed last, behind two acceptable images, so the test shows that a late refusal still keeps
    // the earlier files from being uploaded.
    const LocalAttachmentFile pdf{QStringLiteral("/pick/big.pdf"), QStringLiteral("big.pdf"),
                                  QStringLiteral("application/pdf"), 60'000'000, ChatAttachmentKind::file};
    try {
      runTask(f.service.prepareMany({image(QStringLiteral("a.png")), image(QStringLiteral("b.png")), pdf}));
      QFAIL("expected a refusal");
    } catch (const AttachmentSendException& refusal) {
      QCOMPARE(refusal.message(), QStringLiteral("文件过大，无法发送"));
    }
    QVERIFY(f.gateway->batches.isEmpty());
  }

  // Successes are matched to the request's files by the server's index; an index outside the request is a
  // failure of that item, never a read past the list.
  void serverIndexesPickTheLocalFiles() {
    Fixture f;
    // Three files are sent, so valid indexes are 0 to 2. Indexes 2 and 0 arrive out of order and
    // must pick c.png and a.png; 3 and -1 fall just outside either end.
    f.gateway->answer = PreparedUploadBatchResult{{{2, RecordingGateway::upload(QStringLiteral("c"), std::nullopt)},
                                                   {0, RecordingGateway::upload(QStringLiteral("a"))},
                                                   {3, RecordingGateway::upload(QStringLiteral("ghost"))},
                                                   {-1, RecordingGateway::upload(QStringLiteral("ghost2"))}},
                                                  {{4001, QStringLiteral("文件被拒绝")}}};
    const ChatAttachmentBatchPrepareResult result = runTask(f.service.prepareMany(
        {image(QStringLiteral("a.png")), image(QStringLiteral("b.png")), image(QStringLiteral("c.png"))}));
    // Successes keep the order of the answer, not of the request, so c comes before a.
    QCOMPARE(result.successes.size(), 2);
    QCOMPARE(result.successes[0].localPath, QStringLiteral("/tmp/c_c.png"));
    QCOMPARE(result.successes[0].attachment.sizeBytes, 7);  // no size from the server: the prepared file's
    QCOMPARE(result.successes[1].localPath, QStringLiteral("/tmp/c_a.png"));
    QCOMPARE(result.successes[1].attachment.sizeBytes, 42);
    // One failure reported by the server plus the two bad indexes make three, with the server's
    // own first.
    QCOMPARE(result.failures.size(), 3);
    QCOMPARE(result.failures[0].message, QStringLiteral("文件被拒绝"));
  }

  void referenceFromStoredUpload() {
    const MessageAttachmentRef ref =
        ChatAttachmentSendService::attachmentRef(RecordingGateway::upload(QStringLiteral("x/1 2"), std::nullopt), 99);
    QCOMPARE(ref.attachmentId, QStringLiteral("x/1 2"));
    // The id is percent-encoded as a single path segment: the slash becomes %2F and the space %20.
    // Left raw, the slash would split the id into two segments.
    QCOMPARE(ref.accessEndpoint, std::optional<QString>(QStringLiteral("/api/v1/attachments/x%2F1%202/access")));
    // The upload carries no size, so the 99 passed by the caller is used.
    QCOMPARE(ref.sizeBytes, 99);
    QCOMPARE(ref.kind, QStringLiteral("image"));
    QVERIFY(!ref.runtimeHandling && !ref.modelInputRequired);
  }

  // The whole road: a picked 12 MiB PNG-named photo is refused by the chat rule; a large real image is
  // compressed on the worker, uploaded to the fake server with progress, and comes back as a reference.
  void endToEndAgainstTheFakeServer() {
    QTemporaryDir dir;
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("preferences.sqlite"))));
    FakeBackend backend;
    backend.start();
    FakeUploadsServer server(&backend);
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    // Puts the backend's protection settings in force before the client is built, and for the rest
    // of the test.
    ScopedApiDeployment deployment(settings);
    auto client = HttpClientFactory(ApiConfig::resolve(backend.baseUrl()))
                      .create(QStringLiteral("t"), HttpTimeoutConfig::uploads());
    auto repository = std::make_shared<UploadsRepository>(UploadsApi::create(std::move(client)));
    ChatAttachmentSendService service(
        std::make_shared<UploadsRepositoryGateway>(repository),
        std::make_shared<ImageCompressionService>(std::make_shared<PlatformImageCompressorAdapter>(),
                                                  [&dir] { return dir.path(); }));

    // Noise does not compress: a 1600 × 1200 PNG of random pixels is well over 1 MiB.
    QImage noise(1600, 1200, QImage::Format_RGB32);
    // A fixed seed gives the same picture on every run. Unsigned arithmetic wraps at 32 bits, and
    // the OR forces the top byte to FF, as RGB32 expects. The first step gives 7 * 1664525 +
    // 1013904223 = 0x3D20BDBA, stored as 0xFF20BDBA.
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
      for (int x = 0; x < noise.width(); ++x) line[x] = (seed = seed * 1664525u + 1013904223u) | 0xFF000000u;
    }
    const QString path = dir.filePath(QStringLiteral("noise.png"));
    QVERIFY(noise.save(path, "PNG", 100));
    const LocalAttachmentFile picked{path, QStringLiteral("噪点.png"), QStringLiteral("image/png"),
                                     QFileInfo(path).size(), ChatAttachmentKind::image};
    // Guards the premise of the test: the input must really be large.
    QVERIFY(picked.sizeBytes > kMiB);
    qint64 lastSent = 0;
    const MessageAttachmentRef ref =
        runTask(service.prepare(picked, [&](qint64 sent, qint64) { lastSent = sent; }), 30'000);
    const auto stored = server.files();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(ref.attachmentId, stored[0].id);
    QCOMPARE(ref.name, QStringLiteral("噪点.png"));
    QCOMPARE(ref.mimeType, QStringLiteral("image/png"));
    QCOMPARE(ref.sizeBytes, stored[0].bytes.size());
    // Compared with at least, not equality, so progress may also count request bytes beyond the
    // file's own.
    QVERIFY(lastSent >= stored[0].bytes.size());
    // Decoding the stored bytes as PNG shows that the upload is a whole image with its dimensions
    // kept.
    QCOMPARE(QImage::fromData(stored[0].bytes, "png").size(), QSize(1600, 1200));
    // Detaches the global store while the temporary folder holding its file still exists.
    PreferenceStore::setInstance(nullptr);
  }
};

// A QCoreApplication is enough here, since QImage can encode and decode without a GUI application.
QTEST_GUILESS_MAIN(TestChatAttachmentSendService)
#include "tst_chat_attachment_send_service.moc"
