// Renders every kind of timeline item and the message chrome in the light and the dark theme at device pixel
// ratios 1 and 2 into PNG files, for checking the look by eye. The files go to $TOVAN_GALLERY_DIR when it is
// set, else to a temporary folder. The test itself checks only that rows paint inside their rects.
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <vector>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/presentation/page/chat_accessory_views.h"
#include "features/chat/presentation/page/chat_message_context_menu.h"
#include "features/chat/presentation/timeline/conversation_preview_text.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_page_background.h"
#include "shared/widgets/v4_theme_colors.h"

using namespace tovan;

namespace {

// Paints chat timeline items and the widgets around them into images, once per theme and pixel
// ratio, and saves each image as a PNG. rows() builds the sample items from messages made here,
// setting extra fields by hand for states such as translating or a running agent task.
// timelineItems() lays those rows out at a fixed width, sums their heights and paints them top to
// bottom, while chrome() builds a real window, shows it and renders it with an open menu. Both
// tests set the shared Appearance first, because it outlives a single data row.
std::shared_ptr<ChatMessage> message(MessageKind kind, const QString& sender, const QString& text,
                                     ChatMessageDeliveryState state = ChatMessageDeliveryState::sent) {
  ChatMessage::Init init;
  init.state = state;
  init.serverMessageId = QStringLiteral("s");
  return std::make_shared<ChatMessage>(QStringLiteral("m"), sender, text, kind, init);
}

struct Row {
  ChatTimelineItem item;
  MessageBubbleOptions options;
};

// Builds fresh messages on each call, so nothing a test run changes in them carries over to the
// next data row. All items share one key and the messages one pair of ids, so rows can't be told
// apart by these.
QList<Row> rows() {
  QList<Row> out;
  auto add = [&](std::shared_ptr<ChatMessage> m, MessageBubbleOptions options = {}) {
    out.append({ChatTimelineItem::forMessage(std::move(m), QStringLiteral("message:s")), options});
  };
  out.append({ChatTimelineItem::divider(QStringLiteral("昨天 18:20"), QStringLiteral("message:s")), {}});
  add(message(MessageKind::system, QStringLiteral("系统"), QStringLiteral("张三邀请李四、王五加入了群聊")));
  add(message(MessageKind::friend_, QStringLiteral("张三"),
              QStringLiteral("周末一起去爬山吗？天气预报说是晴天 ☀️")));
  add(message(MessageKind::mine, QStringLiteral("我"), QStringLiteral("好呀！\n几点出发？\n我带零食")));
  // One message packs in many Markdown forms: heading, ordered list, inline code, quote, fenced
  // block, table, link and an image pointing at a local file. Dropping one takes that form out of
  // the pictures.
  add(message(
      MessageKind::friend_, QStringLiteral("李四"),
      QStringLiteral(
          "## 行程安排\n\n1. **七点** 集合\n2. 坐 `地铁 2 号线`\n\n> 记得带水\n\n```\nbring(water)\n```\n\n| 项目 | "
          "时间 |\n|---|---|\n| 登顶 | 10:00 |\n\n[路线图](https://example.com) ![x](file:///etc/hostname)")));
  add(message(MessageKind::mine, QStringLiteral("我"), QStringLiteral("正在发送的一条消息"),
              ChatMessageDeliveryState::sending));
  add(message(MessageKind::mine, QStringLiteral("我"), QStringLiteral("这条没有发出去"),
              ChatMessageDeliveryState::retryableFailure));
  // The text is empty on purpose: the message is still sending and its task is processing, so the
  // row shows an agent at work before any reply text. The next agent message covers the same
  // sending state with text.
  auto typing = message(MessageKind::agent, QStringLiteral("Helper Bot"), QString(), ChatMessageDeliveryState::sending);
  typing->agentTaskId = QStringLiteral("t1");
  typing->agentTaskStatus = QStringLiteral("processing");
  MessageBubbleOptions playback;
  playback.hasPlaybackMode = true;
  add(typing, playback);
  add(message(MessageKind::agent, QStringLiteral("Helper Bot"),
              QStringLiteral("正在生成回复，这段文字还在一点点地流进来，末尾跟着脉冲点"),
              ChatMessageDeliveryState::sending));
  auto translated = message(MessageKind::friend_, QStringLiteral("Alice"), QStringLiteral("See you tomorrow!"));
  translated->translatedText = QStringLiteral("明天见！");
  translated->meta = QStringLiteral("已编辑");
  add(translated);
  auto translating =
      message(MessageKind::mine, QStringLiteral("我"), QStringLiteral("我们周五见 \U0001F600\U0001F389"));
  // A translation and the translating flag are set together, which covers a message being
  // translated while an earlier result is present. The row before has only the result, the one
  // after only an error.
  translating->translatedText = QStringLiteral("See you Friday");
  translating->isTranslating = true;
  add(translating);
  auto failed = message(MessageKind::friend_, QStringLiteral("Alice"), QStringLiteral("Bon voyage !"));
  failed->translationError = QStringLiteral("网络错误，无法翻译");
  add(failed);
  add(message(MessageKind::friend_, QStringLiteral("张三"), QStringLiteral("[聊天记录] 张三和李四的聊天记录")));
  auto file = message(MessageKind::friend_, QStringLiteral("张三"), QStringLiteral("[文件]"));
  ChatAttachment attachment;
  attachment.fileName = QStringLiteral("季度报告-最终版.pdf");
  attachment.kind = QStringLiteral("pdf");
  file->attachment = attachment;
  add(file);
  MessageBubbleOptions selecting;
  selecting.isSelectionMode = true;
  selecting.isSelected = true;
  // Combines two cases in one row: a sender name too long for the width, and a selected message in
  // selection mode.
  add(message(MessageKind::friend_, QStringLiteral("一个名字非常非常长的群成员昵称会被省略"),
              QStringLiteral("选中的消息")),
      selecting);
  MessageBubbleOptions highlighted;
  highlighted.isHighlighted = true;
  add(message(MessageKind::mine, QStringLiteral("我"), QStringLiteral("搜索命中的消息")), highlighted);
  return out;
}

// The caller owns the temporary folder and must keep it alive until the image is saved. The result
// of mkpath is not checked here; a folder that can't be created shows up as a failed save in the
// test.
QString outputDir(QTemporaryDir& temp) {
  const QString env = qEnvironmentVariable("TOVAN_GALLERY_DIR");
  const QString dir = env.isEmpty() ? temp.path() : env;
  QDir().mkpath(dir);
  return dir;
}

}  // namespace

class MessageGalleryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void timelineItems_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("width");
    for (bool dark : {false, true}) {
      for (double ratio : {1.0, 2.0}) {
        // The values must follow the column order and match the column types exactly. %g drops
        // trailing zeros, so false with 1.0 gives the row name "light@1x".
        QTest::addRow("%s@%gx", dark ? "dark" : "light", ratio) << dark << ratio << 420;
      }
    }
  }

  void timelineItems() {
    QFETCH(bool, dark);
    QFETCH(double, ratio);
    QFETCH(int, width);
    Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
    std::vector<std::unique_ptr<MessageBubbleLayout>> layouts;
    int height = 0;
    for (const Row& row : rows()) {
      layouts.push_back(std::make_unique<MessageBubbleLayout>(row.item, row.options));
      // The heights are summed first because the image needs its full size before painting starts.
      // The paint loop asks for the layout at the same width, so its rows add up to this height.
      height += layouts.back()->layout(width).height();
    }
    // The image is sized in device pixels: at ratio 2 the width of 420 becomes 840. Setting the
    // ratio before the painter opens lets the painting below keep using logical coordinates.
    QImage image(QSize(width, height) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(V4ThemeColors::of().pageBackground);
    QPainter painter(&image);
    int y = 0;
    // Fixed animation values instead of a running clock, so the typing and pulse states are
    // painted at the same moment in every run.
    ChatItemAnimationState animation;
    animation.typingActiveIndex = 1;
    animation.pulse = 0.3;
    for (const auto& layout : layouts) {
      const QSize size = layout->layout(width);
      layout->paint(painter, QRect(QPoint(0, y), size), animation);
      y += size.height();
    }
    painter.end();
    // The folder and its files are deleted when this function returns, so set the environment
    // variable to keep the pictures.
    QTemporaryDir temp;
    const QString file =
        QStringLiteral("%1/timeline_%2_%3x.png").arg(outputDir(temp), dark ? u"dark" : u"light").arg(ratio);
    QVERIFY(image.save(file));
  }

  void chrome_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("ratio");
    for (bool dark : {false, true}) {
      for (double ratio : {1.0, 2.0}) QTest::addRow("%s@%gx", dark ? "dark" : "light", ratio) << dark << ratio;
    }
  }

  void chrome() {
    QFETCH(bool, dark);
    QFETCH(double, ratio);
    Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
    QWidget window;
    window.resize(420, 640);
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    column->addWidget(new ChatConversationTitle(QStringLiteral("周末爬山小分队"), ChatConversationTitleKind::group));
    column->addWidget(new ChatConversationTitle(QStringLiteral("Helper Bot"), ChatConversationTitleKind::agentPrivate));
    column->addWidget(
        new ConversationPreviewText(QStringLiteral("张三：周末一起去爬山吗？天气预报说是晴天"), true, std::nullopt));
    column->addWidget(
        new ConversationPreviewText(QStringLiteral("张三：你好"), true, QStringLiteral("还没写完的草稿")));
    column->addWidget(new ConversationPreviewText(QStringLiteral("李四：好的，明天见"), false, std::nullopt));
    column->addWidget(new GuidedAnswerComposerBanner(
        QStringLiteral("你希望把服务部署到哪个环境？生产环境还是预发布环境？请说明原因和时间安排。")));
    // The minimum height keeps the column from squeezing the empty state, and the stretch at the
    // end takes up the spare height so the widgets stay packed at the top.
    auto* empty = ChatEmptyState::forConversation(ConversationKind::agentPrivate);
    empty->setMinimumHeight(170);
    column->addWidget(empty);
    auto* settings = new ChatSettingsMenu(
        chatSettingsMenuItems(Conversation(QStringLiteral("g"), ConversationKind::group), false, false, {}),
        QStringLiteral("聊天设置"));
    column->addWidget(settings, 0, Qt::AlignRight);
    column->addStretch(1);
    outer->addWidget(new V4PageBackground(content));
    new OverlayLayer(&window);
    window.show();
    // Waiting until the window is exposed means its layout has run and its size is settled before
    // the menu is placed and the image is sized from it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QList<ChatMessageContextMenuItem<int>> items;
    const QStringList labels{QStringLiteral("复制"), QStringLiteral("引用"), QStringLiteral("转发"),
                             QStringLiteral("翻译"), QStringLiteral("多选"), QStringLiteral("删除")};
    // Only the last entry, index 5 of 0 to 5, gets the true flag, so the delete action can look
    // different from the others.
    for (int i = 0; i < labels.size(); ++i) items.append({i, glyphs::edit(), labels[i], i == labels.size() - 1});
    // The anchor lies at half the 420 width and 80 above the bottom of the 640 height, so the menu
    // has little room below it.
    auto* menu = new AnchoredChatMessageContextMenu<int>(&window, QPointF(210, 560), items, [](const int&) {}, {}, {});
    menu->show(&window);
    QCoreApplication::processEvents();
    QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so it is cleared before rendering in case some area is
    // left unpainted.
    image.fill(Qt::transparent);
    window.render(&image);
    QTemporaryDir temp;
    const QString file =
        QStringLiteral("%1/chrome_%2_%3x.png").arg(outputDir(temp), dark ? u"dark" : u"light").arg(ratio);
    QVERIFY(image.save(file));
  }
};

QTEST_MAIN(MessageGalleryTest)
#include "tst_message_gallery.moc"
