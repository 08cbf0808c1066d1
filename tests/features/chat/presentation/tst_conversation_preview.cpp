/*
 * Checks the text and time a conversation row shows: the choice between stored preview, last local
 * message and subtitle, the joining of sender and text, and the time used for sorting. It also
 * covers rows whose messages are built on demand, where reading the preview must not build the
 * whole list. The last tests look at the row's own pieces, the preview line with its draft and
 * mention states and the badge of the title.
 */
#include <QtTest>

#include "features/chat/presentation/timeline/conversation_preview_text.h"
#include "shared/utils/models/conversation.h"

using namespace tovan;

namespace {

// Messages made here share the id "m1", so tests tell them apart by sender, text or position, not
// by id.
std::shared_ptr<ChatMessage> message(const QString& sender, const QString& text,
                                     MessageKind kind = MessageKind::friend_) {
  return std::make_shared<ChatMessage>(QStringLiteral("m1"), sender, text, kind);
}

}  // namespace

class ConversationPreviewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Together the rows fix an order: a stored preview with a sender comes first, then the text of a
  // local message that is neither blank nor a system message, then a stored preview without a
  // sender, and last the subtitle.
  void previewText_data() {
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("storedPreview");  // "<none>" for absent
    QTest::addColumn<QString>("storedSender");
    QTest::addColumn<QString>("lastSender");  // "<none>" for no last message
    QTest::addColumn<QString>("lastText");
    QTest::addColumn<bool>("lastIsSystem");
    QTest::addColumn<QString>("expected");

    // Stands for a value that is not set at all, as opposed to "", which is set but blank. The
    // test turns it into an untouched preview field or an empty message list.
    const QString none = QStringLiteral("<none>");
    QTest::newRow("no messages, blank stored preview: subtitle") << "小组副标题"
                                                                 << "   "
                                                                 << "" << none << "" << false << "小组副标题";
    QTest::newRow("no messages, no stored preview: subtitle")
        << "副标题" << none << "" << none << "" << false << "副标题";
    // Both stored parts are trimmed before they are joined: "  服务器预览  " and " 张三 " give
    // "张三：服务器预览".
    QTest::newRow("stored preview with sender wins over local message") << ""
                                                                        << "  服务器预览  "
                                                                        << " 张三 "
                                                                        << "李四"
                                                                        << "本地消息" << false << "张三：服务器预览";
    // A sender of blanks counts as no sender, so the stored preview loses its precedence over the
    // local message.
    QTest::newRow("stored preview without sender gives way to local text") << ""
                                                                           << "服务器预览"
                                                                           << "  "
                                                                           << "李四"
                                                                           << "本地消息" << false << "李四：本地消息";
    QTest::newRow("local system message keeps the stored preview") << ""
                                                                   << "服务器预览"
                                                                   << ""
                                                                   << "系统"
                                                                   << "张三加入了群聊" << true << "服务器预览";
    QTest::newRow("whitespace-only local text keeps the stored preview") << ""
                                                                         << "服务器预览"
                                                                         << ""
                                                                         << "李四"
                                                                         << "   " << false << "服务器预览";
    // Here a last message does exist, only its sender is empty; the result is the trimmed text
    // alone.
    QTest::newRow("local text without a sender name has no colon") << "" << none << ""
                                                                   << ""
                                                                   << " 你好 " << false << "你好";
    // A stored sender carries no weight without a stored preview: 张三 is ignored and the line names
    // 李四, who sent the local message.
    QTest::newRow("blank stored preview, local text") << "副标题"
                                                      << ""
                                                      << "张三"
                                                      << "李四"
                                                      << "hi" << false << "李四：hi";
  }

  void previewText() {
    QFETCH(QString, subtitle);
    QFETCH(QString, storedPreview);
    QFETCH(QString, storedSender);
    QFETCH(QString, lastSender);
    QFETCH(QString, lastText);
    QFETCH(bool, lastIsSystem);
    QFETCH(QString, expected);

    Conversation conversation(QStringLiteral("group-1"), ConversationKind::group);
    conversation.subtitle = subtitle;
    if (storedPreview != QLatin1String("<none>")) conversation.lastMessagePreview = storedPreview;
    conversation.lastMessageSenderName = storedSender;
    if (lastSender != QLatin1String("<none>")) {
      // messages() gives access to the conversation's own list, so the appended message is the one
      // previewText() then reads.
      conversation.messages().append(
          message(lastSender, lastText, lastIsSystem ? MessageKind::system : MessageKind::friend_));
    }
    QCOMPARE(conversation.previewText(), expected);
  }

  void formatsPreview_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("expected");
    // Blank text wins over a present sender: the result is empty, not "张三：".
    QTest::newRow("empty text, no dangling colon") << "  "
                                                   << "张三"
                                                   << "";
    QTest::newRow("blank sender") << " 你好 "
                                  << "  "
                                  << "你好";
    // The sender is trimmed and joined by the full-width colon with no space after it, so " 张三 "
    // and "你好" become five characters.
    QTest::newRow("full-width colon, no blank") << "你好"
                                                << " 张三 "
                                                << "张三：你好";
  }

  void formatsPreview() {
    QFETCH(QString, text);
    QFETCH(QString, sender);
    QFETCH(QString, expected);
    QCOMPARE(formatConversationPreview(text, sender), expected);
  }

  // Each step adds a source that outranks the one before: epoch 0 with nothing set, 5000 from the
  // last message, 9000 from updatedAt. The order matters, since setting updatedAt first would hide
  // the message's time.
  void sortTimeFallsBackToLastMessageThenEpoch() {
    Conversation conversation(QStringLiteral("friend-1"), ConversationKind::friend_);
    QCOMPARE(conversation.sortTime().toMSecsSinceEpoch(), qint64(0));
    QVERIFY(!conversation.lastMessage());

    auto last = message(QStringLiteral("张三"), QStringLiteral("hi"));
    last->time = QDateTime::fromMSecsSinceEpoch(5000);
    conversation.messages().append(last);
    QCOMPARE(conversation.sortTime().toMSecsSinceEpoch(), qint64(5000));

    conversation.updatedAt = QDateTime::fromMSecsSinceEpoch(9000);
    QCOMPARE(conversation.sortTime().toMSecsSinceEpoch(), qint64(9000));
  }

  // A row whose messages are still to be built reads its preview and time from the last message alone; the
  // whole list is built on the first read of the messages.
  void deferredRowReadsOnlyItsLastMessage() {
    Conversation conversation(QStringLiteral("friend-1"), ConversationKind::friend_);
    int built = 0;
    int lastBuilt = 0;
    // The first callback builds the full list, the second only the last message; the counters show
    // which one a read has used, and how often.
    conversation.setDeferredMessages(
        [&] {
          ++built;
          return Conversation::Messages{message(QStringLiteral("张三"), QStringLiteral("早")),
                                        message(QStringLiteral("李四"), QStringLiteral("晚安"))};
        },
        [&] {
          ++lastBuilt;
          auto last = message(QStringLiteral("李四"), QStringLiteral("晚安"));
          last->time = QDateTime::fromMSecsSinceEpoch(7000);
          return last;
        });
    QCOMPARE(conversation.previewText(), QStringLiteral("李四：晚安"));
    QCOMPARE(conversation.sortTime().toMSecsSinceEpoch(), qint64(7000));
    QCOMPARE(built, 0);
    // Preview and sort time both needed the last message, yet it was built once: the first result
    // is kept for later reads.
    QCOMPARE(lastBuilt, 1);
    QVERIFY(conversation.hasDeferredMessages());
    // The first access to the list runs the full builder, which raises built from 0 to 1.
    QCOMPARE(conversation.messages().size(), 2);
    QCOMPARE(built, 1);
    QCOMPARE(conversation.previewText(), QStringLiteral("李四：晚安"));
    // Once the list exists the preview is the same and the single-message builder is not called
    // again.
    QCOMPARE(lastBuilt, 1);
  }

  void previewLineShowsDraftMentionOrPreview() {
    ConversationPreviewText line(QStringLiteral("张三：你好"), true, QStringLiteral("   "));
    // A whitespace-only draft shows the normal line, with the mention prefix.
    QCOMPARE(line.shown(), ConversationPreviewText::Shown::mention);
    QCOMPARE(line.shownText(), QStringLiteral("张三：你好"));

    // A real draft hides both the preview and the mention prefix, and keeps its own blanks.
    line.setValues(QStringLiteral("张三：你好"), true, QStringLiteral(" 草稿内容"));
    // Blanks decide only whether there is a draft; they are not cut from what is shown, so " 草稿内容"
    // keeps its leading space.
    QCOMPARE(line.shown(), ConversationPreviewText::Shown::draft);
    QCOMPARE(line.shownText(), QStringLiteral(" 草稿内容"));
    // The draft itself starts with a space, so this prefix cannot simply be the raw draft text.
    QVERIFY(line.accessibleName().startsWith(QStringLiteral("草稿")));

    // No draft and no mention leaves the plain preview, the third of the states checked here.
    line.setValues(QStringLiteral("张三：你好"), false, std::nullopt);
    QCOMPARE(line.shown(), ConversationPreviewText::Shown::preview);
  }

  void titleBadgeByKind() {
    QCOMPARE(ChatConversationTitle(QStringLiteral("群"), ChatConversationTitleKind::group).badgeAsset(),
             QStringLiteral("assets/images/conversation_badges/group_badge.svg"));
    QCOMPARE(ChatConversationTitle(QStringLiteral("体"), ChatConversationTitleKind::agentPrivate).badgeAsset(),
             QStringLiteral("assets/images/conversation_badges/agent_badge.svg"));
    // A regular conversation has no badge, which is reported as an empty asset path.
    QVERIFY(ChatConversationTitle(QStringLiteral("友"), ChatConversationTitleKind::regular).badgeAsset().isEmpty());
  }
};

QTEST_MAIN(ConversationPreviewTest)
#include "tst_conversation_preview.moc"
