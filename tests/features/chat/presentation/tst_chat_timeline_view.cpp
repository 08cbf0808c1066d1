#include <QtTest>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/domain/timeline/chat_timeline.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"

using namespace tovan;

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
};

QTEST_MAIN(ChatTimelineViewTest)
#include "tst_chat_timeline_view.moc"
