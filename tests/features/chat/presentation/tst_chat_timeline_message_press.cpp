/*
 * Feeds synthetic mouse events to a ChatTimelineMessagePress and checks which signals come out of
 * a short press and of a held one. The row under the pointer is built by hand and returned by a
 * lookup that ignores the point, so the result depends on the row's fields and the selection mode,
 * not on a laid-out timeline. Spies are attached before the press, because a QSignalSpy records
 * only what is emitted after it was created.
 */
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include "features/chat/presentation/timeline/chat_timeline_message_press.h"

using namespace tovan;

namespace {

// Id, sender and kind are fixed; the text is the one thing a test varies, and it alone tells a
// forward bundle from a plain bubble.
std::shared_ptr<ChatMessage> timelinePressMessage(const QString& text) {
  return std::make_shared<ChatMessage>(QStringLiteral("m1"), QStringLiteral("小林"), text, MessageKind::friend_);
}

// Qt takes the button that changed and, separately, the buttons still held, so a release passes
// LeftButton with NoButton. The point never changes, which keeps a press and its release free of
// movement; (40, 30) lies inside the content rect (20, 10, 200 x 60) of pressAndRelease.
QMouseEvent timelinePressEvent(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
  const QPointF at(40, 30);
  return QMouseEvent(type, at, at, button, buttons, Qt::NoModifier);
}

}  // namespace

class ChatTimelineMessagePressTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // One press and release on a message part: which of the signals it sends, if any.
  void pressAndRelease_data() {
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selectionMode");
    QTest::addColumn<bool>("secondary");
    QTest::addColumn<bool>("handled");
    // Name of the one signal that must be sent, spelled like a key of the spies map; empty means
    // that none may be sent.
    QTest::addColumn<QString>("expected");
    const int content = int(MessageBubblePart::content);
    const QString plain = QStringLiteral("你好");
    const QString bundle = QStringLiteral("[聊天记录] 小林和小周");
    QTest::newRow("tool trace") << int(MessageBubblePart::toolTrace) << plain << false << false << true
                                << "toolTraceActivated";
    QTest::newRow("forward bundle") << content << bundle << false << false << true << "forwardBundleActivated";
    QTest::newRow("avatar") << int(MessageBubblePart::avatar) << plain << false << false << true
                            << "senderAvatarActivated";
    // Handled and silent at once: the press is accepted although the tap leads to no signal.
    QTest::newRow("plain bubble") << content << plain << false << false << true << "";
    // Selection mode takes every tap, a forward bundle's too.
    QTest::newRow("selection mode") << content << bundle << true << false << true << "messageSelectTapped";
    QTest::newRow("secondary click") << content << plain << false << true << true << "messageMenuRequested";
    QTest::newRow("divider") << int(MessageBubblePart::divider) << plain << false << false << false << "";
    QTest::newRow("outside the parts") << int(MessageBubblePart::none) << plain << false << false << false << "";
  }

  void pressAndRelease() {
    QFETCH(int, part);
    QFETCH(QString, text);
    QFETCH(bool, selectionMode);
    QFETCH(bool, secondary);
    QFETCH(bool, handled);
    QFETCH(QString, expected);
    QWidget viewport;
    ChatTimelinePressedRow row;
    row.message = timelinePressMessage(text);
    row.contentRect = QRect(20, 10, 200, 60);
    row.part = MessageBubblePart(part);
    row.forwardable = true;
    // The second callback finds no attachment view for the message, and no row of the table
    // expects attachmentActivated.
    ChatTimelineMessagePress press(
        &viewport, [row](const QPoint&) { return std::optional(row); },
        [](const std::shared_ptr<ChatMessage>&) -> AttachmentMessageView* { return nullptr; });
    press.setSelectionMode(selectionMode);
    using Press = ChatTimelineMessagePress;
    // The map holds shared pointers because a QSignalSpy cannot be copied. A signal missing here
    // would go unchecked, so add new ones of the class to it.
    QHash<QString, std::shared_ptr<QSignalSpy>> spies{
        {QStringLiteral("toolTraceActivated"), std::make_shared<QSignalSpy>(&press, &Press::toolTraceActivated)},
        {QStringLiteral("messageMenuRequested"), std::make_shared<QSignalSpy>(&press, &Press::messageMenuRequested)},
        {QStringLiteral("messageLongPressed"), std::make_shared<QSignalSpy>(&press, &Press::messageLongPressed)},
        {QStringLiteral("messageSelectTapped"), std::make_shared<QSignalSpy>(&press, &Press::messageSelectTapped)},
        {QStringLiteral("forwardBundleActivated"),
         std::make_shared<QSignalSpy>(&press, &Press::forwardBundleActivated)},
        {QStringLiteral("attachmentActivated"), std::make_shared<QSignalSpy>(&press, &Press::attachmentActivated)},
        {QStringLiteral("senderAvatarActivated"), std::make_shared<QSignalSpy>(&press, &Press::senderAvatarActivated)},
    };

    const Qt::MouseButton button = secondary ? Qt::RightButton : Qt::LeftButton;
    QCOMPARE(press.press(timelinePressEvent(QEvent::MouseButtonPress, button, button)), handled);
    // A right click gets no release, so its menu signal has to come from the press itself.
    if (!secondary) press.release(timelinePressEvent(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton));

    // Checks the unexpected signals too: the expected one must count 1 and the others 0. Pairing
    // the count with the key makes a failure name the signal.
    for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
      QCOMPARE(qMakePair(it.key(), int(it.value()->count())), qMakePair(it.key(), it.key() == expected ? 1 : 0));
    }
    // The second argument of the menu signal is the pressed row's content rect, handed on
    // unchanged.
    if (expected == QLatin1String("messageMenuRequested")) {
      QCOMPARE(spies.value(expected)->first().at(1).toRect(), row.contentRect);
    }
  }

  // A press held past the long-press delay: a forwardable message starts selection, in selection mode the menu
  // opens; the release after it is no tap.
  void longPress_data() {
    QTest::addColumn<bool>("selectionMode");
    QTest::addColumn<int>("longPresses");
    QTest::addColumn<int>("menus");
    QTest::newRow("outside selection mode") << false << 1 << 0;
    QTest::newRow("in selection mode") << true << 0 << 1;
  }

  void longPress() {
    QFETCH(bool, selectionMode);
    QFETCH(int, longPresses);
    QFETCH(int, menus);
    QWidget viewport;
    ChatTimelinePressedRow row;
    row.message = timelinePressMessage(QStringLiteral("[聊天记录] 小林和小周"));
    row.part = MessageBubblePart::content;
    row.forwardable = true;
    ChatTimelineMessagePress press(
        &viewport, [row](const QPoint&) { return std::optional(row); },
        [](const std::shared_ptr<ChatMessage>&) -> AttachmentMessageView* { return nullptr; });
    press.setSelectionMode(selectionMode);
    QSignalSpy longPressed(&press, &ChatTimelineMessagePress::messageLongPressed);
    QSignalSpy menu(&press, &ChatTimelineMessagePress::messageMenuRequested);
    QSignalSpy bundle(&press, &ChatTimelineMessagePress::forwardBundleActivated);
    QSignalSpy selected(&press, &ChatTimelineMessagePress::messageSelectTapped);

    QVERIFY(press.press(timelinePressEvent(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton)));
    // Runs the event loop until one of the two signals arrives, with the button still down, so the
    // long press cannot depend on the release. The sum accepts either signal; the counts below
    // tell them apart.
    QTRY_COMPARE(longPressed.count() + menu.count(), 1);
    press.release(timelinePressEvent(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton));

    QCOMPARE(longPressed.count(), longPresses);
    QCOMPARE(menu.count(), menus);
    // The message is a forward bundle, so a release taken as a tap would show up: as
    // forwardBundleActivated outside selection mode, as messageSelectTapped in it.
    QCOMPARE(bundle.count(), 0);
    QCOMPARE(selected.count(), 0);
  }
};

QTEST_MAIN(ChatTimelineMessagePressTest)
#include "tst_chat_timeline_message_press.moc"
