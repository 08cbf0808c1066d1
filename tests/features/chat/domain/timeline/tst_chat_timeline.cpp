/*
 * Checks the pure functions behind the chat page: comparing two message lists, placing and wording
 * time dividers, stable keys for rows, and the texts that depend on the conversation's state.
 * Messages get fixed times and ids from the helpers below, and the current time is passed in, so
 * results do not depend on when the tests run. The row keys tie the parts together: a divider
 * carries the key of the message it precedes, and rows are found again by key after the list has
 * changed.
 */
#include <QtTest>

#include "features/chat/domain/timeline/chat_conversation_behavior.h"
#include "features/chat/domain/timeline/chat_timeline.h"
#include "features/chat/domain/timeline/message_positions.h"

using namespace tovan;

namespace {

// A fixed Monday noon in mid-year, so that today, yesterday and two days ago all fall in the same
// month and year.
const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0));

// Counts days from kNow: at(-1, 8, 30) is 14 June 2026, 08:30.
QDateTime at(int dayOffset, int hour, int minute) {
  return QDateTime(kNow.date().addDays(dayOffset), QTime(hour, minute));
}

// The id is used both as the local id and as the server id. No client id is set, so the row key
// becomes "message:" plus that id, which the expected dividers rely on.
std::shared_ptr<ChatMessage> messageAt(const QDateTime& time, const QString& serverId) {
  ChatMessage::Init init;
  init.time = time;
  init.serverMessageId = serverId;
  return std::make_shared<ChatMessage>(serverId, QStringLiteral("小林"), QStringLiteral("你好"), MessageKind::friend_,
                                       init);
}

// "label@key" for each divider, in order.
QStringList dividersOf(const QList<ChatTimelineItem>& items) {
  QStringList out;
  for (const ChatTimelineItem& item : items) {
    // dividerLabel is dereferenced, so this check has to come first; ordinary message items are
    // passed over.
    if (item.isDivider()) out.append(*item.dividerLabel + QLatin1Char('@') + item.keyId);
  }
  return out;
}

}  // namespace

class ChatTimelineTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The leading messages that are the known objects, across the compared blocks' edges: a list that grew at its
  // end, one message replaced (at a block's start, inside a later block, at the last known place), the same object
  // held through another owner (it still counts), a list shorter than the known one.
  void sameLeadingMessagesStopsAtTheFirstOtherObject_data() {
    QTest::addColumn<int>("known");
    QTest::addColumn<int>("now");
    // The index of the message to replace, or -1 for none.
    QTest::addColumn<int>("replaced");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<int>("expected");
    QTest::newRow("grew at the end") << 1000 << 1001 << -1 << false << 1000;
    QTest::newRow("first replaced") << 1000 << 1001 << 0 << false << 0;
    QTest::newRow("at a block's start") << 1000 << 1001 << 256 << false << 256;
    QTest::newRow("inside a later block") << 1000 << 1000 << 700 << false << 700;
    QTest::newRow("the last known") << 1000 << 1001 << 999 << false << 999;
    // The object at 300 is the same one behind a different shared_ptr, so the comparison has to
    // run through to all 1000.
    QTest::newRow("another owner") << 1000 << 1001 << 300 << true << 1000;
    // The known list is longer than the current one, so the result is capped at the 600 messages
    // that exist now.
    QTest::newRow("shorter") << 1000 << 600 << -1 << false << 600;
    QTest::newRow("short lists") << 10 << 12 << 4 << false << 4;
  }
  void sameLeadingMessagesStopsAtTheFirstOtherObject() {
    QFETCH(int, known);
    QFETCH(int, now);
    QFETCH(int, replaced);
    QFETCH(bool, otherOwner);
    QFETCH(int, expected);
    std::vector<std::shared_ptr<ChatMessage>> before;
    Conversation::Messages messages;
    // Both lists receive the same shared_ptr for an index they have in common, so they match by
    // object until one is replaced.
    for (int i = 0; i < std::max(known, now); ++i) {
      const auto message = messageAt(at(0, 8, 0).addSecs(i), QStringLiteral("m%1").arg(i));
      if (i < known) before.push_back(message);
      if (i < now) messages.append(message);
    }
    if (replaced >= 0) {
      const std::shared_ptr<ChatMessage> same = messages.at(replaced);
      // Another owner shares the object, not its count: the bytes differ, the object does not.
      messages[replaced] = otherOwner ? std::shared_ptr<ChatMessage>(std::make_shared<int>(), same.get())
                                      : messageAt(at(0, 9, 0), QStringLiteral("other"));
    }
    // The cast makes both sides the same type, which QCOMPARE requires.
    QCOMPARE(sameLeadingMessages(messages, before, messages.size()), qsizetype(expected));
  }

  void dividersBetweenMessages_data() {
    QTest::addColumn<QList<QDateTime>>("times");
    QTest::addColumn<QStringList>("dividers");
    // The first message gets a divider. From 9:00 to 9:40 is 40 minutes and adds none; from 9:40
    // to 10:41 is 61 minutes and adds one.
    QTest::newRow("40 and 61 minutes apart today")
        << QList<QDateTime>{at(0, 9, 0), at(0, 9, 40), at(0, 10, 41)}
        << QStringList{QStringLiteral("09:00@message:s0"), QStringLiteral("10:41@message:s2")};
    // The gap has to be more than an hour; 60 minutes exactly is not enough.
    QTest::newRow("exactly one hour apart: no divider")
        << QList<QDateTime>{at(0, 9, 0), at(0, 10, 0)} << QStringList{QStringLiteral("09:00@message:s0")};
    // A change of calendar day calls for a divider however short the gap, so the reader sees where
    // the new day starts.
    QTest::newRow("across midnight, 20 minutes apart")
        << QList<QDateTime>{at(-1, 23, 50), at(0, 0, 10)}
        << QStringList{QStringLiteral("昨天 23:50@message:s0"), QStringLiteral("00:10@message:s1")};
    // The second message is an hour older. A step backwards within the day is not a gap, so no
    // divider appears.
    QTest::newRow("clock skew: older than the previous one")
        << QList<QDateTime>{at(0, 10, 0), at(0, 9, 0)} << QStringList{QStringLiteral("10:00@message:s0")};
    QTest::newRow("same time twice") << QList<QDateTime>{at(0, 10, 0), at(0, 10, 0)}
                                     << QStringList{QStringLiteral("10:00@message:s0")};
  }

  void dividersBetweenMessages() {
    QFETCH(QList<QDateTime>, times);
    QFETCH(QStringList, dividers);
    QList<std::shared_ptr<ChatMessage>> messages;
    for (int i = 0; i < times.size(); ++i) messages.append(messageAt(times[i], QStringLiteral("s%1").arg(i)));
    const QList<ChatTimelineItem> items = chatTimelineItems(messages, [] { return kNow; });
    QCOMPARE(dividersOf(items), dividers);
    // Nothing but messages and dividers may be in the list, and no message may be lost.
    QCOMPARE(items.size(), messages.size() + dividers.size());
    // Every divider stands right before the message it names.
    for (int i = 0; i < items.size(); ++i) {
      if (!items[i].isDivider()) continue;
      // Checked before reading the next item: a divider at the very end would have no message to
      // stand for.
      QVERIFY(i + 1 < items.size());
      QCOMPARE(items[i + 1].keyId, items[i].keyId);
      QVERIFY(!items[i + 1].isDivider());
    }
  }

  void dividerFormats_data() {
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("label");
    QTest::newRow("today") << at(0, 9, 5) << kNow << QStringLiteral("09:05");
    QTest::newRow("yesterday") << at(-1, 8, 30) << kNow << QStringLiteral("昨天 08:30");
    QTest::newRow("this year") << QDateTime(QDate(2026, 3, 3), QTime(14, 5)) << kNow << QStringLiteral("3月3日 14:05");
    QTest::newRow("another year") << QDateTime(QDate(2024, 3, 3), QTime(14, 5)) << kNow
                                  << QStringLiteral("2024年3月3日 14:05");
    // Only two minutes lie between the times. Yesterday is decided by the calendar date and not by
    // 24 hours passed.
    QTest::newRow("yesterday across a month end")
        << QDateTime(QDate(2026, 2, 28), QTime(23, 59)) << QDateTime(QDate(2026, 3, 1), QTime(0, 1))
        << QStringLiteral("昨天 23:59");
    // The year differs, but the form for yesterday is tried before the one that spells out the
    // year.
    QTest::newRow("yesterday across a year end")
        << QDateTime(QDate(2025, 12, 31), QTime(7, 0)) << QDateTime(QDate(2026, 1, 1), QTime(9, 0))
        << QStringLiteral("昨天 07:00");
    QTest::newRow("two days ago, same year") << at(-2, 18, 0) << kNow << QStringLiteral("6月13日 18:00");
    // A date after now is neither today nor yesterday, so it gets the month and day form.
    QTest::newRow("a later day (clock ahead)") << at(1, 8, 0) << kNow << QStringLiteral("6月16日 08:00");
  }

  void dividerFormats() {
    QFETCH(QDateTime, time);
    QFETCH(QDateTime, now);
    QFETCH(QString, label);
    QCOMPARE(formatChatTimeDivider(time, now), label);
    // No previous message is given, so a label is due whatever the time, and it must match the
    // plain format.
    QCOMPARE(chatTimeDividerLabel(time, now, std::nullopt), std::optional<QString>(label));
  }

  void messageKeysSurviveAcknowledgement() {
    ChatMessage::Init init;
    // The padding checks that the client id is trimmed before it becomes part of the key.
    init.clientMessageId = QStringLiteral(" c-1 ");
    ChatMessage local(QStringLiteral("c-1"), QStringLiteral("我"), QStringLiteral("hi"), MessageKind::mine, init);
    QCOMPARE(chatMessageKeyId(local), QStringLiteral("client:c-1"));
    // Plays the server's acknowledgement: the server id is filled in and the local id is replaced.
    // The key must stay with the client id, since a new key would make the row look like a
    // different message.
    local.serverMessageId = QStringLiteral("srv-9");
    local.id = QStringLiteral("srv-9");
    QCOMPARE(chatMessageKeyId(local), QStringLiteral("client:c-1"));

    // A client id of blanks counts as missing, so the server id supplies the key.
    ChatMessage server(
        QStringLiteral("x"), QString(), QString(), MessageKind::friend_,
        ChatMessage::Init{.clientMessageId = QStringLiteral("  "), .serverMessageId = QStringLiteral("s7")});
    QCOMPARE(chatMessageKeyId(server), QStringLiteral("message:s7"));
    // With neither a client id nor a server id, the message's own id is used, under the "local:"
    // prefix.
    ChatMessage bare(QStringLiteral("local-1"), QString(), QString(), MessageKind::system);
    QCOMPARE(chatMessageKeyId(bare), QStringLiteral("local:local-1"));
  }

  void itemsAreFoundByKeyAfterOlderMessagesArePrepended() {
    QList<std::shared_ptr<ChatMessage>> messages{messageAt(at(0, 10, 0), QStringLiteral("s5")),
                                                 messageAt(at(0, 10, 5), QStringLiteral("s6"))};
    const QString key = QStringLiteral("chat-message-item:message:s6");
    // The items are the divider for s5, then s5, then s6, since five minutes add no divider; s6 is
    // at index 2.
    QCOMPARE(timelineItemIndexForKey(key, chatTimelineItems(messages, [] { return kNow; })), std::optional<int>(2));
    messages.prepend(messageAt(at(0, 7, 0), QStringLiteral("s1")));
    const QList<ChatTimelineItem> items = chatTimelineItems(messages, [] { return kNow; });
    // Putting s1 at 7:00 in front adds two rows, because s5 is three hours later and keeps its
    // divider: divider, s1, divider, s5, s6.
    QCOMPARE(timelineItemIndexForKey(key, items), std::optional<int>(4));
    // A divider and its message share a keyId, so the prefix of the full key tells them apart.
    QCOMPARE(timelineItemIndexForKey(QStringLiteral("chat-time-divider:message:s5"), items), std::optional<int>(2));
    QCOMPARE(timelineItemIndexForKey(QStringLiteral("chat-message-item:message:nope"), items), std::nullopt);
  }

  void streamingAgentTextIsNeverAnAnchor() {
    ChatMessage reply(QStringLiteral("a"), QStringLiteral("助手"), QStringLiteral("正在"), MessageKind::agent,
                      ChatMessage::Init{.state = ChatMessageDeliveryState::sending});
    // Three things are needed together: the agent kind, the sending state and text that is not
    // blank. The changes below take away the text and then the state.
    QVERIFY(isActiveStreamingAgentText(reply));
    reply.text = QStringLiteral("  ");
    QVERIFY(!isActiveStreamingAgentText(reply));
    reply.text = QStringLiteral("完成");
    reply.state = ChatMessageDeliveryState::sent;
    QVERIFY(!isActiveStreamingAgentText(reply));
  }

  void conversationBehavior_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("disabled");
    // The enum values go through int columns and are cast back in the test.
    const int agent = int(ConversationKind::agentPrivate);
    const int group = int(ConversationKind::group);
    const int dm = int(ConversationKind::friend_);
    // The surrounding 与 and 私聊 are removed from the title, so both agent rows lead to the same
    // hint instead of repeating the words.
    QTest::newRow("agent title with both words") << agent << "与 小助手 私聊" << true << ""
                                                 << "正在私聊 小助手"
                                                 << "";
    QTest::newRow("agent title without them") << agent << "小助手" << true << ""
                                              << "正在私聊 小助手"
                                              << "";
    // The reason is trimmed and blocks writing by itself, even though the conversation is marked
    // available.
    QTest::newRow("group read-only for the owner") << group << "群" << true << " OWNER_READ_ONLY "
                                                   << "输入消息"
                                                   << "只读查看，无法发送消息";
    QTest::newRow("disbanded") << group << "群" << true << "GROUP_DISBANDED"
                               << "输入消息"
                               << "群聊已解散，无法发送消息";
    QTest::newRow("left group") << group << "群" << true << "GROUP_MEMBER_REQUIRED"
                                << "输入消息"
                                << "无法在已退出的群聊中发送消息";
    QTest::newRow("friendship gone") << dm << "小林" << true << "FRIENDSHIP_REQUIRED"
                                     << "输入消息"
                                     << "好友关系已删除，无法发送消息";
    QTest::newRow("agent gone") << agent << "A" << true << "AGENT_UNAVAILABLE"
                                << "正在私聊 A"
                                << "智能体已不可用，无法发送消息";
    // Being unavailable is enough to block writing; without a reason the general text is used.
    QTest::newRow("unavailable without reason") << dm << "小林" << false << ""
                                                << "输入消息"
                                                << "当前会话不可用，无法发送消息";
    // An unrecognised reason also blocks writing and gets the same general text, so a new code
    // never leaves the composer open.
    QTest::newRow("unknown reason") << dm << "小林" << true << "WHATEVER"
                                    << "输入消息"
                                    << "当前会话不可用，无法发送消息";
  }

  void conversationBehavior() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(bool, available);
    QFETCH(QString, reason);
    QFETCH(QString, hint);
    QFETCH(QString, disabled);
    Conversation conversation(QStringLiteral("x"), ConversationKind(kind));
    conversation.title = title;
    conversation.isAvailable = available;
    if (!reason.isEmpty()) conversation.unavailableReason = reason;
    const ChatConversationBehavior behavior = ChatConversationBehavior::of(conversation);
    QVERIFY(behavior.shouldOpenRemoteHistory());
    QCOMPARE(behavior.inputHint(conversation), hint);
    // No text means that writing is allowed; an empty expected cell stands for that.
    QCOMPARE(ChatConversationBehavior::disabledComposerText(conversation).value_or(QString()), disabled);
  }

  void connectionNotice() {
    using Phase = ChatConnectionPhase;
    const auto dm = ConversationKind::friend_;
    QCOMPARE(chatConnectionNotice(dm, std::nullopt, Phase::disconnected),
             std::optional<QString>(QStringLiteral("聊天连接已断开，请稍后重试。")));
    // A blank error message counts as none, so the text for the connection phase is shown.
    QCOMPARE(chatConnectionNotice(dm, QStringLiteral(" "), Phase::reconnecting),
             std::optional<QString>(QStringLiteral("聊天连接异常，正在重连...")));
    // A real error message is shown even while the connection is up.
    QCOMPARE(chatConnectionNotice(dm, QStringLiteral("登录已过期"), Phase::connected),
             std::optional<QString>(QStringLiteral("登录已过期")));
    QCOMPARE(chatConnectionNotice(dm, std::nullopt, Phase::connected), std::nullopt);
    // The same lost connection that gives a notice in a friend chat gives none in a group.
    QCOMPARE(chatConnectionNotice(ConversationKind::group, std::nullopt, Phase::disconnected), std::nullopt);
  }

  void conversationKeyAndRealtimeRefresh() {
    Conversation conversation(QStringLiteral("friend-u1"), ConversationKind::friend_);
    // Before a remote id is known the local id is the key. Once it is set, its trimmed form takes
    // over, so a key stored earlier no longer matches.
    QCOMPARE(chatConversationKey(conversation), QStringLiteral("friend-u1"));
    conversation.remoteConversationId = QStringLiteral(" c1 ");
    QCOMPARE(chatConversationKey(conversation), QStringLiteral("c1"));
    for (const char* type : {"notification.created", "system.notice", "message.forward_result"}) {
      QVERIFY(shouldRefreshChatPageForRealtimeEvent(QString::fromLatin1(type)));
    }
    // Presence, message and task events do not refresh the page, and neither does an empty type.
    for (const char* type : {"presence.updated", "message.created", "agent_task.updated", ""}) {
      QVERIFY(!shouldRefreshChatPageForRealtimeEvent(QString::fromLatin1(type)));
    }
  }
};

QTEST_GUILESS_MAIN(ChatTimelineTest)
#include "tst_chat_timeline.moc"
