/*
 * Qt Test cases that drive the chat message text, its layout class and the small delivery, retry,
 * typing and pulse widgets directly, without a page or a store. Widget cases show a widget, send
 * it mouse events and read back its state; layout cases build a ChatMessageTextLayout and inspect
 * its document and geometry. The light theme set once at the start is shared through the
 * Appearance singleton. A function ending in _data supplies rows to the test of the same name,
 * which fetches them by column name.
 */
#include <QDesktopServices>
#include <QLabel>
#include <QTextBlock>
#include <QtTest>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/presentation/timeline/chat_message_text.h"
#include "features/chat/presentation/timeline/chat_progress_indicators.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

// Fields other than size and color keep their defaults. Passing 0 exercises the fallback size.
ChatMessageTextStyle style(double size = 15) {
  ChatMessageTextStyle out;
  out.size = size;
  out.color = QColor(0xFF1B1F24);
  return out;
}

// Records every URL something asks the desktop to open.
class UrlSpy : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public Q_SLOTS:
  // Must stay a slot with this name: QDesktopServices finds the handler by the string "open" at
  // run time.
  void open(const QUrl& url) { opened.append(url); }
};

// The largest pixel size of the text fragments in blocks whose text contains needle.
int pixelSizeOf(const ChatMessageTextLayout& layout, const QString& needle) {
  // 0 stands for no match. A matching font sized in points gives 0 too, since QFont::pixelSize()
  // is -1 for it.
  int size = 0;
  for (QTextBlock block = layout.document().begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      // The match is made per fragment, so needle has to lie inside one run of uniform formatting;
      // text that spans plain and bold parts is not found.
      if (it.fragment().text().contains(needle)) size = std::max(size, it.fragment().charFormat().font().pixelSize());
    }
  }
  return size;
}

}  // namespace

class ChatMessageTextTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  void tapTogglesRenderedAndSource() {
    ChatMarkdownSelectableMessageText text(QStringLiteral("**加粗** 文本"), style());
    text.resize(300, 60);
    text.show();
    QVERIFY(!text.displayedText().contains(QStringLiteral("**")));
    QTest::mouseClick(&text, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(text.showingSource());
    QCOMPARE(text.displayedText(), QStringLiteral("**加粗** 文本"));
    QTest::mouseClick(&text, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!text.showingSource());
  }

  // The two callbacks have separate counters, so each right click shows which route it took: menu
  // without a selection, selection menu for a word, menu again for a blank.
  void menuOpensOnlyWithoutANonBlankSelection() {
    ChatMarkdownSelectableMessageText text(QStringLiteral("你好 世界"), style());
    text.resize(300, 60);
    text.show();
    int menus = 0;
    int selectionMenus = 0;
    QString selectionText;
    text.setOnShowMenu([&](QWidget*, std::function<void()>) { ++menus; });
    text.setBuildSelectionMenu([&](QWidget*, QPointF, QString selected, std::function<void()>) {
      ++selectionMenus;
      selectionText = selected;
    });

    QTest::mouseClick(&text, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(menus, 1);

    text.select(0, 2);  // "你好"
    QTest::mouseClick(&text, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(menus, 1);
    QCOMPARE(selectionMenus, 1);
    QCOMPARE(selectionText, QStringLiteral("你好"));

    // The arguments are start and end, not start and length: 2 to 3 covers just the space at index
    // 2.
    text.select(2, 3);  // the blank between the words
    QTest::mouseClick(&text, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(menus, 2);
    QCOMPARE(selectionMenus, 1);
  }

  void longPressOpensTheMenuOnceAndDoesNotToggle() {
    ChatMarkdownSelectableMessageText text(QStringLiteral("长按"), style());
    text.resize(300, 60);
    text.show();
    int menus = 0;
    std::function<void()> exit;
    text.setOnShowMenu([&](QWidget* context, std::function<void()> exitSelection) {
      // A failing QCOMPARE returns from this lambda only; menus then stays 0 and the wait below
      // fails as well.
      QCOMPARE(context, &text);
      ++menus;
      exit = exitSelection;
    });
    // Starting in the source view makes a wrong toggle on release visible, and gives exit()
    // something to leave.
    QTest::mouseClick(&text, Qt::LeftButton, {}, QPoint(5, 5));  // into the source view
    QVERIFY(text.showingSource());
    QTest::mousePress(&text, Qt::LeftButton, {}, QPoint(5, 5));
    // The button stays down while the event loop runs, so the menu has to come from the hold
    // itself and not from the release.
    QTRY_COMPARE_WITH_TIMEOUT(menus, 1, 2000);
    QTest::mouseRelease(&text, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(menus, 1);
    QVERIFY(text.showingSource());
    exit();  // the host's exitSelection leaves the source view
    QVERIFY(!text.showingSource());
  }

  void newTextLeavesTheSourceView() {
    ChatMarkdownSelectableMessageText text(QStringLiteral("流式"), style());
    text.resize(300, 60);
    text.show();
    QTest::mouseClick(&text, Qt::LeftButton, {}, QPoint(5, 5));
    // The selection is made only so that the last check can show that changed text drops it.
    text.select(0, 1);
    text.setText(QStringLiteral("流式"));  // unchanged: nothing resets
    QVERIFY(text.showingSource());
    text.setText(QStringLiteral("流式回复继续"));
    QVERIFY(!text.showingSource());
    QVERIFY(!text.selectedText());
  }

  void styleWithoutSizeUsesFifteen() {
    // Size 0 falls back to 15 px for body text. Headings 1 and 3 both come out at 16, heading 4 at
    // the body size, and inline code one pixel smaller at 14.
    ChatMessageTextLayout layout(QStringLiteral("# 标题一\n\n### 标题三\n\n#### 标题四\n\n正文 `代码` **粗**"),
                                 ChatMessageTextMode::markdown, style(0), false);
    QCOMPARE(pixelSizeOf(layout, QStringLiteral("标题一")), 16);
    QCOMPARE(pixelSizeOf(layout, QStringLiteral("标题三")), 16);
    QCOMPARE(pixelSizeOf(layout, QStringLiteral("标题四")), 15);
    QCOMPARE(pixelSizeOf(layout, QStringLiteral("代码")), 14);
    QCOMPARE(pixelSizeOf(layout, QStringLiteral("正文")), 15);
  }

  void untrustedMarkdownLoadsNothingAndOpensNothing() {
    UrlSpy spy;
    // Handlers apply to the whole process: until they are unset, an openUrl() call for these
    // schemes reaches the spy and not the desktop.
    for (const char* scheme : {"file", "http", "https"}) {
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &spy, "open");
    }
    // Covers an absolute image URL, a relative image path and a web link.
    const QString source = QStringLiteral("![x](file:///etc/hostname)\n\n![y](pic.png) [链接](https://example.com/a)");
    ChatMarkdownSelectableMessageText text(source, style());
    text.resize(300, 120);
    text.show();
    QVERIFY(QTest::qWaitForWindowExposed(&text));
    const ChatMessageTextLayout& layout = text.shownLayout();
    text.grab();  // lay out and paint
    // Read after grab() because a QTextDocument may ask for resources as late as layout or
    // painting.
    QCOMPARE(layout.document().refusedResources(), 0);
    for (QTextBlock block = layout.document().begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        QVERIFY(!it.fragment().charFormat().isImageFormat());
        QVERIFY(!it.fragment().charFormat().isAnchor());
      }
    }
    // The label of the link survives as ordinary text although its anchor format is gone.
    QVERIFY(layout.plainText().contains(QStringLiteral("链接")));
    // A click on the link toggles the source view like any text; nothing is opened.
    QTest::mouseClick(&text, Qt::LeftButton, {}, QPoint(8, text.heightForWidth(300) - 6));
    QVERIFY(spy.opened.isEmpty());
    for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }

  void deliveryStatusOnlyWhileSending() {
    ChatMessageDeliveryStatus status(ChatMessageDeliveryState::sending);
    QCOMPARE(status.objectName(), QStringLiteral("message-delivery-status"));
    QCOMPARE(status.size(), QSize(28, 36));
    QCOMPARE(status.accessibleName(), QStringLiteral("正在发送"));
    for (auto state : {ChatMessageDeliveryState::sent, ChatMessageDeliveryState::retryableFailure,
                       ChatMessageDeliveryState::notSent}) {
      // One widget passes through the three states, so setState() itself has to collapse the 28 by
      // 36 box, not just the constructor.
      status.setState(state);
      QCOMPARE(status.size(), QSize(0, 0));
    }
  }

  void retryRunsOncePerClick() {
    int retries = 0;
    auto* bubble = new QLabel(QStringLiteral("失败的消息"));
    ChatMessageRetryBubble retry(bubble, [&] { ++retries; });
    retry.show();
    auto* action = retry.findChild<QAbstractButton*>(QStringLiteral("message-retry-action"));
    QVERIFY(action);
    QCOMPARE(action->accessibleName(), QStringLiteral("发送失败，重试"));
    QTest::mouseClick(action, Qt::LeftButton);
    QCOMPARE(retries, 1);
    // The second click shows that the action stays usable after the first, and that one press and
    // release counts once.
    QTest::mouseClick(action, Qt::LeftButton);
    QCOMPARE(retries, 2);
  }

  void typingDotsCycleAndIgnoreLateTicks() {
    QWidget host;
    auto* typing = new AgentTypingIndicator(&host);
    host.show();
    QCOMPARE(typing->timer().interval(), 240);
    QVERIFY(typing->timer().isActive());
    QCOMPARE(typing->activeIndex(), 0);
    QList<int> seen;
    // Ticks are made by hand and no event loop runs here, so the timer cannot add its own. From 0
    // the index steps modulo 3: 1, 2, 0, 1.
    for (int i = 0; i < 4; ++i) {
      typing->tick();
      seen << typing->activeIndex();
    }
    QCOMPARE(seen, (QList<int>{1, 2, 0, 1}));
    QVERIFY(host.findChild<QWidget*>(QStringLiteral("agent-typing-dot-2")));
    typing->hide();
    QVERIFY(!typing->timer().isActive());
    // Stands for a timeout that arrives after hiding: the index must stay at the 1 reached by the
    // fourth tick.
    typing->tick();
    QCOMPARE(typing->activeIndex(), 1);
  }

  void pulseRunsOnlyWhileShown() {
    QWidget host;
    auto* dot = new SendingPulseDot(&host);
    // Creating the dot does not start it; showing and hiding the parent is what switches the
    // animation on and off.
    QVERIFY(!dot->isRunning());
    host.show();
    QVERIFY(dot->isRunning());
    QCOMPARE(SendingPulseDot::colourAt(0), QColor(0xFF565656));
    QCOMPARE(SendingPulseDot::colourAt(1), QColor(0xFFFAFAFA));
    host.hide();
    QVERIFY(!dot->isRunning());
  }

  void trailingDotFollowsTheLastCharacter() {
    const QString long_ = QStringLiteral("这是一段会换行的流式回复，它在窄的气泡里会折成好几行，最后一个字后面跟着点");
    ChatMessageTextLayout layout(long_, ChatMessageTextMode::streaming, style(), true);
    const QSizeF size = layout.layout(120);
    // Taking a line as 15 * 1.42 = 21.3 px, as the check below does, two lines make 42.6 px, so
    // more than 45 px needs at least three.
    QVERIFY(size.height() > 3 * 15);  // several lines
    // Valid for the width last passed to layout(), so it is read after that call. The half pixels
    // allowed below absorb fractional text metrics.
    const QRectF dot = layout.trailingDotRect();
    QVERIFY(dot.bottom() <= size.height() + 0.5);
    QVERIFY(dot.top() > size.height() - 15 * 1.42);  // on the last line
    QVERIFY(dot.right() <= 120.5);
    QCOMPARE(layout.plainText(), long_);

    ChatMessageTextLayout empty(QString(), ChatMessageTextMode::streaming, style(), true);
    // The result is as wide as the content, not the 200 px on offer.
    const QSizeF emptySize = empty.layout(200);
    QCOMPARE(emptySize.width(), 14.0);  // the dot alone: 6 px gap and 8 px dot
    QCOMPARE(empty.trailingDotRect().width(), 8.0);
  }

  // Typed line breaks survive the Markdown rendering; paragraphs, lists and fenced code keep their meaning.
  void renderedTextKeepsTypedLineBreaks_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("plain");
    QTest::newRow("two lines") << u"第一行\n第二行"_s << u"第一行\n第二行"_s;
    QTest::newRow("three lines, emphasis") << u"a\n**b**\nc"_s << u"a\nb\nc"_s;
    // Plain text has one newline per block boundary, so a blank line between paragraphs collapses
    // to a single "\n".
    QTest::newRow("paragraphs") << u"一\n\n二"_s << u"一\n二"_s;
    // The list needs no blank line before it, and its markers are not part of the plain text.
    QTest::newRow("list after a line") << u"清单：\n- 甲\n- 乙"_s << u"清单：\n甲\n乙"_s;
    QTest::newRow("fenced code") << u"```\nx = 1\ny = 2\n```"_s << u"x = 1\ny = 2"_s;
    // Two trailing spaces already mean a hard break in Markdown; the break must not be doubled.
    QTest::newRow("already hard") << u"a  \nb"_s << u"a\nb"_s;
    // Each cell is a block of its own, so cells come out one per line, row by row.
    QTest::newRow("table") << u"| 项目 | 时间 |\n|---|---|\n| 登顶 | 10:00 |"_s << u"项目\n时间\n登顶\n10:00"_s;
  }

  void renderedTextKeepsTypedLineBreaks() {
    QFETCH(QString, source);
    QFETCH(QString, plain);
    ChatMessageTextLayout layout(source, ChatMessageTextMode::markdown, style(), false);
    QCOMPARE(layout.plainText().trimmed(), plain);
  }

  // A streaming text grown piece by piece (new paragraphs included) lays out as the whole text built at once.
  void grownStreamingTextMatchesAFreshLayout_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<bool>("trailing");
    QTest::newRow("one paragraph") << QStringList{u"流式"_s, u"回复继续"_s, u"增长到很长很长很长"_s} << true;
    // The pieces split a paragraph in the middle, and one piece is nothing but line breaks, which
    // leaves an empty block at the end before the next piece.
    QTest::newRow("new paragraphs") << QStringList{u"第一段"_s, u"结束\n第二段"_s, u"\n\n"_s, u"第四段 🙂"_s}
                                    << true;
    QTest::newRow("no dot") << QStringList{u"a"_s, u"\nb\n"_s, u"c"_s} << false;
  }

  void grownStreamingTextMatchesAFreshLayout() {
    QFETCH(QStringList, pieces);
    QFETCH(bool, trailing);
    QString text = pieces.first();
    ChatMessageTextLayout grown(text, ChatMessageTextMode::streaming, style(), trailing);
    grown.layout(160);
    for (qsizetype i = 1; i < pieces.size(); ++i) {
      text += pieces[i];
      // Takes the whole text so far, not just the added piece. True means that the existing layout
      // could be extended in place.
      QVERIFY(grown.extendStreaming(text, ChatMessageTextMode::streaming, style(), trailing));
      grown.layout(160);
    }
    ChatMessageTextLayout fresh(text, ChatMessageTextMode::streaming, style(), trailing);
    QCOMPARE(grown.layout(160), fresh.layout(160));
    QCOMPARE(grown.plainText(), fresh.plainText());
    QCOMPARE(grown.document().blockCount(), fresh.document().blockCount());
    if (trailing) QCOMPARE(grown.trailingDotRect(), fresh.trailingDotRect());
    // The block counts were compared above, so b stays valid for as long as a does.
    for (QTextBlock a = grown.document().begin(), b = fresh.document().begin(); a.isValid();
         a = a.next(), b = b.next()) {
      // Growth turns a former last block into an inner one, so its margin has to match that of a
      // fresh build.
      QCOMPARE(a.blockFormat().bottomMargin(), b.blockFormat().bottomMargin());
    }
  }
};

QTEST_MAIN(ChatMessageTextTest)
#include "tst_chat_message_text.moc"
