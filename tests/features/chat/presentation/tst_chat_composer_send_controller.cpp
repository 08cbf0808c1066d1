// The chat page's send path against the fake server: text with mentions, images with a caption, the answer to
// an open agent question, and what the composer looks like afterwards.
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "chat_message_fixtures.h"
#include "chat_sending_fixture.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "fake_uploads_server.h"
#include "features/chat/data/store/chat_attachment_send_service.h"
#include "features/chat/data/store/chat_text_drafts_view_model.h"
#include "features/chat/data/store/local_chat_text_draft_repository.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"
#include "features/chat/presentation/composer/chat_composer_draft_binding.h"
#include "features/chat/presentation/composer/chat_composer_send_controller.h"
#include "features/uploads/data/uploads_repository.h"
#include "features/uploads/data/uploads_repository_gateway.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Images go up as they are.
class PassThroughPreprocessor final : public ImageUploadPreprocessor {
 public:
  QCoro::Task<CompressedAttachmentFile> prepareForUpload(LocalAttachmentFile file, AttachmentPurpose) override {
    co_return CompressedAttachmentFile(std::move(file));
  }
};

// Remembers only the last envelope written. Reading always gives an empty one, so no test starts
// with a draft, and clear() leaves the stored value alone, so a draft disappears from it only
// through a later write.
class NoStore final : public ChatTextDraftStore {
 public:
  QCoro::Task<ChatTextDraftStoreEnvelope> read(QString) override { co_return ChatTextDraftStoreEnvelope::empty(); }
  QCoro::Task<void> write(QString, ChatTextDraftStoreEnvelope envelope) override {
    stored = envelope;
    co_return;
  }
  QCoro::Task<void> clear(QString) override { co_return; }
  ChatTextDraftStoreEnvelope stored;
};

// The status and whether the questions array is filled can be varied separately. The single
// question text is present in both forms, so it cannot tell a free-text question from a structured
// one.
JsonObject questionMetadata(const QString& status, bool structured) {
  JsonArray questions;
  if (structured) questions.append(JsonObject{{u"question"_s, u"选哪个？"_s}, {u"options"_s, JsonArray{}}});
  return JsonObject{{u"guided_question"_s, JsonObject{{u"task_id"_s, u"t1"_s},
                                                      {u"conversation_id"_s, u"c1"_s},
                                                      {u"question"_s, u"你想部署到哪里？"_s},
                                                      {u"status"_s, status},
                                                      {u"questions"_s, questions}}}};
}

}  // namespace

class ChatComposerSendControllerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sendKindDecision_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("images");
    QTest::addColumn<bool>("question");
    QTest::addColumn<bool>("leftGroup");
    QTest::addColumn<int>("kind");
    QTest::newRow("text") << u" 你好 "_s << 0 << false << false << int(ChatComposerSendKind::text);
    // A space, an ideographic space and a line break: together they still count as no text.
    QTest::newRow("blank text") << u" \u3000\n"_s << 0 << false << false << int(ChatComposerSendKind::nothing);
    QTest::newRow("images with a blank text") << u" "_s << 2 << false << false << int(ChatComposerSendKind::images);
    // Attachments win over an open question, so the text becomes a caption here and not the
    // answer.
    QTest::newRow("images before an open question")
        << u"看图"_s << 1 << true << false << int(ChatComposerSendKind::images);
    QTest::newRow("open question") << u"生产"_s << 0 << true << false << int(ChatComposerSendKind::guidedAnswer);
    QTest::newRow("blank answer") << u" "_s << 0 << true << false << int(ChatComposerSendKind::nothing);
    // Text and an image are both present, which shows that having left the group overrides every
    // other choice.
    QTest::newRow("left group") << u"你好"_s << 1 << false << true << int(ChatComposerSendKind::nothing);
  }
  void sendKindDecision() {
    QFETCH(QString, text);
    QFETCH(int, images);
    QFETCH(bool, question);
    QFETCH(bool, leftGroup);
    QFETCH(int, kind);
    ChatComposerSubmission submission;
    submission.text = text;
    for (int i = 0; i < images; ++i) submission.images.append(LocalAttachmentFile{u"/tmp/x.png"_s});
    // A default snapshot is enough, since the decision depends on whether a question is set and
    // not on its content.
    if (question) submission.openQuestion = GuidedQuestionSnapshot();
    QCOMPARE(int(chatComposerSendKind({u"c1"_s, true, leftGroup}, submission)), kind);
  }

  void openFreeTextQuestionIsTheNewestAnswerableOne() {
    const auto message = [](const QString& id, std::optional<JsonObject> metadata) {
      return chatMessage({.messageId = id, .metadata = std::move(metadata)});
    };
    QVERIFY(!activeUnstructuredGuidedQuestion({message(u"m1"_s, std::nullopt)}));
    // Each message fails one condition: the first is free text but already answered, the second is
    // waiting but structured.
    QVERIFY(!activeUnstructuredGuidedQuestion({message(u"m1"_s, questionMetadata(u"answered"_s, false)),
                                               message(u"m2"_s, questionMetadata(u"waiting"_s, true))}));
    // Only m1 is both waiting and free text. The completed question and the plain message after it
    // must not hide it.
    const std::optional<GuidedQuestionSnapshot> open = activeUnstructuredGuidedQuestion(
        {message(u"m1"_s, questionMetadata(u"waiting"_s, false)),
         message(u"m2"_s, questionMetadata(u"completed"_s, false)), message(u"m3"_s, std::nullopt)});
    QVERIFY(open);
    QCOMPARE(open->question, u"你想部署到哪里？"_s);
  }

  void textWithMentionsReachesTheServerAndTheComposerIsCleared() {
    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    auto drafts = std::make_shared<NoStore>();
    auto repository = std::make_shared<LocalChatTextDraftRepository>(u"me"_s, drafts);
    ChatTextDraftsViewModel viewModel(repository);
    // The drafts are loaded before the binding is created, so saving starts from a finished load.
    runTask(viewModel.load());
    MentionTextEditingController composer;
    ChatComposerDraftBinding binding(&composer, u"c1"_s, &viewModel);
    composer.setValue(TextEditingValue{u"你好 "_s, TextSelection::collapsed(3), {}});
    // The same agent is mentioned twice on purpose: both tokens stay in the text, but the list of
    // mentions must name the agent once.
    composer.insertMention(MessageMentionTarget{u"agent"_s, u"a1"_s, u"小助手"_s, u"@小助手"_s});
    composer.insertMention(MessageMentionTarget{u"agent"_s, u"a1"_s, u"小助手"_s, u"@小助手"_s});
    // Saving happens in the background. Seeing the draft stored first gives meaning to the later
    // check that it is gone, which would also hold if it had never been saved.
    QVERIFY(waitUntil([&] { return drafts->stored.drafts.contains(u"c1"_s); }));

    ChatComposerSendController controller(&store);
    QList<LocalAttachmentFile> pending;
    // Empties the composer at once and returns what it held, before anything is sent. The user can
    // go on typing while send() works on its own copy.
    ChatComposerSubmission submission =
        ChatComposerSendController::takeSubmission(composer, &binding, true, pending, std::nullopt);
    QCOMPARE(composer.text(), QString());
    QCOMPARE(submission.mentions.size(), 1);
    QCOMPARE(runTask(controller.send({u"c1"_s, true}, submission)), ChatComposerSendKind::text);

    QVERIFY(waitUntil([&] { return f.commands(u"message.send"_s).size() == 1; }));
    const JsonObject data = f.commands(u"message.send"_s).first().plainData();
    // The space after the last token is trimmed away, while the spaces between the tokens stay.
    QCOMPARE(data.value(u"content").toString(), u"你好 @小助手 @小助手"_s);
    QCOMPARE(data.value(u"mentions").toArray().size(), 1);
    QVERIFY(waitUntil([&] { return !drafts->stored.drafts.contains(u"c1"_s); }));

    // Outside a group mentions stay behind; a blank text sends nothing.
    composer.insertMention(MessageMentionTarget{u"user"_s, u"u2"_s, u"乙"_s, u"@乙"_s});
    // The false flag drops the mentions from the submission, though the composer held one. The
    // token count shows that they are removed from the composer too and cannot slip into the next
    // message.
    submission = ChatComposerSendController::takeSubmission(composer, nullptr, false, pending, std::nullopt);
    QVERIFY(submission.mentions.isEmpty());
    QCOMPARE(composer.tokenCount(), 0);
    QCOMPARE(runTask(controller.send({u"c1"_s}, ChatComposerSubmission{u"  "_s})), ChatComposerSendKind::nothing);
    // Nothing signals that a message was not sent, so a wrong one gets a moment to arrive before
    // the count is compared. The 1 is the message from the first half.
    QTest::qWait(50);
    QCOMPARE(f.commands(u"message.send"_s).size(), 1);
  }

  void imagesAreUploadedAndSentWithTheTextAsCaption() {
    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    // Added to the backend that also serves the chat, so one base URL covers both the uploads and
    // the message that refers to them.
    FakeUploadsServer uploads(&f.chat.backend);
    auto client =
        HttpClientFactory(ApiConfig::resolve(f.chat.backend.baseUrl())).create(u"t"_s, HttpTimeoutConfig::uploads());
    // The layers from the service down to HTTP are the real ones. Only the preprocessing is
    // replaced, so the files go up unchanged.
    auto service = std::make_shared<ChatAttachmentSendService>(
        std::make_shared<UploadsRepositoryGateway>(
            std::make_shared<UploadsRepository>(UploadsApi::create(std::move(client)))),
        std::make_shared<PassThroughPreprocessor>());
    // Deletes its files when the slot ends, so it has to outlive the send that reads them.
    QTemporaryDir dir;
    QList<LocalAttachmentFile> pending;
    for (int i = 0; i < 2; ++i) {
      QImage image(8, 8, QImage::Format_RGB32);
      image.fill(i ? Qt::red : Qt::blue);
      const QString path = dir.filePath(u"p%1.png"_s.arg(i));
      QVERIFY(image.save(path, "PNG"));
      // The size comes from the file on disk, so the entry can be built only after the image has
      // been saved.
      pending.append(LocalAttachmentFile{path, u"图%1.png"_s.arg(i), u"image/png"_s, QFileInfo(path).size(),
                                         ChatAttachmentKind::image});
    }
    MentionTextEditingController composer;
    composer.setValue(TextEditingValue{u"  两张图 "_s, TextSelection::collapsed(6), {}});
    ChatComposerSendController controller(&store, service);
    QStringList failures;
    connect(&controller, &ChatComposerSendController::sendFailed, this, [&](const QString& m) { failures << m; });
    const ChatComposerSubmission submission =
        ChatComposerSendController::takeSubmission(composer, nullptr, false, pending, std::nullopt);
    // The list is passed by reference and emptied, leaving the submission as the only holder of
    // the images.
    QVERIFY(pending.isEmpty());
    QCOMPARE(runTask(controller.send({u"c1"_s}, submission), 20'000), ChatComposerSendKind::images);
    // Compared before the upload count, so a failed send shows its message in the test output
    // instead of just a wrong number.
    QCOMPARE(failures, QStringList());
    QCOMPARE(uploads.files().size(), 2);
    QVERIFY(waitUntil([&] { return f.commands(u"message.send"_s).size() == 1; }));
    const JsonObject data = f.commands(u"message.send"_s).first().plainData();
    QCOMPARE(data.value(u"content").toString(), u"两张图"_s);
    // Both images travel in one message with the trimmed text as its caption, not in a message
    // each.
    QCOMPARE(data.value(u"attachments").toArray().size(), 2);
  }

  void anOpenQuestionIsAnsweredInsteadOfSendingAMessage() {
    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    ChatComposerSendController controller(&store);
    ChatComposerSubmission submission;
    submission.text = u"  测试环境 "_s;
    // Parsed from metadata and not left at its defaults, because the answer needs the task id and
    // the question text.
    submission.openQuestion = GuidedQuestionSnapshot::fromMetadata(questionMetadata(u"waiting"_s, false));
    QCOMPARE(runTask(controller.send({u"c1"_s}, submission)), ChatComposerSendKind::guidedAnswer);
    QVERIFY(waitUntil([&] { return f.commands(u"agent_question.answer"_s).size() == 1; }));
    const JsonObject data = f.commands(u"agent_question.answer"_s).first().plainData();
    QCOMPARE(data.value(u"content").toString(), u"测试环境"_s);
    // The answer is sent twice: as plain content and in a map whose key is the text of the
    // question.
    QCOMPARE(data.value(u"answers").toObject().value(u"你想部署到哪里？").toString(), u"测试环境"_s);
    QCOMPARE(data.value(u"task_id").toString(), u"t1"_s);
    // An answer takes the place of a chat message. Sending both would put the same text in the
    // conversation a second time.
    QVERIFY(f.commands(u"message.send"_s).isEmpty());
  }

  void failuresAreReportedNotThrown() {
    // Starts without a repository, so the first send has no connection to use and must report that
    // through the signal.
    ChatComposerSendController controller(nullptr);
    QStringList failures;
    connect(&controller, &ChatComposerSendController::sendFailed, this, [&](const QString& m) { failures << m; });
    runTask(controller.send({u"c1"_s}, ChatComposerSubmission{u"你好"_s}));
    QCOMPARE(failures, QStringList{u"聊天连接不可用，请稍后重试。"_s});

    ChatSendingFixture f;
    LiveChatRepository& store = f.start();
    // The same controller is used again, which shows that a failed send does not block it once a
    // repository is set.
    controller.setRepository(&store);
    ChatComposerSubmission withImage{u"说明"_s};
    withImage.images.append(LocalAttachmentFile{u"/nonexistent/x.png"_s});
    runTask(controller.send({u"c1"_s}, withImage));  // no upload service
    // One failure from each send. For the second only the count is checked, not the wording.
    QCOMPARE(failures.size(), 2);
  }
};

// Runs with a core application and no GUI. That is enough for the event loop, network and QImage,
// but a test that creates widgets here would need QTEST_MAIN.
QTEST_GUILESS_MAIN(ChatComposerSendControllerTest)
#include "tst_chat_composer_send_controller.moc"
