#include <QPaintEvent>
#include <QStackedWidget>
#include <QtTest>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/domain/timeline/chat_timeline.h"
#include "features/chat/presentation/timeline/chat_scroll_anchoring.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"
#include "manual_clock.h"
#include "shared/widgets/frame_scheduler.h"
#include "widgets/paint_recorder.h"

using namespace tovan;
using tovan::testing::PaintRecorder;

namespace {

const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0));

std::shared_ptr<ChatMessage> friendMessage(int index) {
  const QString id = QStringLiteral("m%1").arg(index);
  ChatMessage::Init init;
  init.time = kNow.addSecs(-3600 + index * 10);
  init.serverMessageId = id;
  return std::make_shared<ChatMessage>(id, QStringLiteral("小林"), QStringLiteral("第 %1 条消息").arg(index),
                                       MessageKind::friend_, init);
}

QList<ChatTimelineItem> itemsOf(const QList<std::shared_ptr<ChatMessage>>& messages) {
  return chatTimelineItems(messages, [] { return kNow; });
}

QString itemKey(const ChatMessage& message) { return QStringLiteral("chat-message-item:") + chatMessageKeyId(message); }

QList<std::shared_ptr<ChatMessage>> messagesUpTo(int count) {
  QList<std::shared_ptr<ChatMessage>> messages;
  for (int i = 0; i < count; ++i) messages.append(friendMessage(i));
  return messages;
}

// Delivers the pending paints of a shown view.
void flushPaints() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// What the window of a shown view shows in the viewport, next to a fresh paint of the viewport.
std::pair<QImage, QImage> shownAndFresh(ChatTimelineView& view) {
  QWidget* viewport = view.viewport();
  const QImage window = view.screen()->grabWindow(view.winId()).toImage();
  const qreal ratio = window.devicePixelRatio();
  const QRect area(viewport->mapTo(&view, QPoint(0, 0)) * ratio, viewport->size() * ratio);
  return {window.copy(area).convertToFormat(QImage::Format_RGB32),
          viewport->grab().toImage().convertToFormat(QImage::Format_RGB32)};
}

// The largest difference of one colour channel between two images of one size.
int mostDifferentChannel(const QImage& a, const QImage& b) {
  int most = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      most = std::max({most, std::abs(qRed(lineA[x]) - qRed(lineB[x])), std::abs(qGreen(lineA[x]) - qGreen(lineB[x])),
                       std::abs(qBlue(lineA[x]) - qBlue(lineB[x]))});
    }
  }
  return most;
}

// Every row starts where the one before it ends (in content coordinates).
bool rowsFollowEachOther(ChatTimelineView& view) {
  std::optional<int> previousBottom;
  for (const ChatTimelineItem& item : view.items()) {
    const std::optional<QRect> rect = view.rowRect(item.keyValue());
    if (!rect) return false;
    const int top = rect->top() + view.scrollOffset();
    if (previousBottom && top != *previousBottom) return false;
    previousBottom = top + rect->height();
  }
  return true;
}

}  // namespace

class ChatTimelineViewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  // A new list with the same message objects keeps their rows, but still shows what changed since: a message
  // changed in place (its translation arrived), a new message, and new options of every row (forward selection).
  void keptRowsShowWhatChangedSince() {
    ChatTimelineView view;
    view.resize(420, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QList<std::shared_ptr<ChatMessage>> messages;
    for (int i = 0; i < 40; ++i) messages.append(friendMessage(i));
    view.setItems(itemsOf(messages));
    view.jumpToBottom();
    const QString last = itemKey(*messages.last());
    const MessageBubbleLayout* row = view.rowObject(last);
    const int before = view.rowRect(last)->height();

    messages.last()->translatedText = QStringLiteral("The translation arrived after the message was shown.");
    messages.append(friendMessage(40));
    view.setItems(itemsOf(messages));
    QCOMPARE(view.rowObject(last), row);
    QVERIFY(view.rowRect(last)->height() > before);
    QVERIFY(view.rowObject(itemKey(*messages.last())));
    QVERIFY(!row->facts().showsSelectionButton);

    view.setForwardSelection(true, {});
    view.setItems(itemsOf(messages));
    QVERIFY(row->facts().showsSelectionButton);
  }

  // A list that changed at one place keeps the first visible row where it was and the rows stacked without gaps.
  void aChangedListKeepsTheRowsOnScreenInPlace_data() {
    QTest::addColumn<int>("removeAt");
    QTest::addColumn<int>("insertAt");
    QTest::newRow("a message appended") << -1 << 80;
    QTest::newRow("a message inserted above the screen") << -1 << 10;
    QTest::newRow("a message inserted below the screen") << -1 << 70;
    QTest::newRow("a message above the screen removed") << 10 << -1;
    QTest::newRow("a message below the screen removed") << 70 << -1;
  }
  void aChangedListKeepsTheRowsOnScreenInPlace() {
    QFETCH(int, removeAt);
    QFETCH(int, insertAt);
    ChatTimelineView view;
    view.resize(420, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QList<std::shared_ptr<ChatMessage>> messages = messagesUpTo(80);
    view.setItems(itemsOf(messages));
    view.jumpTo(*view.centredOffsetFor(itemKey(*messages.at(40))));
    // The view names its rows by item key; the first visible message comes as its message key.
    const QString anchor = QStringLiteral("chat-message-item:") + *view.firstVisibleMessageKey({});
    const std::optional<int> anchorTop = view.rowTop(anchor);
    QVERIFY(anchorTop);

    if (removeAt >= 0) messages.removeAt(removeAt);
    if (insertAt >= 0) messages.insert(insertAt, friendMessage(1000));
    view.setItems(itemsOf(messages));
    QCOMPARE(view.rowTop(anchor), anchorTop);
    if (insertAt >= 0) QVERIFY(view.rowObject(itemKey(*messages.at(insertAt))));
    QVERIFY(rowsFollowEachOther(view));
  }

  // A message that changed in place while off screen shows its change once it is scrolled to.
  void aRowChangedOffScreenShowsItsChangeWhenScrolledTo() {
    ChatTimelineView view;
    view.resize(420, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QList<std::shared_ptr<ChatMessage>> messages = messagesUpTo(80);
    view.setItems(itemsOf(messages));
    const QString early = itemKey(*messages.at(3));
    const int before = view.rowRect(early)->height();
    view.jumpToBottom();

    messages.at(3)->translatedText = QStringLiteral("The translation arrived while the message was off screen.");
    view.setItems(itemsOf(messages));
    view.jumpTo(0);
    QVERIFY(view.rowRect(early)->height() > before);
  }

  // A new list repaints the rows that look different or moved, not the whole viewport.
  void aNewListRepaintsOnlyWhatChanged_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("paintsChangedRow");
    QTest::newRow("the same list") << QStringLiteral("none") << false;
    QTest::newRow("a message below the screen") << QStringLiteral("append") << false;
    QTest::newRow("a message on screen changed in place") << QStringLiteral("translate") << true;
  }
  void aNewListRepaintsOnlyWhatChanged() {
    QFETCH(QString, change);
    QFETCH(bool, paintsChangedRow);
    ChatTimelineView view;
    view.resize(420, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QList<std::shared_ptr<ChatMessage>> messages = messagesUpTo(80);
    view.setItems(itemsOf(messages));
    view.jumpTo(*view.centredOffsetFor(itemKey(*messages.at(40))));
    flushPaints();
    const QRect changedRow = *view.rowRect(itemKey(*messages.at(40)));

    PaintRecorder recorder(view.viewport());
    if (change == QLatin1String("append")) messages.append(friendMessage(80));
    if (change == QLatin1String("translate")) messages.at(40)->translatedText = QStringLiteral("A translation.");
    view.setItems(itemsOf(messages));
    flushPaints();
    if (!paintsChangedRow) {
      QVERIFY(recorder.painted.isEmpty());
      return;
    }
    // The row grew: it and the rows below it are painted again, the rows above it are not.
    QVERIFY(recorder.painted.contains(QRect(0, changedRow.top(), view.viewport()->width(), changedRow.height())));
    QVERIFY(recorder.painted.boundingRect().top() >= changedRow.top());
  }

  // A reveal step of a streaming reply lays out and repaints the reply's row and what lies below it on screen,
  // not the rows above it; with the reply scrolled away, nothing.
  void aRevealStepTouchesOnlyRowsOnScreen_data() {
    QTest::addColumn<bool>("replyOnScreen");
    QTest::newRow("the reply on screen") << true;
    QTest::newRow("the reply scrolled away") << false;
  }
  void aRevealStepTouchesOnlyRowsOnScreen() {
    QFETCH(bool, replyOnScreen);
    testing::ManualClock clock;
    ChatAgentReplyPlaybackController playback(false, &clock);
    ChatTimelineView view;
    view.resize(420, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QList<std::shared_ptr<ChatMessage>> messages = messagesUpTo(60);
    ChatMessage::Init init;
    init.time = kNow.addSecs(-3600 + 405);
    init.serverMessageId = QStringLiteral("reply");
    init.agentTaskId = QStringLiteral("task-1");
    init.agentTaskStatus = QStringLiteral("processing");
    init.state = ChatMessageDeliveryState::sending;
    auto reply = std::make_shared<ChatMessage>(QStringLiteral("reply"), QStringLiteral("助手"),
                                               QStringLiteral("第一段回答。"), MessageKind::agent, init);
    messages.insert(40, reply);
    const QList<ChatTimelineItem> items = itemsOf(messages);
    const QString key = QStringLiteral("agent-conversation");
    view.setAgentReplyPlayback(&playback, key,
                               {{chatMessageKeyId(*reply), ChatAgentReplyPlaybackRowMode::liveTransient}});
    view.setItems(items);
    view.jumpTo(*view.centredOffsetFor(itemKey(*reply)));
    flushPaints();
    clock.advance(2000);
    flushPaints();
    if (!replyOnScreen) view.jumpTo(0);
    flushPaints();
    const int replyTop = *view.rowTop(itemKey(*reply));

    PaintRecorder recorder(view.viewport());
    const int measuredBefore = view.measuredRowCount();
    reply->text += QStringLiteral("接着又来了更多的文字，").repeated(12);
    playback.acceptLiveUpdate({key, QStringLiteral("task-1")}, reply->text);
    clock.advance(200);
    flushPaints();
    QCOMPARE(view.measuredRowCount(), measuredBefore);
    if (!replyOnScreen) {
      QVERIFY(recorder.painted.isEmpty());
      return;
    }
    QVERIFY(!recorder.painted.isEmpty());
    QVERIFY(recorder.painted.boundingRect().top() >= std::max(0, replyTop));
  }

  // Scrolled frames move what the viewport shows and paint only what came into view, yet show what a fresh paint
  // shows: steps of the wheel and of a page, a row changed on screen between two steps, rows measured as they
  // come near, a new message followed at the bottom, a jump further than the viewport.
  void scrolledFramesShowWhatAFreshPaintShows_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("paintsOnlyStrips");
    const QString wheel = QStringLiteral("-40 -40 -40 +40 -120 +80");
    QTest::newRow("wheel steps") << false << wheel << true;
    QTest::newRow("wheel steps, dark") << true << wheel << true;
    QTest::newRow("half pages") << false << QStringLiteral("-300 -300 +300") << true;
    QTest::newRow("into rows not measured yet") << false << QStringLiteral("top +400 +400 +400 -40") << false;
    QTest::newRow("a row changed on screen between steps") << false << QStringLiteral("translate -40 -40") << false;
    QTest::newRow("a new message followed") << false << QStringLiteral("append bottom append bottom") << true;
    QTest::newRow("a jump further than the viewport") << true << QStringLiteral("-900 +200") << false;
  }
  void scrolledFramesShowWhatAFreshPaintShows() {
    QFETCH(bool, dark);
    QFETCH(QString, steps);
    QFETCH(bool, paintsOnlyStrips);
    Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
    ChatTimelineView view;
    view.resize(420, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Rows of different heights.
    QList<std::shared_ptr<ChatMessage>> messages = messagesUpTo(120);
    for (int i = 0; i < messages.size(); i += 3)
      messages[i]->text += QStringLiteral("，再多说几句").repeated(i % 7 + 1);
    view.setItems(itemsOf(messages));
    view.jumpToBottom();
    flushPaints();

    for (const QString& step : steps.split(QLatin1Char(' '))) {
      PaintRecorder recorder(view.viewport());
      const int offsetBefore = view.scrollOffset();
      if (step == QLatin1String("translate")) {
        const QString key = QStringLiteral("chat-message-item:") + *view.firstVisibleMessageKey({});
        const auto shown = std::find_if(messages.begin(), messages.end(),
                                        [&](const auto& message) { return itemKey(*message) == key; });
        (*std::next(shown, 2))->translatedText = QStringLiteral("A translation that arrived on screen.");
        view.setItems(itemsOf(messages));
        continue;  // Not painted before the next step.
      }
      if (step == QLatin1String("append")) {
        messages.append(friendMessage(int(messages.size())));
        view.setItems(itemsOf(messages));
      } else if (step == QLatin1String("bottom")) {
        view.jumpToBottom();
      } else if (step == QLatin1String("top")) {
        view.jumpTo(0);
      } else {
        view.jumpTo(view.scrollOffset() + step.toInt());
      }
      flushPaints();
      if (paintsOnlyStrips) {
        // Rows measured as they come near move the offset on, the rows on screen by the step.
        const int moved = std::max(std::abs(view.scrollOffset() - offsetBefore), std::abs(step.toInt()));
        QVERIFY2(recorder.painted.boundingRect().height() <= moved + ChatTimelineView::kPaddingBottom,
                 qPrintable(step));
      }
    }
    if (view.devicePixelRatio() != 1 && QGuiApplication::platformName() == QLatin1String("offscreen"))
      QSKIP("the offscreen platform grabs a window of another pixel ratio only in part");
    const auto [shown, fresh] = shownAndFresh(view);
    QVERIFY(!shown.isNull());
    QCOMPARE(shown.size(), fresh.size());
    // The same picture; antialiased edges may round differently where a paint was clipped elsewhere.
    const int difference = mostDifferentChannel(shown, fresh);
    QVERIFY2(difference <= 2, qPrintable(QString::number(difference)));
  }

  // Following the bottom at once paints its frame in the same step: work queued meanwhile does not hold it back.
  void aFollowPaintsItsFrameInTheSameStep() {
    QWidget page;
    page.resize(420, 600);
    auto* area = new QStackedWidget(&page);
    area->setGeometry(page.rect());
    auto* view = new ChatTimelineView(area);
    area->addWidget(view);
    ChatScrollAnchoring anchoring(&page, view, area, [] { return true; });
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    view->setItems(itemsOf(messagesUpTo(80)));
    view->jumpTo(0);
    flushPaints();

    PaintRecorder recorder(view->viewport());
    anchoring.requestImmediateScrollToBottom();
    FrameScheduler::instance().flush();
    QCOMPARE(view->scrollOffset(), view->maxScrollOffset());
    QVERIFY(!recorder.painted.isEmpty());
  }

  // The list and its scroll bar paint what lies under them: a new message followed at the bottom repaints neither
  // the page behind them nor the rows that were on screen.
  void aFollowedMessageRepaintsOnlyTheList() {
    QWidget page;
    page.resize(420, 600);
    auto* view = new ChatTimelineView(&page);
    view->setGeometry(page.rect());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QList<std::shared_ptr<ChatMessage>> messages = messagesUpTo(80);
    view->setItems(itemsOf(messages));
    view->jumpToBottom();
    flushPaints();

    PaintRecorder behind(&page);
    PaintRecorder list(view->viewport());
    messages.append(friendMessage(80));
    view->setItems(itemsOf(messages));
    view->jumpToBottom();
    flushPaints();
    QVERIFY(behind.regions.isEmpty());
    const QRect arrived = *view->rowRect(itemKey(*messages.last()));
    QVERIFY(list.painted.boundingRect().top() >= arrived.top());
  }

  // At the bottom, a new message leaves the rows on screen in place; once followed, it ends at the bottom.
  void aMessageArrivingAtTheBottomIsMeasuredForTheFollow() {
    ChatTimelineView view;
    view.resize(420, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QList<std::shared_ptr<ChatMessage>> messages = messagesUpTo(80);
    view.setItems(itemsOf(messages));
    view.jumpToBottom();
    const QString last = itemKey(*messages.last());
    const int lastTop = *view.rowTop(last);

    ChatMessage::Init init;
    init.time = kNow;
    init.serverMessageId = QStringLiteral("long");
    messages.append(std::make_shared<ChatMessage>(QStringLiteral("long"), QStringLiteral("小林"),
                                                  QStringLiteral("一条很长的新消息，").repeated(20),
                                                  MessageKind::friend_, init));
    view.setItems(itemsOf(messages));
    QCOMPARE(*view.rowTop(last), lastTop);
    view.jumpToBottom();
    const QRect arrived = *view.rowRect(itemKey(*messages.last()));
    QCOMPARE(arrived.bottom() + 1, view.viewport()->height() - ChatTimelineView::kPaddingBottom);
    QVERIFY(arrived.height() > ChatTimelineView::kEstimatedMessageHeight);
  }
};

QTEST_MAIN(ChatTimelineViewTest)
#include "tst_chat_timeline_view.moc"
