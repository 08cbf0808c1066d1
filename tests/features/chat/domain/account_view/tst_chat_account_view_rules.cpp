#include <QtTest>

#include "chat_message_fixtures.h"
#include "features/chat/domain/account_view/chat_account_view_rules.h"
#include "features/chat/model/events/chat_realtime_conversation_unread_updated_event.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

DmConversationSummary summary(qint64 unreadCount, bool mentioned) {
  return DmConversationSummary({.conversationId = u"c1"_s,
                                .title = u"t"_s,
                                .updatedAt = atSecond(0),
                                .unreadCount = unreadCount,
                                .isMentionedMe = mentioned});
}

DmMessage stored(std::optional<QString> id, std::optional<qint64> seq, const QString& status = u"sent"_s,
                 QByteArrayView metadata = {}) {
  return chatMessage({.messageId = id,
                      .clientMessageId = id.value_or(u"local"_s),
                      .conversationSeq = seq,
                      .status = status,
                      .metadata = jsonObjectOrNone(metadata)});
}

}  // namespace

class ChatAccountViewRulesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void authoritativeUnreadCount_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("mentioned");
    QTest::addColumn<qint64>("effectiveCount");
    QTest::addColumn<qint64>("mentionCount");  // -1: the event has none
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("mentionedAfter");
    QTest::newRow("same count, no mention count") << 3LL << true << 3LL << -1LL << false << true;
    QTest::newRow("new count keeps the flag") << 3LL << true << 5LL << -1LL << true << true;
    QTest::newRow("mention count clears the flag") << 3LL << true << 3LL << 0LL << true << false;
    QTest::newRow("mention count sets the flag") << 0LL << false << 0LL << 2LL << true << true;
    QTest::newRow("both already shown") << 2LL << true << 2LL << 1LL << false << true;
  }

  void authoritativeUnreadCount() {
    QFETCH(qint64, count);
    QFETCH(bool, mentioned);
    QFETCH(qint64, effectiveCount);
    QFETCH(qint64, mentionCount);
    QFETCH(bool, changed);
    QFETCH(bool, mentionedAfter);
    const auto result =
        applyAuthoritativeUnreadCount(summary(count, mentioned), effectiveCount,
                                      mentionCount < 0 ? std::nullopt : std::optional<qint64>(mentionCount));
    QCOMPARE(result.has_value(), changed);
    if (!result) return;
    QCOMPARE(result->unreadCount(), effectiveCount);
    QCOMPARE(result->isMentionedMe(), mentionedAfter);
    QCOMPARE(result->title(), u"t"_s);
  }

  void authoritativeReadReceipt() {
    const ChatReadReceiptData read{
        .conversationId = u"c1"_s, .unreadCount = 0, .unreadMentionCount = 0, .stateVersion = 4};
    const auto cleared = applyAuthoritativeReadReceipt(summary(1, true), read);
    QVERIFY(cleared);
    QCOMPARE(cleared->unreadCount(), 0);
    QVERIFY(!cleared->isMentionedMe());
    // Already showing the receipt's state: no change (the store then keeps its local unread mark).
    QVERIFY(!applyAuthoritativeReadReceipt(summary(0, false), read));
    const ChatReadReceiptData mentioned{.conversationId = u"c1"_s, .unreadCount = 2, .unreadMentionCount = 1};
    QCOMPARE(applyAuthoritativeReadReceipt(summary(2, false), mentioned)->isMentionedMe(), true);
  }

  void receiptOfAMarkReadEvent() {
    ChatRealtimeConversationUnreadUpdatedEvent event{.conversationId = u"c1"_s,
                                                     .userId = u"u1"_s,
                                                     .unreadCount = 0,
                                                     .reason = ConversationUnreadReason::markRead,
                                                     .syncVersion = 10,
                                                     .readThroughMessageId = u"m9"_s,
                                                     .firstUnreadMessageId = u"m10"_s,
                                                     .unreadMentionCount = 1,
                                                     .stateVersion = 4};
    QCOMPARE(readReceiptFromUnreadEvent(event), std::optional(ChatReadReceiptData{.conversationId = u"c1"_s,
                                                                                  .readThroughMessageId = u"m9"_s,
                                                                                  .firstUnreadMessageId = u"m10"_s,
                                                                                  .unreadCount = 0,
                                                                                  .unreadMentionCount = 1,
                                                                                  .stateVersion = 4}));
    event.reason = ConversationUnreadReason::messageCreated;
    QVERIFY(!readReceiptFromUnreadEvent(event));
  }

  void historyClearKeepsWhatItMustNotRemove() {
    const QList<DmMessage> messages{
        stored(u"m1"_s, 1),
        stored(u"m2"_s, 2, u"sending"_s),
        stored(u"m3"_s, 3, u"sent"_s, R"({"agent_event":{"kind":"tool_approval"}})"),
        stored(u"m4"_s, 4, u"failed"_s),
        stored(u"m5"_s, 5, u"Sending"_s),  // only exactly "sending" is kept
        stored(u"m6"_s, 6, u"sent"_s, R"({"agent_event":{"kind":"  "}})"),
        stored(u"m7"_s, 7),  // above the clear-through sequence
        stored(u"m8"_s, std::nullopt),
        stored(std::nullopt, 2, u"failed"_s),
    };
    QCOMPARE(messageIdsClearedThrough(messages, 6), (QSet<QString>{u"m1"_s, u"m4"_s, u"m5"_s, u"m6"_s}));
    QVERIFY(messageIdsClearedThrough(messages, 0).isEmpty());
  }

  void pendingOperationMatching_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("ids");  // {"*"}: no ids given
    QTest::addColumn<bool>("matches");
    const QStringList any{u"*"_s};
    const QStringList ab{u"a"_s, u"b"_s};
    QTest::newRow("conversation only") << QByteArray(R"({"conversation_id":"c1","message_ids":7})") << any << true;
    QTest::newRow("other conversation") << QByteArray(R"({"conversation_id":"c2"})") << any << false;
    QTest::newRow("conversation not trimmed") << QByteArray(R"({"conversation_id":" c1"})") << any << false;
    QTest::newRow("no conversation") << QByteArray(R"({"message_ids":["a","b"]})") << ab << false;
    QTest::newRow("same set, other order")
        << QByteArray(R"({"conversation_id":"c1","message_ids":["b","a"]})") << ab << true;
    QTest::newRow("subset") << QByteArray(R"({"conversation_id":"c1","message_ids":["a"]})") << ab << false;
    QTest::newRow("superset") << QByteArray(R"({"conversation_id":"c1","message_ids":["a","b","c"]})") << ab << false;
    QTest::newRow("duplicate") << QByteArray(R"({"conversation_id":"c1","message_ids":["a","a"]})")
                               << QStringList{u"a"_s} << false;
    QTest::newRow("not texts") << QByteArray(R"({"conversation_id":"c1","message_ids":["a",1]})") << ab << false;
    QTest::newRow("no list") << QByteArray(R"({"conversation_id":"c1"})") << ab << false;
  }

  void pendingOperationMatching() {
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, ids);
    QFETCH(bool, matches);
    const std::optional<QSet<QString>> messageIds =
        ids == QStringList{u"*"_s} ? std::nullopt : std::optional(QSet<QString>(ids.cbegin(), ids.cend()));
    QCOMPARE(pendingOperationMatches(jsonObjectOrNone(payload).value(), u"c1"_s, messageIds), matches);
  }
};

QTEST_GUILESS_MAIN(ChatAccountViewRulesTest)
#include "tst_chat_account_view_rules.moc"
