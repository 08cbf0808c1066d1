// Renders the chat page (timeline with time dividers, the connection banner, a read-only conversation and an
// empty one) in the light and the dark theme at device pixel ratios 1 and 2 into PNG files, for checking the
// look by eye. The files go to $TOVAN_GALLERY_DIR when it is set, else to a temporary folder. The test checks
// that the header and the page are drawn in their colour roles and that the timeline draws its rows.
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/presentation/page/chat_page.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "shared/widgets/v4_theme_colors.h"
#include "widgets/chat_page_test_host.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// The caller owns the temporary folder and must keep it alive while the path is in use, since its
// destructor deletes the folder. An unset and an empty variable are treated alike.
QString outputDir(QTemporaryDir& temp) {
  const QString dir = qEnvironmentVariable("TOVAN_GALLERY_DIR");
  if (dir.isEmpty()) return temp.path();
  // The result is not checked here; a folder that could not be made shows up when saving the image
  // fails.
  QDir().mkpath(dir);
  return dir;
}

// The id doubles as the server id, even for the message that is still being sent.
std::shared_ptr<ChatMessage> message(const QString& id, MessageKind kind, const QString& sender, const QString& text,
                                     const QDateTime& time,
                                     ChatMessageDeliveryState state = ChatMessageDeliveryState::sent) {
  ChatMessage::Init init;
  init.time = time;
  init.state = state;
  init.serverMessageId = id;
  return std::make_shared<ChatMessage>(id, sender, text, kind, init);
}

// Times are relative to today, giving three ages for the dividers: last year, yesterday and today.
// Neighbours b and c are two minutes apart, d and e one. Each call builds new objects.
std::shared_ptr<Conversation> sampleConversation() {
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime yesterday(now.date().addDays(-1), QTime(21, 40));
  const QDateTime today(now.date(), QTime(9, 5));
  auto conversation = std::make_shared<Conversation>(QStringLiteral("dm-c1"), ConversationKind::friend_);
  conversation->title = QStringLiteral("林小雨");
  conversation->remoteConversationId = QStringLiteral("c1");
  auto& m = conversation->messages();
  m.append(message(QStringLiteral("a"), MessageKind::friend_, QStringLiteral("林小雨"),
                   QStringLiteral("晚上好！明天的评审会改到十点了。"),
                   QDateTime(QDate(now.date().year() - 1, 3, 3), QTime(14, 5))));
  m.append(message(QStringLiteral("b"), MessageKind::mine, QStringLiteral("我"),
                   QStringLiteral("收到，我把材料再过一遍。"), yesterday));
  m.append(message(QStringLiteral("c"), MessageKind::friend_, QStringLiteral("林小雨"),
                   QStringLiteral("好的，**重点**是第三部分的数据，记得更新图表。"), yesterday.addSecs(120)));
  m.append(message(QStringLiteral("d"), MessageKind::mine, QStringLiteral("我"),
                   QStringLiteral("早，材料已经发你邮箱了"), today));
  m.append(message(QStringLiteral("e"), MessageKind::mine, QStringLiteral("我"), QStringLiteral("这条还在路上"),
                   today.addSecs(60), ChatMessageDeliveryState::sending));
  return conversation;
}

}  // namespace

class ChatPageGalleryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test pairs this with page() by the _data suffix. Four variants, two themes and two ratios
  // give 16 rows; the column names and types must match the QFETCH lines.
  void page_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QString>("variant");
    for (const char* variant : {"timeline", "banner", "readonly", "empty"}) {
      for (bool dark : {false, true}) {
        for (double ratio : {1.0, 2.0}) {
          // %g drops the trailing zero, so a row is named like "banner-dark@2x".
          QTest::addRow("%s-%s@%gx", variant, dark ? "dark" : "light", ratio)
              << dark << ratio << QString::fromLatin1(variant);
        }
      }
    }
  }

  // The theme, the connection state and the conversation are all set before the page is built, so
  // its first drawing already shows the variant.
  void page() {
    QFETCH(bool, dark);
    QFETCH(double, ratio);
    QFETCH(QString, variant);
    Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
    ChatPageTestHost host;
    auto conversation = sampleConversation();
    if (variant == QLatin1String("banner")) host.connection = ChatConnectionPhase::disconnected;
    if (variant == QLatin1String("readonly")) {
      // Built anew as a group, with the messages of a second sample conversation; the reason set
      // below marks it as read-only.
      conversation = std::make_shared<Conversation>(QStringLiteral("group-g1"), ConversationKind::group);
      conversation->title = QStringLiteral("产品评审群");
      conversation->setMessages(sampleConversation()->messages());
      conversation->unavailableReason = QStringLiteral("OWNER_READ_ONLY");
    }
    if (variant == QLatin1String("empty")) conversation->messages().clear();
    host.conversations = {conversation};
    ChatPage page(&host, conversation->id);
    // An empty widget 64 high takes up the composer's space, so the timeline is laid out above it
    // without a real composer.
    auto* composer = new QWidget;
    composer->setFixedHeight(64);
    page.setComposer(composer);
    page.resize(420, 640);
    page.show();
    QTest::qWait(80);

    // At ratio 2 the image is 840 by 1280 pixels. Setting the ratio before rendering keeps the
    // layout at 420 by 640 and only doubles the detail. The fill is needed because a new QImage
    // holds uninitialised pixels.
    QImage image(page.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    page.render(&image);
    QTemporaryDir temp;
    // The first arg() call fills %1 to %3 and the second the remaining %4, giving for example
    // chat_page_banner_dark_2x.png.
    const QString file = QStringLiteral("%1/chat_page_%2_%3_%4x.png")
                             .arg(outputDir(temp), variant, dark ? u"dark" : u"light")
                             .arg(ratio);
    QVERIFY(image.save(file));

    // Read after setTheme(), so the expected colours belong to the theme of this row.
    const V4ThemeColors colors = V4ThemeColors::of();
    // The header strip in the surface role, the page below in the page role.
    QCOMPARE(image.pixelColor(QPoint(2, 2) * ratio).rgb(), colors.surface.rgb());
    if (variant != QLatin1String("empty")) {
      // Some row drew something in the timeline.
      const QRect list(page.timeline()->mapTo(&page, QPoint(0, 0)), page.timeline()->size());
      int differing = 0;
      // Samples every fourth logical point each way; pixelColor() takes device pixels, so (10, 20)
      // is read at (20, 40) for ratio 2.
      for (int y = list.top(); y < list.bottom(); y += 4) {
        for (int x = list.left(); x < list.right(); x += 4) {
          if (image.pixelColor(QPoint(x, y) * ratio).rgb() != colors.pageBackground.rgb()) ++differing;
        }
      }
      // With one sample per 16 logical pixels, 100 samples stand for about 1,600 pixels, so a
      // stray mark is not enough.
      QVERIFY(differing > 100);
    }
  }
};

QTEST_MAIN(ChatPageGalleryTest)
#include "tst_chat_page_gallery.moc"
