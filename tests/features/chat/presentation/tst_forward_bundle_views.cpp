/*
 * Checks how a forwarded chat record appears as a card in a message row, as a detail page with one
 * tile per item, and as nested blocks inside those tiles. bundleMessage wraps a bundle in a
 * message, and sampleBundle supplies a record with blank preview lines, a blank sender and a
 * nested record, so the text, layout and page tests read the same data. The light theme is set on
 * the shared Appearance instance before each test function. The last slot makes no assertions: it
 * renders the screens into PNG files when an environment variable names a folder, and is skipped
 * otherwise.
 */
#include <QtTest>

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

#include "core/async/detached.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/presentation/forward/forward_bundle_views.h"
#include "features/chat/presentation/forward/forward_views.h"
#include "features/chat/presentation/page/chat_message_context_menu.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"
#include "shared/widgets/overlay_layer.h"

using namespace tovan;

// Lets a ChatAttachment travel inside a QVariant, which addColumn and QFETCH need for the table of
// attachmentHelpers.
Q_DECLARE_METATYPE(tovan::ChatAttachment)

namespace {

// A null bundle is a valid input: the message then carries nothing but its text, which is how the
// tests build a record whose contents are unavailable.
std::shared_ptr<ChatMessage> bundleMessage(const QString& text, std::shared_ptr<ChatForwardBundle> bundle) {
  ChatMessage::Init init;
  init.serverMessageId = QStringLiteral("b1");
  init.forwardBundle = std::move(bundle);
  return std::make_shared<ChatMessage>(QStringLiteral("b1"), QStringLiteral("小林"), text, MessageKind::friend_, init);
}

// Type and MIME type are optional so that a row can tell an absent value from one that is present
// but empty. The size is the same for every attachment, 240 * 1024 bytes.
ChatAttachment attachment(const QString& name, const std::optional<QString>& type, const QString& kind,
                          const std::optional<QString>& mime) {
  ChatAttachment a;
  a.fileName = name;
  a.attachmentType = type;
  a.kind = kind;
  a.mimeType = mime;
  a.sizeBytes = 245760;
  return a;
}

// Builds a fresh bundle on each call, so a test may change its copy without touching another
// test's data. The three items match messageCount.
std::shared_ptr<ChatForwardBundle> sampleBundle() {
  auto bundle = std::make_shared<ChatForwardBundle>();
  bundle->sourceConversationTitle = QStringLiteral("产品讨论群");
  bundle->sourceConversationType = QStringLiteral("群聊");
  bundle->messageCount = 3;
  // Six lines of which two are blank, one made of spaces and one empty. Dropping those leaves
  // four, and the card is expected to show the first three, so the last line proves the limit is
  // applied after the blanks are removed.
  bundle->previewLines = {QStringLiteral("小林: 明天上午十点开会"),
                          QStringLiteral("  "),
                          QStringLiteral("阿杰: 收到"),
                          QStringLiteral(""),
                          QStringLiteral("小林: 会议纪要见附件"),
                          QStringLiteral("多余的一行")};
  ChatForwardBundleItem first;
  first.senderLabel = QStringLiteral("小林");
  first.sourceCreatedAt = QDateTime(QDate(2026, 6, 15), QTime(9, 5));
  first.content = QStringLiteral("明天上午十点在三楼会议室开会，请大家准时参加。");
  ChatForwardBundleItem second;
  // A sender of one space must count as missing; the detail page test looks for the fallback name
  // it causes.
  second.senderLabel = QStringLiteral(" ");
  second.content = QStringLiteral("会议纪要见附件");
  second.attachments = {
      attachment(QStringLiteral("纪要.pdf"), std::nullopt, QStringLiteral("file"), QStringLiteral("application/pdf"))};
  ChatForwardBundleItem third;
  // This item has both content and a nested record. The nested block has to win, so the content
  // text must not get a label of its own.
  third.senderLabel = QStringLiteral("阿杰");
  third.content = QStringLiteral("不会显示：有嵌套记录");
  third.bundle = std::make_shared<ChatForwardBundle>();
  // The inner item has no content, which forces its summary line to be made from the attachment.
  ChatForwardBundleItem inner;
  inner.senderLabel = QStringLiteral("小王");
  inner.attachments = {
      attachment(QStringLiteral("截图.png"), QStringLiteral("image"), QStringLiteral("image"), std::nullopt)};
  third.bundle->items = {inner};
  bundle->items = {first, second, third};
  return bundle;
}

}  // namespace

// Qt Test runs the private slots in order, pairs attachmentHelpers with the table from
// attachmentHelpers_data, and calls init before every function and every table row.
class ForwardBundleViewsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  void cardTexts() {
    // The message text holds no number, so the 3 in the title below has to come from the bundle.
    const auto withBundle = bundleMessage(QStringLiteral("[聊天记录]"), sampleBundle());
    QCOMPARE(ForwardBundleCard::previewLines(*withBundle),
             (QStringList{QStringLiteral("小林: 明天上午十点开会"), QStringLiteral("阿杰: 收到"),
                          QStringLiteral("小林: 会议纪要见附件")}));
    QCOMPARE(ForwardBundleCard::title(ForwardBundleCard::count(*withBundle)), QStringLiteral("[聊天记录] 3条消息"));
    QCOMPARE(ForwardBundleCard::footer(*withBundle), QStringLiteral("产品讨论群 · 群聊"));

    // Without a bundle the count is read back from the text: 12 is parsed out, and title(12)
    // builds the same string again.
    const auto textOnly = bundleMessage(QStringLiteral("[聊天记录] 12条消息"), nullptr);
    QCOMPARE(ForwardBundleCard::title(ForwardBundleCard::count(*textOnly)), QStringLiteral("[聊天记录] 12条消息"));
    QVERIFY(ForwardBundleCard::previewLines(*textOnly).isEmpty());
    QVERIFY(ForwardBundleCard::footer(*textOnly).isEmpty());
    // The marker may stand in the middle of the text, and a tab is accepted between it and the
    // number. With no digits the count is 0, and a title for 0 leaves the number out.
    QCOMPARE(ForwardBundleCard::countFromText(QStringLiteral("看看 [聊天记录]\t7条消息")), 7);
    QCOMPARE(ForwardBundleCard::countFromText(QStringLiteral("[聊天记录] 条消息")), 0);
    QCOMPARE(ForwardBundleCard::title(0), QStringLiteral("[聊天记录]"));

    // A conversation type alone gives no footer. A title alone is trimmed and shown without the
    // separator, so " 小林 " becomes "小林".
    auto typeOnly = std::make_shared<ChatForwardBundle>();
    typeOnly->sourceConversationType = QStringLiteral("群聊");
    QVERIFY(ForwardBundleCard::footer(*bundleMessage(QString(), typeOnly)).isEmpty());
    auto titleOnly = std::make_shared<ChatForwardBundle>();
    titleOnly->sourceConversationTitle = QStringLiteral(" 小林 ");
    QCOMPARE(ForwardBundleCard::footer(*bundleMessage(QString(), titleOnly)), QStringLiteral("小林"));
  }

  void attachmentHelpers_data() {
    QTest::addColumn<ChatAttachment>("item");
    QTest::addColumn<QString>("viewKind");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("label");
    // The type is absent and the kind is the plain "file", so the PDF icon and colour must be
    // worked out from the MIME type or the name's ending.
    QTest::newRow("pdf by mime") << attachment(QStringLiteral("a.pdf"), std::nullopt, QStringLiteral("file"),
                                               QStringLiteral("application/pdf"))
                                 << QStringLiteral("file") << QStringLiteral("file_pdf") << QStringLiteral("#e45b5b")
                                 << QStringLiteral("[文件] a.pdf");
    // The attachment type "image" takes precedence over the kind "file" in all four results.
    QTest::newRow("image type") << attachment(QStringLiteral("b.png"), QStringLiteral("image"), QStringLiteral("file"),
                                              std::nullopt)
                                << QStringLiteral("image") << QStringLiteral("image") << QStringLiteral("#2f80ed")
                                << QStringLiteral("[图片] b.png");
    // The kind "zip" is passed through as the view kind, while icon and colour fall under the
    // archive group. A blank file name leaves the bare prefix without a trailing space.
    QTest::newRow("archive") << attachment(QStringLiteral(" "), std::nullopt, QStringLiteral("zip"), std::nullopt)
                             << QStringLiteral("zip") << QStringLiteral("archive") << QStringLiteral("#c7852d")
                             << QStringLiteral("[文件]");
    // These optionals do hold a value, an empty string. Empty has to behave like unknown and fall
    // back to the general file icon and colour.
    QTest::newRow("nothing known") << attachment(QStringLiteral("c"), QString(), QString(), QString())
                                   << QStringLiteral("file") << QStringLiteral("file") << QStringLiteral("#94a1b4")
                                   << QStringLiteral("[文件] c");
  }
  void attachmentHelpers() {
    QFETCH(ChatAttachment, item);
    QFETCH(QString, viewKind);
    QFETCH(QString, icon);
    QFETCH(QString, colour);
    QFETCH(QString, label);
    QCOMPARE(forwardAttachmentViewKind(item), viewKind);
    // The slash forces a match on the whole file name. Without it, "file.svg" would also accept a
    // path ending in "profile.svg".
    QVERIFY(forwardAttachmentIcon(item).assetPath.endsWith(QLatin1Char('/') + icon + QStringLiteral(".svg")));
    // QColor::name() returns lower-case #rrggbb, so the table uses lower case and transparency is
    // not compared.
    QCOMPARE(forwardAttachmentColor(item).name(), colour);
    QCOMPARE(forwardAttachmentLabel(item), label);
  }

  void nestedBlockTexts() {
    const auto bundle = sampleBundle();
    // A reference into the bundle's list, so the local shared pointer has to stay alive for the
    // rest of the test.
    const ChatForwardBundleItem& nestedItem = bundle->items[2];
    QCOMPARE(nestedForwardBundleTitle(nestedItem), QStringLiteral("阿杰 的聊天记录"));
    QCOMPARE(nestedForwardBundleSummaries(*nestedItem.bundle), QStringList{QStringLiteral("小王: [图片] 截图.png")});
    // With no sender the title drops the owner part, and an inner item that has neither sender,
    // text nor attachment yields no summary line instead of an empty one.
    ChatForwardBundleItem anonymous;
    anonymous.bundle = std::make_shared<ChatForwardBundle>();
    anonymous.bundle->items = {ChatForwardBundleItem{}};
    QCOMPARE(nestedForwardBundleTitle(anonymous), QStringLiteral("聊天记录"));
    QVERIFY(nestedForwardBundleSummaries(*anonymous.bundle).isEmpty());
  }

  // Without bundle data the page says so; with it, one tile per item, nested content hidden behind its block.
  void detailPage() {
    QWidget window;
    window.resize(420, 720);
    // The overlay and both pages become children of the window, which deletes them when it goes
    // out of scope.
    new OverlayLayer(&window);
    auto* empty = new ForwardBundleDetailPage(bundleMessage(QStringLiteral("[聊天记录] 12条消息"), nullptr));
    empty->setParent(&window);
    QCOMPARE(empty->itemCount(), 0);
    // QVERIFY leaves the function on failure, so a missing label is reported here and the next
    // line does not dereference null.
    QVERIFY(empty->findChild<QLabel*>(QStringLiteral("forward-bundle-unavailable")));
    QCOMPARE(empty->findChild<QLabel*>(QStringLiteral("forward-bundle-unavailable"))->text(),
             QStringLiteral("聊天记录内容不可用"));

    auto* page = new ForwardBundleDetailPage(bundleMessage(QStringLiteral("[聊天记录]"), sampleBundle()), {}, &window);
    QCOMPARE(page->itemCount(), 3);
    const auto contents = page->findChildren<QLabel*>(QStringLiteral("forward-bundle-item-content"));
    // Three items but two content labels, because the third item shows its nested block instead.
    QCOMPARE(contents.size(), 2);
    QVERIFY(page->findChild<QWidget*>(QStringLiteral("nested-forward-bundle")));
    // The attachment's file name is part of the widget's object name, which is what makes a single
    // attachment findable.
    QVERIFY(page->findChild<QWidget*>(QStringLiteral("forward-bundle-attachment-纪要.pdf")));
    QStringList senders;
    for (auto* label : page->findChildren<QLabel*>(QStringLiteral("forward-bundle-item-sender")))
      senders << label->text();
    QVERIFY(senders.contains(QStringLiteral("未知发送者")));
  }

  // The card inside a message row: its size follows the content (no footer, no previews without data).
  void cardInTheRow() {
    const auto full = bundleMessage(QStringLiteral("[聊天记录]"), sampleBundle());
    const auto bare = bundleMessage(QStringLiteral("[聊天记录] 12条消息"), nullptr);
    // The full card has three preview lines and a footer that the bare one lacks, so at the same
    // offered width it must be taller.
    QVERIFY(ForwardBundleCard::sizeFor(*full, 400).height() > ForwardBundleCard::sizeFor(*bare, 400).height());
    QCOMPARE(ForwardBundleCard::sizeFor(*bare, 400).width(), 260);
    MessageBubbleLayout row(ChatTimelineItem::forMessage(full, chatMessageKeyId(*full)));
    row.layout(420);
    // 10000 is far wider than the row, so equality means the row at 420 gives the card its natural
    // size, neither squeezed nor stretched.
    QCOMPARE(row.partRect(MessageBubblePart::content).size(), ForwardBundleCard::sizeFor(*full, 10000));
  }

  // Pictures for review: set TOVAN_FORWARD_GRAB_DIR (and QT_SCALE_FACTOR=2 for the 2x ones).
  void pictures() {
    const QString dir = qEnvironmentVariable("TOVAN_FORWARD_GRAB_DIR");
    // QSKIP returns from the function, so an ordinary run writes no files and spends no time
    // waiting.
    if (dir.isEmpty()) QSKIP("TOVAN_FORWARD_GRAB_DIR not set");
    QDir().mkpath(dir);
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    for (bool dark : {false, true}) {
      // The theme is switched before any widget of this pass is built, so all windows below are
      // created under it.
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      const QString suffix = (dark ? QStringLiteral("dark") : QStringLiteral("light")) + QStringLiteral("@") + scale;
      auto grab = [&](QWidget& window, const QString& name) {
        // Runs the event loop for 60 ms so that pending show, layout and paint events are handled
        // before the window is rendered.
        QTest::qWait(60);
        window.grab().save(dir + QLatin1Char('/') + name + QLatin1Char('-') + suffix + QStringLiteral(".png"));
      };
      {
        QWidget window;
        window.resize(420, 720);
        auto* overlay = new OverlayLayer(&window);
        Q_UNUSED(overlay);
        auto* page = new ForwardBundleDetailPage(bundleMessage(QStringLiteral("[聊天记录]"), sampleBundle()));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the page to the layout makes the window its parent, which settles who deletes it.
        layout->addWidget(page);
        window.show();
        grab(window, QStringLiteral("bundle-detail"));
      }
      {
        QWidget window;
        window.resize(420, 720);
        auto* overlay = new OverlayLayer(&window);
        Q_UNUSED(overlay);
        QList<ForwardTarget> targets;
        const QStringList titles{QStringLiteral("小林"), QStringLiteral("产品讨论群"), QStringLiteral("助手 Nova"),
                                 QStringLiteral("一个名字非常非常长的群聊会话用来检查省略号是否正常显示"),
                                 QStringLiteral("已解散的群")};
        // The index picks the special cases: 1 has a subtitle, 2 is an agent, 3 has the overlong
        // title and 4 is disabled with a reason.
        for (int i = 0; i < titles.size(); ++i) {
          ForwardTarget target;
          target.conversationId = QStringLiteral("c%1").arg(i);
          target.title = titles[i];
          target.subtitle = i == 1 ? QStringLiteral("8 名成员") : QString();
          target.kind = i == 2 ? ConversationKind::agentPrivate : ConversationKind::friend_;
          if (i == 4) target.disabledReason = QStringLiteral("当前会话不可发送");
          targets.append(target);
        }
        auto* picker = new ForwardTargetPickerPage(targets, 10);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(picker);
        window.show();
        picker->toggleTarget(targets[1]);
        grab(window, QStringLiteral("forward-picker"));
        ForwardResultViewData data;
        data.title = QStringLiteral("部分消息转发失败");
        // The ids c1 and c3 are the ones the loop above gave to the second and fourth target.
        data.failedTargets = {{QStringLiteral("c1"), QStringLiteral("产品讨论群"), QStringLiteral("你已不在该群聊中")},
                              {QStringLiteral("c3"), QStringLiteral("一个名字非常非常长的群聊会话"),
                               QStringLiteral("转发失败，请稍后重试")}};
        showForwardResultSheet(picker, data, [] {});
        grab(window, QStringLiteral("forward-result"));
      }
      {
        QWidget window;
        window.resize(420, 720);
        new OverlayLayer(&window);
        window.show();
        // The window is passed as a parameter and not captured. A coroutine copies its parameters
        // into its frame, but captures stay in the lambda object, which is gone after this
        // statement while the coroutine is still suspended.
        runDetached([](QWidget* context) -> QCoro::Task<void> { co_await showForwardModePicker(context); }(&window));
        grab(window, QStringLiteral("forward-mode"));
      }
      {
        QWidget window;
        window.resize(420, 400);
        new OverlayLayer(&window);
        window.show();
        using Action = int;
        QList<ChatMessageContextMenuItem<Action>> items{
            {0, chatActionGlyph("copy"), QStringLiteral("复制"), false},
            {1, chatActionGlyph("quote"), QStringLiteral("引用"), false},
            {2, chatActionGlyph("forward"), QStringLiteral("转发"), false},
            {3, chatActionGlyph("translate"), QStringLiteral("翻译"), false},
            {4, chatActionGlyph("multi_select"), QStringLiteral("多选"), false},
            {5, glyphs::deleteOutline(), QStringLiteral("删除"), true}};
        auto* menu = new AnchoredChatMessageContextMenu<Action>(
            &window, QPointF(210, 300), items, {}, [] {}, [] {});
        menu->show(&window);
        grab(window, QStringLiteral("message-menu"));
      }
    }
    // The loop ends on the dark theme, and Appearance outlives this function, so the light theme
    // is put back.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

QTEST_MAIN(ForwardBundleViewsTest)
#include "tst_forward_bundle_views.moc"
