#include "home_test_fixture.h"

#include "core/async/detached.h"
#include "core/network/api_exception.h"
#include "features/chat/data/store/chat_attachment_send_service.h"

using namespace home_test;

namespace {

// Stores every file of a batch but those named "bad…", which the server refuses; holds its answer until
// released.
class HeldGateway final : public PreparedUploadGateway {
 public:
  OneShot<bool> release;
  int batches = 0;
  QList<int> batchSizes;

  QCoro::Task<PreparedUploadBatchResult> prepareAndUploadLocalFiles(QList<UploadLocalFileInput> inputs,
                                                                    HttpSendProgress) override {
    ++batches;
    batchSizes << int(inputs.size());
    const OneShot<bool> gate = release;
    co_await gate.wait();
    PreparedUploadBatchResult result;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
      if (inputs[i].fileName.startsWith(QStringLiteral("bad"))) {
        result.failures.append({4001, QStringLiteral("文件被拒绝")});
        continue;
      }
      PreparedUpload upload;
      upload.attachmentId = QStringLiteral("att-%1").arg(i);
      upload.name = inputs[i].fileName;
      upload.mimeType = QStringLiteral("image/png");
      upload.kind = QStringLiteral("image");
      upload.sizeBytes = 100;
      result.successes.append({i, upload});
    }
    co_return result;
  }
  QCoro::Task<PreparedUpload> prepareAndUploadLocalFile(QString, QString, QString, HttpSendProgress) override {
    throw ApiException(QStringLiteral("网络不可用"), QStringLiteral("-1"));
    co_return PreparedUpload();
  }
};

QList<LocalAttachmentFile> pickedImages(const QStringList& names) {
  QList<LocalAttachmentFile> files;
  for (const QString& name : names) {
    CompressedAttachmentFile file;
    file.path = QStringLiteral("/tmp/picked/") + name;
    file.fileName = name;
    file.mimeType = QStringLiteral("image/png");
    file.sizeBytes = 100;
    file.kind = ChatAttachmentKind::image;
    files << file;
  }
  return files;
}

QStringList numbered(int count) {
  QStringList names;
  for (int i = 0; i < count; ++i) names << QStringLiteral("p%1.png").arg(i);
  return names;
}

}  // namespace

class TestHomeAttachments : public QObject {
  Q_OBJECT

 private:
  struct Started {
    HomeFixture fixture;
    std::unique_ptr<HomeScreenState> home;
    std::shared_ptr<HeldGateway> gateway = std::make_shared<HeldGateway>();
    std::shared_ptr<Conversation> row;
    QStringList toasts;
  };
  std::unique_ptr<Started> start() {
    auto started = std::make_unique<Started>();
    started->home = started->fixture.startHome(QStringLiteral("T1"));
    if (!started->fixture.waitForRows(*started->home)) return nullptr;
    std::shared_ptr<HeldGateway> gateway = started->gateway;
    started->home->setChatAttachmentSendServiceFactory(
        [gateway] { return std::make_shared<ChatAttachmentSendService>(gateway, nullptr); });
    started->row = started->home->conversations().first();
    Started* raw = started.get();
    connect(started->home.get(), &HomeScreenState::toastRequested, this,
            [raw](const QString& text) { raw->toasts << text; });
    return started;
  }

 private Q_SLOTS:
  // Eleven picked images: one message of the first nine at once, before anything is uploaded.
  void elevenPickedImagesSendNineAsOneMessage() {
    auto s = start();
    QVERIFY(s);
    const int before = int(s->row->messages().size());
    runDetached(s->home->sendPickedAttachments(QStringLiteral("   "), s->row->id, pickedImages(numbered(11)), {}));
    QCOMPARE(int(s->row->messages().size()), before + 1);
    const std::shared_ptr<ChatMessage> message = s->row->messages().last();
    QCOMPARE(message->meta, std::optional(QStringLiteral("9 张图片")));
    QCOMPARE(message->text, QStringLiteral("[图片]"));
    QCOMPARE(message->attachments.size(), 9);
    QCOMPARE(message->attachments.first().caption, std::optional(QString()));
    QCOMPARE(message->state, ChatMessageDeliveryState::sending);
    QVERIFY(HomeScreenState::isRetryableLocalAttachment(*message));
    QVERIFY(waitUntil([&] { return s->gateway->batches == 1; }));
    QCOMPARE(s->gateway->batchSizes, QList<int>{9});
    s->gateway->release.complete(true);
  }

  // One refusal in a batch of three: the toast counts it and the message keeps the two stored files, whose
  // local copies are remembered for display.
  void batchWithOneFailureSendsTheOthers() {
    auto s = start();
    QVERIFY(s);
    runDetached(s->home->sendPickedAttachments(
        QStringLiteral("周末"), s->row->id,
        pickedImages({QStringLiteral("a.png"), QStringLiteral("bad.png"), QStringLiteral("c.png")}), {}));
    const std::shared_ptr<ChatMessage> message = s->row->messages().last();
    QCOMPARE(message->text, QStringLiteral("周末"));
    s->gateway->release.complete(true);
    QVERIFY(waitUntil([&] { return !s->toasts.isEmpty(); }));
    QCOMPARE(s->toasts.first(), QStringLiteral("1 张图片上传失败：文件被拒绝"));
    QCOMPARE(message->attachments.size(), 2);
    QCOMPARE(message->meta, std::optional(QStringLiteral("2 张图片")));
    QCOMPARE(message->attachments.last().attachmentId, std::optional(QStringLiteral("att-2")));
    QCOMPARE(s->home->localAttachmentPath(QStringLiteral("att-2")), std::optional(QStringLiteral("/tmp/picked/c.png")));
    QVERIFY(!HomeScreenState::isRetryableLocalAttachment(*message));
  }

  // A file whose upload fails stays in the conversation as a retryable failure with its local file.
  void failedUploadStaysRetryable() {
    auto s = start();
    QVERIFY(s);
    LocalAttachmentFile pdf{QStringLiteral("/tmp/picked/report.pdf"), QStringLiteral("report.pdf"),
                            QStringLiteral("application/pdf"), 2048, ChatAttachmentKind::file};
    runDetached(s->home->sendPickedAttachment(QStringLiteral("请看"), s->row->id, pdf));
    const std::shared_ptr<ChatMessage> message = s->row->messages().last();
    QCOMPARE(message->text, QStringLiteral("[文件] report.pdf"));
    QCOMPARE(message->meta, std::optional(QStringLiteral("文件 · 2.0 KB")));
    QVERIFY(waitUntil([&] { return message->state == ChatMessageDeliveryState::retryableFailure; }));
    QCOMPARE(s->toasts, QStringList{QStringLiteral("附件发送失败，请稍后重试")});
    QVERIFY(s->row->messages().contains(message));
    QVERIFY(HomeScreenState::isRetryableLocalAttachment(*message));
    // A retry uploads again (and fails again here).
    s->home->retryMessage(s->row->id, message);
    QVERIFY(waitUntil([&] { return message->state == ChatMessageDeliveryState::retryableFailure; }));
    QCOMPARE(s->toasts.size(), 2);
  }

  // Pictures resolve only to files this device produced or to web addresses.
  void imagePathsComeOnlyFromThisDevice() {
    auto s = start();
    QVERIFY(s);
    ChatAttachment foreign;
    foreign.attachmentId = QStringLiteral("att-9");
    foreign.accessUrl = QStringLiteral("/etc/passwd");
    foreign.localPath = QStringLiteral("/etc/hostname");
    const std::optional<QString> resolved = runTask(s->home->resolveAttachmentImagePath(foreign));
    QVERIFY(!resolved || resolved->startsWith(QStringLiteral("http")));
  }
};

QTEST_MAIN(TestHomeAttachments)
#include "tst_home_attachments.moc"
