/*
 * Drives chat attachments through a real home screen against fake servers, from picking and
 * uploading to sending, retrying, opening and saving. Each test gets its home from start(), which
 * puts a gateway in place of the real upload that holds a batch until the test completes its gate,
 * so the state before and after an upload can be checked apart. A send is started detached, the
 * local message is taken from the end of the row, the gate is completed, and the test waits for a
 * message state or a toast. Toasts are collected in the order they are raised, and several tests
 * use them as the sign that an action has ended.
 */
#include "home_test_fixture.h"

#include <QToolButton>

#include "core/async/detached.h"
#include "core/network/api_exception.h"
#include "fake_chat_delivery.h"
#include "fake_uploads_server.h"
#include "features/attachments/presentation/attachment_document_opener.h"
#include "features/attachments/presentation/image_preview_page.h"
#include "features/chat/data/store/chat_attachment_send_service.h"

using namespace home_test;

namespace {

// Stores every file of a batch but those named "bad…", which the server refuses; holds its answer until
// released.
class HeldGateway final : public PreparedUploadGateway {
 public:
  // One gate for all batches of this gateway: once completed, a later batch passes without being
  // held.
  OneShot<bool> release;
  // Counted on entry, before the gate, so a test can see that an upload has begun while it is
  // still held, or that a retry began none.
  int batches = 0;
  QList<int> batchSizes;

  // The inputs are taken by value because the coroutine reads them after its suspension, when the
  // caller's list may be gone.
  QCoro::Task<PreparedUploadBatchResult> prepareAndUploadLocalFiles(QList<UploadLocalFileInput> inputs,
                                                                    HttpSendProgress) override {
    ++batches;
    batchSizes << int(inputs.size());
    // The frame keeps its own handle while suspended; completing the member resumes a batch
    // waiting on the copy.
    const OneShot<bool> gate = release;
    co_await gate.wait();
    PreparedUploadBatchResult result;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
      // A refused file takes no id and leaves a gap: for a.png, bad.png, c.png the successes are
      // index 0 as att-0 and index 2 as att-2.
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
      // The index is the file's place in the input, not among the successes, which lets the caller
      // pair a stored upload with its local file.
      result.successes.append({i, upload});
    }
    co_return result;
  }
  // The single-file path fails at once, without the gate and without counting a batch. The
  // co_return after the throw is not reached, but it makes this a coroutine, so the exception
  // arrives when the task is awaited and not at the call.
  QCoro::Task<PreparedUpload> prepareAndUploadLocalFile(QString, QString, QString, HttpSendProgress) override {
    throw ApiException(QStringLiteral("网络不可用"), QStringLiteral("-1"));
    co_return PreparedUpload();
  }
};

// The paths name files that these tests do not create; the gateway above looks at the file name
// alone.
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

// Matches a part of the text, so a marker around the expected words does not matter.
bool hasMessageText(const Conversation& row, const QString& text) {
  for (const auto& message : row.messages()) {
    if (message->text.contains(text)) return true;
  }
  return false;
}

// The row's messages of the client message id.
QList<std::shared_ptr<ChatMessage>> copiesOf(const Conversation& row, const QString& clientId) {
  // Collects every match instead of stopping at the first, so that a replaced message (one copy)
  // can be told from a doubled one (two).
  QList<std::shared_ptr<ChatMessage>> copies;
  for (const auto& message : row.messages()) {
    if (message->clientMessageId == clientId) copies << message;
  }
  return copies;
}

// The names run from p0.png to p(count-1).png; none begins with "bad", so the gateway stores them
// all.
QStringList numbered(int count) {
  QStringList names;
  for (int i = 0; i < count; ++i) names << QStringLiteral("p%1.png").arg(i);
  return names;
}

}  // namespace

class TestHomeAttachments : public QObject {
  Q_OBJECT

 private:
  // Members are destroyed in reverse order, so the home goes before the fixture whose servers it
  // talks to. It lives on the heap because the toast connection keeps its address.
  struct Started {
    HomeFixture fixture;
    std::unique_ptr<HomeScreenState> home;
    // Shared with the service factory, so the test can read the counters and complete the gate of
    // the very gateway the home uploads through.
    std::shared_ptr<HeldGateway> gateway = std::make_shared<HeldGateway>();
    std::shared_ptr<Conversation> row;
    QStringList toasts;
  };
  // The server seeing the connection is not enough: the client takes sends only once its side is open.
  static bool waitForOpenSocket(Started& s) {
    return s.fixture.waitForSocket() &&
           waitUntil([&] { return s.home->chatConnectionState() == ChatWebSocketConnectionState::Connected; });
  }
  // Returns null when the rows do not arrive, so callers must check the result before they use it.
  std::unique_ptr<Started> start(const std::function<void(HomeFixture&)>& setUp = {}) {
    auto started = std::make_unique<Started>();
    // Runs before the home starts, so that its first load already finds what the test seeded.
    if (setUp) setUp(started->fixture);
    started->home = started->fixture.startHome(QStringLiteral("T1"));
    // The first row is taken below, and first() on an empty list is not allowed.
    if (!started->fixture.waitForRows(*started->home)) return nullptr;
    // Captured by value in the factory: each service it makes uses this one gateway, so the
    // counters add up across services.
    std::shared_ptr<HeldGateway> gateway = started->gateway;
    started->home->chatScreen().setChatAttachmentSendServiceFactory(
        [gateway] { return std::make_shared<ChatAttachmentSendService>(gateway, nullptr); });
    started->row = started->home->conversations().first();
    // The address stays valid when the unique_ptr is moved out to the caller, since only the
    // pointer moves and not the object.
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
    // The row may already hold messages, so the test compares with a count taken beforehand.
    const int before = int(s->row->messages().size());
    // The checks below follow without any waiting: the message has to be in the row before the
    // send first suspends.
    runDetached(
        s->home->chatScreen().sendPickedAttachments(QStringLiteral("   "), s->row->id, pickedImages(numbered(11)), {}));
    QCOMPARE(int(s->row->messages().size()), before + 1);
    const std::shared_ptr<ChatMessage> message = s->row->messages().last();
    QCOMPARE(message->meta, std::optional(QStringLiteral("9 张图片")));
    QCOMPARE(message->text, QStringLiteral("[图片]"));
    QCOMPARE(message->attachments.size(), 9);
    // The caption of three blanks is trimmed to a present but empty one, and the message text
    // falls back to the picture marker.
    QCOMPARE(message->attachments.first().caption, std::optional(QString()));
    QCOMPARE(message->state, ChatMessageDeliveryState::sending);
    QVERIFY(ChatScreenHost::isRetryableLocalAttachment(*message));
    QVERIFY(waitUntil([&] { return s->gateway->batches == 1; }));
    // One batch of nine, so neither a batch per picture nor the two surplus pictures reached the
    // gateway.
    QCOMPARE(s->gateway->batchSizes, QList<int>{9});
    // Lets the held upload run on instead of leaving it suspended when the test ends.
    s->gateway->release.complete(true);
  }

  // One refusal in a batch of three: the toast counts it and the message keeps the two stored files, whose
  // local copies are remembered for display.
  void batchWithOneFailureSendsTheOthers() {
    auto s = start();
    QVERIFY(s);
    runDetached(s->home->chatScreen().sendPickedAttachments(
        QStringLiteral("周末"), s->row->id,
        pickedImages({QStringLiteral("a.png"), QStringLiteral("bad.png"), QStringLiteral("c.png")}), {}));
    // Taken while the upload is held; the same object is checked again afterwards, so the send has
    // to update it in place.
    const std::shared_ptr<ChatMessage> message = s->row->messages().last();
    QCOMPARE(message->text, QStringLiteral("周末"));
    s->gateway->release.complete(true);
    // The checks after the toast do not wait, so the message must already carry the stored files
    // when the toast is raised.
    QVERIFY(waitUntil([&] { return !s->toasts.isEmpty(); }));
    QCOMPARE(s->toasts.first(), QStringLiteral("1 张图片上传失败：文件被拒绝"));
    QCOMPARE(message->attachments.size(), 2);
    QCOMPARE(message->meta, std::optional(QStringLiteral("2 张图片")));
    // The last attachment has the id made from index 2 of the picked files, although it is the
    // second of the two that remain.
    QCOMPARE(message->attachments.last().attachmentId, std::optional(QStringLiteral("att-2")));
    // Pairing has to go by the picked index: att-2 is second among the successes, and the second
    // picked file is bad.png, which would be the wrong path.
    QCOMPARE(s->home->chatScreen().localAttachmentPath(QStringLiteral("att-2")),
             std::optional(QStringLiteral("/tmp/picked/c.png")));
    QVERIFY(!ChatScreenHost::isRetryableLocalAttachment(*message));
  }

  // A file whose upload fails stays in the conversation as a retryable failure with its local file.
  void failedUploadStaysRetryable() {
    auto s = start();
    QVERIFY(s);
    // The size of 2048 bytes is shown as 2048 / 1024 = 2.0 KB in the meta line below.
    LocalAttachmentFile pdf{QStringLiteral("/tmp/picked/report.pdf"), QStringLiteral("report.pdf"),
                            QStringLiteral("application/pdf"), 2048, ChatAttachmentKind::file};
    // A single file takes the gateway's single-file path, which throws, so the gate plays no part
    // here. Unlike with pictures, the text is made from the file name and not from the caption.
    runDetached(s->home->chatScreen().sendPickedAttachment(QStringLiteral("请看"), s->row->id, pdf));
    const std::shared_ptr<ChatMessage> message = s->row->messages().last();
    QCOMPARE(message->text, QStringLiteral("[文件] report.pdf"));
    QCOMPARE(message->meta, std::optional(QStringLiteral("文件 · 2.0 KB")));
    QVERIFY(waitUntil([&] { return message->state == ChatMessageDeliveryState::retryableFailure; }));
    QCOMPARE(s->toasts, QStringList{QStringLiteral("附件发送失败，请稍后重试")});
    QVERIFY(s->row->messages().contains(message));
    QVERIFY(ChatScreenHost::isRetryableLocalAttachment(*message));
    // A retry uploads again (and fails again here).
    s->home->chatScreen().retryMessage(s->row->id, message);
    QVERIFY(waitUntil([&] { return message->state == ChatMessageDeliveryState::retryableFailure; }));
    // The message was in the failed state before the retry too, so it is the second toast that
    // shows a second attempt was made.
    QCOMPARE(s->toasts.size(), 2);
  }

  // A snapshot rebuilds the row (a new message arrives, or the conversation is opened again and its history
  // read): the message still uploading and the one whose upload failed stay, the failed one still retryable.
  void snapshotsKeepTheLocalMessage_data() {
    // The file name chooses the upload's outcome through the gateway's "bad" rule, and reopen
    // chooses what rebuilds the row; together they give four rows.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("reopen");
    QTest::newRow("uploading, a message arrives") << QStringLiteral("a.png") << false;
    QTest::newRow("upload failed, a message arrives") << QStringLiteral("bad.png") << false;
    QTest::newRow("uploading, opened again") << QStringLiteral("a.png") << true;
    QTest::newRow("upload failed, opened again") << QStringLiteral("bad.png") << true;
  }
  void snapshotsKeepTheLocalMessage() {
    QFETCH(QString, file);
    QFETCH(bool, reopen);
    const bool fails = file.startsWith(QStringLiteral("bad"));
    auto s = start();
    QVERIFY(s);
    FakeChatDelivery delivery(&s->fixture.backend, &s->fixture.realtime, QStringLiteral("me"));
    // Set up before the conversation is opened again, because opening it reads the history from
    // this server.
    delivery.serveLatestHistory();
    // Here the server only pushes to the client, so its own side of the connection is enough; the
    // tests that send wait for the client's side as well.
    QVERIFY(s->fixture.waitForSocket());
    runDetached(
        s->home->chatScreen().sendPickedAttachments(QStringLiteral("周末"), s->row->id, pickedImages({file}), {}));
    const std::shared_ptr<ChatMessage> message = s->row->messages().last();
    // In the other rows the gate stays closed, which keeps the message in the sending state while
    // the snapshot arrives.
    if (fails) {
      s->gateway->release.complete(true);
      QVERIFY(waitUntil([&] { return message->state == ChatMessageDeliveryState::retryableFailure; }));
    }
    delivery.broadcast(QStringLiteral("c1"), QStringLiteral("u2"), QStringLiteral("刚到山脚"));
    if (reopen) {
      QVERIFY(runTask(s->home->openRemoteConversation(s->row, 0)));
      // Shows that opening again really asked the server for the history.
      QVERIFY(s->fixture.backend.requestsTo(QStringLiteral("/api/v1/conversations/c1/messages")).size() > 0);
    }
    // The new text in the row proves that the snapshot was applied; before that, finding the local
    // message would say nothing.
    QVERIFY(waitUntil([&] { return hasMessageText(*s->row, QStringLiteral("刚到山脚")); }));
    // Compares shared pointers, so the very same message object must survive, not an equal one
    // built anew.
    QVERIFY(s->row->messages().contains(message));
    QCOMPARE(message->state, fails ? ChatMessageDeliveryState::retryableFailure : ChatMessageDeliveryState::sending);
    QVERIFY(ChatScreenHost::isRetryableLocalAttachment(*message));
    s->gateway->release.complete(true);
  }

  // Uploaded, the message goes to the store under its own client id: the server's copy takes its place once,
  // never beside it, and later snapshots do not bring the local one back.
  void theServersCopyReplacesTheLocalMessageOnce() {
    auto s = start();
    QVERIFY(s);
    FakeChatDelivery delivery(&s->fixture.backend, &s->fixture.realtime, QStringLiteral("me"));
    QVERIFY(waitForOpenSocket(*s));
    runDetached(s->home->chatScreen().sendPickedAttachments(
        QStringLiteral("周末"), s->row->id, pickedImages({QStringLiteral("a.png"), QStringLiteral("b.png")}), {}));
    // Copied before the gate opens, because the server's message may be another object; the client
    // id is what links the two.
    const QString clientId = *s->row->messages().last()->clientMessageId;
    s->gateway->release.complete(true);
    QVERIFY(waitUntil([&] { return delivery.answeredCount() == 1; }));
    // The three conditions must hold at the same moment: a single copy, with a server id, in the
    // sent state.
    QVERIFY(waitUntil([&] {
      const auto copies = copiesOf(*s->row, clientId);
      return copies.size() == 1 && copies.first()->serverMessageId.has_value() &&
             copies.first()->state == ChatMessageDeliveryState::sent;
    }));
    QCOMPARE(copiesOf(*s->row, clientId).first()->attachments.size(), 2);
    // Somebody else's message forces one more snapshot, after which the count of copies must still
    // be one.
    delivery.broadcast(QStringLiteral("c1"), QStringLiteral("u2"), QStringLiteral("收到"));
    QVERIFY(waitUntil([&] { return hasMessageText(*s->row, QStringLiteral("收到")); }));
    QCOMPARE(copiesOf(*s->row, clientId).size(), 1);
  }

  // Uploaded into a friend's row whose conversation is not synchronised yet: the send fails, the message stays
  // when the conversation arrives, and a retry sends the stored files without uploading them again.
  void anUploadedMessageTheStoreNeverTookIsKeptAndSentOnRetry() {
    // An empty conversation id makes a friend without a conversation, so the home builds the row
    // friend-u2 from the friendship alone.
    auto s = start([](HomeFixture& fixture) {
      fixture.friends.addUser({QStringLiteral("u2"), QStringLiteral("周以安"), {}, {}, {}, {}});
      fixture.friends.addFriend(QStringLiteral("u2"), QString());
    });
    QVERIFY(s);
    FakeChatDelivery delivery(&s->fixture.backend, &s->fixture.realtime, QStringLiteral("me"));
    QVERIFY(waitForOpenSocket(*s));
    QVERIFY(waitUntil([&] { return s->home->projection().conversationById(QStringLiteral("friend-u2")) != nullptr; }));
    const std::shared_ptr<Conversation> row = s->home->projection().conversationById(QStringLiteral("friend-u2"));
    // The precondition of the test: without a remote id there is no server conversation to send
    // to.
    QVERIFY(row->remoteConversationId.value_or(QString()).trimmed().isEmpty());
    runDetached(s->home->chatScreen().sendPickedAttachments(QStringLiteral("到了"), row->id,
                                                            pickedImages({QStringLiteral("a.png")}), {}));
    const std::shared_ptr<ChatMessage> message = row->messages().last();
    const QString clientId = *message->clientMessageId;
    s->gateway->release.complete(true);
    QVERIFY(waitUntil([&] { return message->state == ChatMessageDeliveryState::retryableFailure; }));
    // The id from the gateway is already on the message, so it was the send that failed and not
    // the upload; below, the server has seen no send.
    QCOMPARE(message->attachments.first().attachmentId, std::optional(QStringLiteral("att-0")));
    QCOMPARE(s->toasts, QStringList{QStringLiteral("附件发送失败，请稍后重试")});
    QCOMPARE(delivery.sendCount(), 0);

    QJsonObject conversation =
        FakeChatConversations::conversation(QStringLiteral("conv-u2"), QStringLiteral("dm"), QStringLiteral("周以安"));
    // The peer is what ties conv-u2 to the existing row of friend u2.
    conversation.insert(QStringLiteral("peer_user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u2")}});
    s->fixture.conversations.addConversation(conversation);
    runTask(s->home->chatRepository()->fetchConversationDetail(QStringLiteral("conv-u2")));
    // The row held since the start must gain the remote id itself; a second row for the same
    // friend would leave this one without it.
    QVERIFY(waitUntil([&] { return row->remoteConversationId == std::optional(QStringLiteral("conv-u2")); }));
    QVERIFY(row->messages().contains(message));

    s->home->chatScreen().retryMessage(row->id, message);
    QVERIFY(waitUntil([&] { return delivery.answeredCount() == 1; }));
    QVERIFY(waitUntil([&] {
      const auto copies = copiesOf(*row, clientId);
      return copies.size() == 1 && copies.first()->state == ChatMessageDeliveryState::sent;
    }));
    // The gate is open by now, so a second upload would have gone through and been counted.
    QCOMPARE(s->gateway->batches, 1);
    // The retry keeps the client id of the first attempt, and the server ends up with one message.
    const QList<JsonObject> stored = delivery.messages(QStringLiteral("conv-u2"));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().value(QLatin1StringView("client_message_id")).toString(), clientId);
  }

  // Pictures resolve only to files this device produced or to web addresses.
  void imagePathsComeOnlyFromThisDevice() {
    auto s = start();
    QVERIFY(s);
    // Both fields hold absolute paths of the local system, and att-9 is an id this device has
    // recorded no file for.
    ChatAttachment foreign;
    foreign.attachmentId = QStringLiteral("att-9");
    foreign.accessUrl = QStringLiteral("/etc/passwd");
    foreign.localPath = QStringLiteral("/etc/hostname");
    const std::optional<QString> resolved = runTask(s->home->chatScreen().resolveAttachmentImagePath(foreign));
    QVERIFY(!resolved || resolved->startsWith(QStringLiteral("http")));
  }

  // Opening stores the document under its attachment and shows it in the application when it can; an archive
  // is only stored ("已保存到 <path>"); a download says where the file lies; a revoked attachment fails cleanly.
  void openingAndDownloadingDocuments() {
    auto s = start();
    QVERIFY(s);
    FakeUploadsServer uploads(&s->fixture.backend);
    QTemporaryDir folders;
    s->home->chatScreen().setAttachmentStorageFolders({folders.filePath(QStringLiteral("data")),
                                                       folders.filePath(QStringLiteral("tmp")),
                                                       folders.filePath(QStringLiteral("gallery"))});
    QList<AttachmentDocument> shown;
    AttachmentDocumentOpener::setOpener([&](QWidget*, const AttachmentDocument& document) {
      shown << document;
      return true;
    });
    // The opener is static and refers to local variables, so it must be reset on every way out,
    // including the early return of a failed check. Being declared after the list, the guard runs
    // before the list is destroyed.
    const auto restore = qScopeGuard([] { AttachmentDocumentOpener::setOpener({}); });
    const auto attachmentOf = [&](const QString& name, const QByteArray& bytes, std::optional<QString> mime) {
      ChatAttachment attachment;
      attachment.attachmentId = uploads.store(name, bytes);
      attachment.fileName = name;
      attachment.mimeType = mime;
      return attachment;
    };
    const ChatAttachment pdf = attachmentOf(QStringLiteral("report.PDF"), "%PDF-1.4", std::nullopt);
    const ChatAttachment zip =
        attachmentOf(QStringLiteral("路线轨迹.zip"), "PK\x05\x06", QStringLiteral("application/zip"));
    const QString files = folders.filePath(QStringLiteral("data/attachments/files/"));

    s->home->chatScreen().openAttachment(nullptr, pdf);
    QVERIFY(waitUntil([&] { return !shown.isEmpty(); }));
    QCOMPARE(shown.first().kind, AttachmentPreviewKind::pdf);
    QCOMPARE(shown.first().fileName, QStringLiteral("report.PDF"));
    // The kind and the type are judged apart: with no type given, the type falls back to the
    // general binary one while the document still counts as a PDF.
    QCOMPARE(shown.first().mimeType, QStringLiteral("application/octet-stream"));
    QCOMPARE(shown.first().path, files + *pdf.attachmentId + QStringLiteral("/report.PDF"));

    const QString zipPath = files + *zip.attachmentId + QStringLiteral("/路线轨迹.zip");
    s->home->chatScreen().openAttachment(nullptr, zip);
    QVERIFY(waitUntil([&] { return !s->toasts.isEmpty(); }));
    // Taking the toast out empties the list, so the next wait can end only on a new one.
    QCOMPARE(s->toasts.takeFirst(), QStringLiteral("已保存到 ") + zipPath);
    QCOMPARE(shown.size(), 1);
    QVERIFY(QFileInfo(zipPath).isFile());

    s->home->chatScreen().downloadAttachment(nullptr, pdf);
    QVERIFY(waitUntil([&] { return !s->toasts.isEmpty(); }));
    // The path is the one the document was opened from above, so a download does not put it in a
    // second place.
    QCOMPARE(s->toasts.takeFirst(), QStringLiteral("已下载到 ") + shown.first().path);

    uploads.revoke(*zip.attachmentId);
    ChatAttachment revoked = zip;
    // A new id, because the archive saved above still lies on disk under its own id.
    revoked.attachmentId = QStringLiteral("att-gone");
    s->home->chatScreen().openAttachment(nullptr, revoked);
    QVERIFY(waitUntil([&] { return !s->toasts.isEmpty(); }));
    QCOMPARE(s->toasts.takeFirst(), QStringLiteral("附件打开失败，请稍后重试"));
  }

  // The viewer opened at −3 shows the first picture; saving after paging to the third puts the third one
  // into the gallery folder.
  void galleryGetsThePictureTheViewerShows() {
    auto s = start();
    QVERIFY(s);
    FakeUploadsServer uploads(&s->fixture.backend);
    QTemporaryDir folders;
    const QString gallery = folders.filePath(QStringLiteral("Pictures/Tovan"));
    s->home->chatScreen().setAttachmentStorageFolders(
        {folders.filePath(QStringLiteral("data")), folders.filePath(QStringLiteral("tmp")), gallery});
    QList<ChatAttachment> pictures;
    for (const QString& name : {QStringLiteral("山脊.png"), QStringLiteral("湖边.png"), QStringLiteral("步道.png")}) {
      ChatAttachment picture;
      picture.fileName = name;
      picture.kind = QStringLiteral("image");
      picture.mimeType = QStringLiteral("image/png");
      // The content is the file's own name in UTF-8, so the bytes alone tell at the end which
      // picture was saved.
      picture.attachmentId = uploads.store(name, name.toUtf8());
      pictures << picture;
    }
    QWidget window;
    window.resize(800, 600);
    window.show();
    s->home->chatScreen().previewImageAttachments(&window, pictures, -3);
    ImagePreviewPage* page = nullptr;
    // The assignment inside the condition leaves the found page in the variable when the wait
    // succeeds.
    QVERIFY(waitUntil([&] { return (page = window.findChild<ImagePreviewPage*>()) != nullptr; }));
    QCOMPARE(page->currentIndex(), 0);
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("image-preview-next")), Qt::LeftButton);
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("image-preview-next")), Qt::LeftButton);
    QCOMPARE(page->currentIndex(), 2);
    page->saveButton()->click();
    QVERIFY(waitUntil([&] { return !s->toasts.isEmpty(); }));
    QCOMPARE(s->toasts, QStringList{QStringLiteral("已保存到系统相册")});
    // The folder must hold this one file, so neither the picture shown first nor the one paged
    // past was saved.
    QCOMPARE(QDir(gallery).entryList(QDir::Files), QStringList{QStringLiteral("步道.png")});
    QFile saved(QDir(gallery).filePath(QStringLiteral("步道.png")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QStringLiteral("步道.png").toUtf8());
  }
};

// The test class is defined in this .cpp file, so its moc output has to be included below for its
// slots to be found.
QTEST_MAIN(TestHomeAttachments)
#include "tst_home_attachments.moc"
