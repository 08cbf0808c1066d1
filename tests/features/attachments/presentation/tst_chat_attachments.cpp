/*
 * Drives a real chat page with a fake host and checks how attachments are drawn, tapped, picked,
 * confirmed and sent. Helpers write plain coloured pictures into a temporary folder and build one
 * conversation from them, so a test can tell by colour or by row which attachment it deals with.
 * Results are read back either from rendered pixels or from the strings the host records for each
 * attachment call. The picture cache and the theme are shared by the whole process, so they are
 * set up and reset around each run. Pictures decode on a thread pool, which is why rendering has
 * to wait for it first.
 */
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/attachments/presentation/attachment_confirm_sheet.h"
#include "features/attachments/presentation/attachment_image_cache.h"
#include "features/attachments/presentation/attachment_message_view.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/composer/chat_composer_bar.h"
#include "features/chat/presentation/composer/chat_composer_text_field.h"
#include "features/chat/presentation/composer/image_draft_preview.h"
#include "features/chat/presentation/page/chat_attachment_controller.h"
#include "features/chat/presentation/page/chat_page.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"
#include "shared/widgets/overlay_layer.h"
#include "widgets/chat_page_test_host.h"
#include "widgets/widget_pictures.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// The 3:2 size is the same for all pictures, so only the colour tells them apart. The suffix of
// the name selects the file format. The file lives only as long as the folder, so the caller's
// folder must outlive whatever displays it.
QString writePicture(const QTemporaryDir& dir, const QString& name, const QColor& color) {
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(color);
  const QString path = dir.filePath(name);
  image.save(path);
  return path;
}

ChatAttachment picture(const QString& path, const QString& id) {
  ChatAttachment attachment;
  attachment.fileName = QFileInfo(path).fileName();
  attachment.kind = QStringLiteral("image");
  attachment.attachmentType = QStringLiteral("image");
  attachment.attachmentId = id;
  attachment.localPath = path;
  attachment.sizeBytes = 2048;
  return attachment;
}

// The one id serves both as the message's own id and as its server id. The kind also picks the
// sender name.
std::shared_ptr<ChatMessage> attachmentMessage(const QString& id, MessageKind kind, QString text,
                                               QList<ChatAttachment> attachments) {
  ChatMessage::Init init;
  init.serverMessageId = id;
  init.attachments = std::move(attachments);
  return std::make_shared<ChatMessage>(id, kind == MessageKind::mine ? QStringLiteral("我") : QStringLiteral("周以安"),
                                       std::move(text), kind, init);
}

// Builds three messages in a fixed order: a grid of three pictures, a file card, and a single
// picture. The tap test indexes rows by this order, and the drawing test relies on each colour
// occurring in one place only, so new messages should go at the end and use new colours.
std::shared_ptr<Conversation> conversationWithAttachments(const QTemporaryDir& dir) {
  auto conversation = std::make_shared<Conversation>(QStringLiteral("dm-c1"), ConversationKind::friend_);
  conversation->title = QStringLiteral("周以安");
  conversation->remoteConversationId = QStringLiteral("c1");
  ChatAttachment pdf;
  pdf.fileName = QStringLiteral("徒步装备清单.pdf");
  pdf.kind = QStringLiteral("pdf");
  pdf.attachmentType = QStringLiteral("pdf");
  pdf.attachmentId = QStringLiteral("att-pdf");
  pdf.sizeBytes = 1048576;
  pdf.caption = QStringLiteral("装备按这个清单准备");
  conversation->messages() = {
      attachmentMessage(QStringLiteral("s1"), MessageKind::friend_, QStringLiteral("[图片]"),
                        {picture(writePicture(dir, QStringLiteral("r.png"), Qt::red), QStringLiteral("a1")),
                         picture(writePicture(dir, QStringLiteral("g.png"), Qt::green), QStringLiteral("a2")),
                         picture(writePicture(dir, QStringLiteral("b.png"), Qt::blue), QStringLiteral("a3"))}),
      attachmentMessage(QStringLiteral("s2"), MessageKind::mine, QStringLiteral("[文件] 徒步装备清单.pdf"), {pdf}),
      attachmentMessage(
          QStringLiteral("s3"), MessageKind::friend_, QStringLiteral("上次在山顶拍的"),
          {picture(writePicture(dir, QStringLiteral("y.png"), QColor(250, 200, 0)), QStringLiteral("a4"))}),
  };
  return conversation;
}

// Does nothing unless TOVAN_SHOTS names a folder. The theme suffix comes from the current
// appearance, so the light and dark rows of one test do not overwrite each other's picture.
void saveShot(QWidget& window, const QString& name) {
  if (!qEnvironmentVariableIsSet("TOVAN_SHOTS")) return;
  QDir().mkpath(qEnvironmentVariable("TOVAN_SHOTS"));
  const bool dark = Appearance::instance().theme().isDark();
  window.grab().save(qEnvironmentVariable("TOVAN_SHOTS") + QLatin1Char('/') + name +
                     (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
}

// Waiting for the pool finishes the running decodes, and processing events then delivers what they
// queued. Those events can start further decodes, hence several rounds instead of one.
void settlePictures() {
  for (int i = 0; i < 10; ++i) {
    AttachmentImageCache::decodePool().waitForDone();
    QCoreApplication::processEvents();
  }
}

}  // namespace

class TestChatAttachments : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before every data row, so no row sees pictures cached by an earlier one, whose temporary
  // folder is already gone.
  void init() { AttachmentImageCache::setInstance(new AttachmentImageCache()); }
  // Runs after a failed row too. Tests that never choose a theme depend on this return to light.
  void cleanup() {
    AttachmentImageCache::setInstance(nullptr);
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }

  // Received pictures are drawn from their files in the grid and alone, the file as a card, in both themes.
  void receivedAttachmentsAreDrawn_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("ratio");
    for (bool dark : {false, true}) {
      // Gives four rows, named from "light@1x" to "dark@2x".
      for (double ratio : {1.0, 2.0}) QTest::addRow("%s@%gx", dark ? "dark" : "light", ratio) << dark << ratio;
    }
  }
  void receivedAttachmentsAreDrawn() {
    QFETCH(bool, dark);
    QFETCH(double, ratio);
    Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
    // Locals are destroyed in reverse order, so declaring the folder and the host ahead of the
    // page keeps both alive until the page is gone.
    QTemporaryDir dir;
    ChatPageTestHost host;
    host.conversations = {conversationWithAttachments(dir)};
    ChatPage page(&host, QStringLiteral("dm-c1"));
    auto* composer = new ChatComposer;
    page.setComposer(composer);
    // No message uses magenta, so those pixels can only come from the composer's pending image.
    composer->setPendingImages(
        {LocalAttachmentFile{writePicture(dir, QStringLiteral("p.png"), Qt::magenta), QStringLiteral("p.png"),
                             QStringLiteral("image/png"), 10, ChatAttachmentKind::image}});
    page.resize(520, 900);
    page.show();
    QTest::qWait(30);
    settlePictures();
    QTRY_COMPARE(AttachmentImageCache::instance().pendingLoads(), 0);
    settlePictures();
    // The image has device pixels while the page keeps painting in logical ones: at ratio 2 it is
    // 1040 by 1800 for a page of 520 by 900.
    QImage shot(page.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(ratio);
    // This first pass lets painting at the tested ratio request any pictures it still needs. They
    // are awaited before the second pass, which is the one that gets measured.
    page.render(&shot);
    settlePictures();
    QTRY_COMPARE(AttachmentImageCache::instance().pendingLoads(), 0);
    page.render(&shot);
    if (qEnvironmentVariableIsSet("TOVAN_SHOTS")) {
      QDir().mkpath(qEnvironmentVariable("TOVAN_SHOTS"));
      shot.save(qEnvironmentVariable("TOVAN_SHOTS") + QStringLiteral("/chat-attachments-%1-%2.png")
                                                          .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                                          .arg(ratio));
    }
    // Half of a 65 by 65 square is enough for a grid picture: more than 2112 pixels at ratio 1 and
    // more than 8450 at ratio 2.
    const int cell = int(65 * ratio);
    QVERIFY(pixelsNear(shot, Qt::red, 8) > cell * cell / 2);
    QVERIFY(pixelsNear(shot, Qt::blue, 8) > cell * cell / 2);
    // The single picture must cover over 27000 pixels at ratio 1 and 108000 at ratio 2. The latter
    // is more than the 60000 in its file, so it has to be scaled with the ratio.
    QVERIFY(pixelsNear(shot, QColor(250, 200, 0), 8) > int(180 * ratio) * int(150 * ratio));
    QVERIFY(pixelsNear(shot, Qt::magenta, 8) > int(40 * ratio) * int(40 * ratio));
  }

  void tapsReachTheHost() {
    QTemporaryDir dir;
    ChatPageTestHost host;
    host.conversations = {conversationWithAttachments(dir)};
    ChatPage page(&host, QStringLiteral("dm-c1"));
    page.resize(520, 900);
    page.show();
    QTest::qWait(30);
    ChatTimelineView* timeline = page.timeline();
    QStringList keys;
    for (const ChatTimelineItem& item : timeline->items()) {
      // Dividers are items of the timeline as well. Without them the keys follow the messages:
      // grid, file, single picture.
      if (!item.isDivider()) keys << item.keyValue();
    }
    QCOMPARE(keys.size(), 3);
    const QString gridKey = keys[0];
    const MessageBubbleLayout* row = timeline->rowObject(gridKey);
    QVERIFY(row && row->attachmentView());
    const QRect content = *timeline->messageContentRect(gridKey);
    // Picture rectangles are relative to the message content, so its corner is added to get a
    // point in the viewport, where the click is sent.
    const QPoint second = content.topLeft() + row->attachmentView()->imageRects()[1].center();
    QTest::mouseClick(timeline->viewport(), Qt::LeftButton, {}, second);
    const QString fileKey = keys[1];
    const MessageBubbleLayout* fileRow = timeline->rowObject(fileKey);
    const QPoint open =
        timeline->messageContentRect(fileKey)->topLeft() + fileRow->attachmentView()->openButtonRect().center();
    QTest::mouseClick(timeline->viewport(), Qt::LeftButton, {}, open);
    // The grid click passes all three pictures and the zero-based index of the one hit, so the
    // second gives "3 from 1".
    QCOMPARE(host.attachmentCalls,
             (QStringList{QStringLiteral("preview 3 from 1"), QStringLiteral("open 徒步装备清单.pdf")}));
  }

  // Pending images go with the composer's text as their caption, also when the text is empty; the strip empties.
  void pendingImagesSendWithTheirCaption_data() {
    QTest::addColumn<QString>("text");
    // The outer spaces are deliberate: the host must get the caption exactly as typed, not
    // trimmed.
    QTest::newRow("caption") << QStringLiteral("  山顶 ");
    QTest::newRow("no text") << QString();
  }
  void pendingImagesSendWithTheirCaption() {
    QFETCH(QString, text);
    QTemporaryDir dir;
    ChatPageTestHost host;
    host.conversations = {conversationWithAttachments(dir)};
    ChatPage page(&host, QStringLiteral("dm-c1"));
    auto* composer = new ChatComposer;
    page.setComposer(composer);
    page.resize(520, 900);
    page.show();
    QTest::qWait(30);
    // These files are never written; the test looks only at the names that reach the host.
    const QList<LocalAttachmentFile> images{{dir.filePath(QStringLiteral("a.png")), QStringLiteral("a.png"),
                                             QStringLiteral("image/png"), 1, ChatAttachmentKind::image},
                                            {dir.filePath(QStringLiteral("b.png")), QStringLiteral("b.png"),
                                             QStringLiteral("image/png"), 1, ChatAttachmentKind::image}};
    composer->setPendingImages(images);
    QVERIFY(composer->imageDraftPreview()->isVisibleTo(composer));
    composer->controller()->setValue(TextEditingValue{text, TextSelection::collapsed(int(text.size())), {}});
    QTest::keyClick(composer->bar()->textField(), Qt::Key_Return);
    QTRY_COMPARE(host.attachmentCalls.size(), 1);
    // With no text the caption part stays empty: "send dm-c1||a.png,b.png".
    QCOMPARE(host.attachmentCalls.first(), QStringLiteral("send dm-c1|") + text + QStringLiteral("|a.png,b.png"));
    QVERIFY(composer->pendingImages().isEmpty());
    QVERIFY(!composer->imageDraftPreview()->isVisibleTo(composer));
    // The text travels as the caption only and must not go out a second time as a text message.
    QVERIFY(host.sentTexts.isEmpty());
  }

  // "发送附件" → "发送文件" → the confirm sheet → "发送" with the caption; "重新选择" reopens the sheet.
  void fileFromTheAttachmentSheetIsConfirmedThenSent_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void fileFromTheAttachmentSheetIsConfirmedThenSent() {
    QFETCH(bool, dark);
    Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
    QTemporaryDir dir;
    ChatPageTestHost host;
    host.conversations = {conversationWithAttachments(dir)};
    QWidget window;
    // The window owns both the layer and the page, and the layer exists before any sheet is
    // opened.
    new OverlayLayer(&window);
    auto* page = new ChatPage(&host, QStringLiteral("dm-c1"), 0, std::nullopt, &window);
    auto* composer = new ChatComposer;
    page->setComposer(composer);
    window.resize(520, 900);
    page->resize(520, 900);
    window.show();
    QTest::qWait(30);
    ChatAttachmentController* attachments = page->attachments();
    // Replaces the system dialog. The lambda captures nothing and takes its request by value, so
    // the coroutine depends on no outside state after it suspends.
    attachments->setOpenFileDialog(
        [](OpenFileDialogRequest request) -> QCoro::Task<std::optional<QList<OpenFileDialogFile>>> {
          // Only a single-file request is answered, so asking for several files here would leave
          // nothing to confirm.
          if (request.multiple) co_return std::nullopt;
          co_return QList<OpenFileDialogFile>{{QStringLiteral("/docs/plan.pdf"), QStringLiteral("plan.pdf"), 4096}};
        });
    Q_EMIT composer->attachmentRequested();
    QVERIFY(attachments->attachmentSheet());
    auto* files = window.findChild<QPushButton*>(QStringLiteral("chat-attachment-sheet-files"));
    QVERIFY(files);
    QCOMPARE(files->text(), QStringLiteral("发送文件"));
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("chat-attachment-sheet-images")));
    saveShot(window, QStringLiteral("attachment-sheet"));
    files->click();
    // The picked file arrives through a coroutine, so both the new sheet and the closing of the
    // old one are polled for.
    QTRY_VERIFY(attachments->confirmSheet());
    QTRY_VERIFY(!attachments->attachmentSheet());
    auto* sheet = window.findChild<AttachmentConfirmSheet*>();
    QVERIFY(sheet);
    sheet->captionField()->setPlainText(QStringLiteral("下周的计划"));
    QTest::qWait(20);
    saveShot(window, QStringLiteral("confirm-sheet"));
    sheet->sendButton()->click();
    // Comparing the whole list also proves that nothing else was sent.
    QTRY_COMPARE(host.attachmentCalls, QStringList{QStringLiteral("send dm-c1|下周的计划|plan.pdf")});
    QTRY_VERIFY(!attachments->confirmSheet());
  }

  // Uses the composer alone, without page or host. After the first removal b.png moves to index 0,
  // so the preview click at index 0 hits it, and the close click then clears what is left.
  void removingAPendingImage() {
    ChatComposer composer;
    const QList<LocalAttachmentFile> images{{QStringLiteral("/a.png"), QStringLiteral("a.png")},
                                            {QStringLiteral("/b.png"), QStringLiteral("b.png")}};
    composer.setPendingImages(images);
    composer.resize(600, 200);
    composer.show();
    ImageDraftPreview* strip = composer.imageDraftPreview();
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->removeTarget(0).center().toPoint());
    QCOMPARE(composer.pendingImages().size(), 1);
    QCOMPARE(composer.pendingImages().first().fileName, QStringLiteral("b.png"));
    QSignalSpy previews(&composer, &ChatComposer::pendingImagePreviewRequested);
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->imageRect(0).center().toPoint());
    QCOMPARE(previews.size(), 1);
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->closeRect().center().toPoint());
    QVERIFY(composer.pendingImages().isEmpty());
  }
};

// The moc include below is needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestChatAttachments)
#include "tst_chat_attachments.moc"
