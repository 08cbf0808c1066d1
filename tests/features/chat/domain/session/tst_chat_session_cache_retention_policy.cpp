/*
 * Checks what is kept of a chat snapshot when a session ends, when that retained copy expires, and
 * how it becomes an ordinary snapshot again. One large snapshot covers the selection rules of
 * retain(), a table covers the age limit, and the last test feeds the result of retain() to
 * unlock() and through JSON. The policy is created anew for each call and gets the time as an
 * argument, so no test depends on an earlier call or on the clock.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "features/chat/domain/session/chat_session_cache_retention_policy.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// In seconds, as atSecond() takes them: 2,592,000.
constexpr qint64 kThirtyDays = 30LL * 24 * 60 * 60;

DmMessage message(const QString& conversation, std::optional<QString> id, std::optional<qint64> seq,
                  const QString& status, const QString& content = u"text"_s) {
  // Without an id the client id falls back to one per conversation, and without a sequence the
  // creation time is second 1000, later than that of any numbered message here.
  return chatMessage({.conversationId = conversation,
                      .messageId = id,
                      .clientMessageId = id.value_or(u"local-"_s + conversation),
                      .conversationSeq = seq,
                      .content = content,
                      .status = status,
                      .createdAt = atSecond(seq.value_or(1000))});
}

DmConversationSummary summary(const QString& conversation) {
  // The values are chosen so that a reset or an update shows: four unread, a mention, and a time
  // before every message.
  return DmConversationSummary({.conversationId = conversation,
                                .title = conversation,
                                .lastMessagePreview = u"old preview"_s,
                                .updatedAt = atSecond(-1),
                                .unreadCount = 4,
                                .isMentionedMe = true});
}

QStringList idsOf(const QList<DmMessage>& messages) {
  QStringList ids;
  // A missing id becomes "-", so a message without one would show up in the comparison instead of
  // vanishing from it.
  for (const DmMessage& m : messages) ids.append(m.messageId().value_or(u"-"_s));
  return ids;
}

FriendDmSnapshot retainedAt(const std::optional<Instant>& at) {
  // The reason is set even when the time is null, so the "never retained" row shows that a reason
  // alone does not make a snapshot expire.
  return FriendDmSnapshot({.updatedAt = atSecond(0), .retainedAt = at, .retentionReason = u"logout"_s});
}

}  // namespace

class ChatSessionCacheRetentionPolicyTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void retainsTheNewestSentMessages() {
    // c1: 60 sent messages stored newest first, one failed and one sending; c2: only a failed message;
    // c3: one sent message with blank content and a blank server id; c4: a summary without messages.
    QList<DmMessage> c1;
    // Newest first, so taking the last 50 entries of the list would keep the wrong messages.
    for (int seq = 60; seq >= 1; --seq) c1.append(message(u"c1"_s, u"m%1"_s.arg(seq), seq, u"sent"_s));
    // This message and the next three are newer than m60 or have no sequence. If they were
    // filtered out after the cut to 50 and not before it, they would push out valid messages.
    c1.append(message(u"c1"_s, u"f1"_s, 61, u"failed"_s));
    c1.append(message(u"c1"_s, std::nullopt, std::nullopt, u"sending"_s));
    c1.append(message(u"c1"_s, u"n1"_s, 62, u"not_sent"_s));
    c1.append(message(u"c1"_s, u"  "_s, 63, u"sent"_s));
    // Index 0 is m60, the newest message that is kept; its padding shows that the preview is
    // trimmed.
    c1[0] = c1[0].copyWith({.content = u"  newest  "_s});
    const FriendDmSnapshot snapshot({
        .conversations = {summary(u"c3"_s), summary(u"c2"_s), summary(u"c4"_s), summary(u"c1"_s)},
        .messagesByConversation = {{u"c1"_s, c1},
                                   {u"c2"_s, {message(u"c2"_s, u"x"_s, 1, u"failed"_s)}},
                                   {u"c3"_s, {message(u"c3"_s, u"y"_s, 5, u"sent"_s, u" "_s)}}},
        .updatedAt = atSecond(0),
    });
    const Instant now = atSecond(500).toLocalTime();

    const FriendDmSnapshot retained =
        ChatSessionCacheRetentionPolicy().retain(snapshot, now, ChatSessionEndReason::logout);

    // c2 goes because its only message failed, and c4 because it has none. c3 stays, since blank
    // content does not disqualify a sent message with a server id.
    QCOMPARE(retained.messageConversationIds(), (QStringList{u"c1"_s, u"c3"_s}));
    QStringList expected;
    // 60 - 50 + 1 = 11 is the oldest sequence kept, and the result is in ascending order.
    for (int seq = 11; seq <= 60; ++seq) expected.append(u"m%1"_s.arg(seq));
    QCOMPARE(idsOf(retained.messagesByConversation()[u"c1"_s]), expected);

    QCOMPARE(retained.conversations().size(), 2);
    // Summaries keep the order of the input, where c3 stands before c1.
    const DmConversationSummary& c3 = retained.conversations()[0];
    QCOMPARE(c3.conversationId(), u"c3"_s);
    // The kept message has blank content, so there is nothing to replace the old preview with.
    QCOMPARE(c3.lastMessagePreview(), u"old preview"_s);
    const DmConversationSummary& c1Summary = retained.conversations()[1];
    QCOMPARE(c1Summary.lastMessagePreview(), u"newest"_s);
    // Taken from m60, not from the time of retention, which is second 500.
    QCOMPARE(c1Summary.updatedAt(), atSecond(60));
    QCOMPARE(c1Summary.unreadCount(), 0);
    QVERIFY(!c1Summary.isMentionedMe());
    QCOMPARE(c1Summary.title(), u"c1"_s);

    QCOMPARE(retained.updatedAt(), now.toUtc());
    QCOMPARE(retained.retainedAt(), std::optional(now.toUtc()));
    QCOMPARE(retained.retentionReason(), std::optional(u"logout"_s));
    QCOMPARE(ChatSessionCacheRetentionPolicy()
                 .retain(snapshot, now, ChatSessionEndReason::sessionReplaced)
                 .retentionReason(),
             std::optional(u"session_replaced"_s));
  }

  void expiry_data() {
    QTest::addColumn<FriendDmSnapshot>("snapshot");
    QTest::addColumn<qint64>("nowSecond");
    QTest::addColumn<bool>("expired");
    QTest::newRow("never retained") << retainedAt(std::nullopt) << 10 * kThirtyDays << false;
    // The limit itself still counts as valid: an age of 2,592,000 s is kept and 2,592,001 s is
    // expired.
    QTest::newRow("exactly 30 days") << retainedAt(atSecond(0)) << kThirtyDays << false;
    QTest::newRow("30 days and 1 s") << retainedAt(atSecond(0)) << kThirtyDays + 1 << true;
    // The age is -100 s, as after the clock was set back, and must not count as expired.
    QTest::newRow("retained after now") << retainedAt(atSecond(100)) << 0LL << false;
  }

  void expiry() {
    QFETCH(FriendDmSnapshot, snapshot);
    QFETCH(qint64, nowSecond);
    QFETCH(bool, expired);
    QCOMPARE(ChatSessionCacheRetentionPolicy().isExpired(snapshot, atSecond(nowSecond)), expired);
  }

  void unlockDropsTheRetentionFields() {
    const FriendDmSnapshot retained = ChatSessionCacheRetentionPolicy().retain(
        FriendDmSnapshot({.conversations = {summary(u"c1"_s)},
                          .messagesByConversation = {{u"c1"_s, {message(u"c1"_s, u"m1"_s, 1, u"sent"_s)}}}}),
        atSecond(9), ChatSessionEndReason::sessionReplaced);
    const FriendDmSnapshot unlocked = ChatSessionCacheRetentionPolicy::unlock(retained);
    QVERIFY(!unlocked.retainedAt() && !unlocked.retentionReason());
    QCOMPARE(unlocked.conversations(), retained.conversations());
    QCOMPARE(unlocked.messagesByConversation(), retained.messagesByConversation());
    // Unlocking leaves the time that retain() set, so it does not make the data look newer.
    QCOMPARE(unlocked.updatedAt(), retained.updatedAt());
    // What is stored: the retained copy carries its fields, the unlocked one writes them as null.
    QCOMPARE(FriendDmSnapshot::fromJson(retained.toJson()), retained);
    // A missing key would give an undefined value, for which isNull() is false, so this also
    // proves that the key is written.
    QVERIFY(unlocked.toJson().value(u"retained_at"_s).isNull());
  }
};

QTEST_GUILESS_MAIN(ChatSessionCacheRetentionPolicyTest)
#include "tst_chat_session_cache_retention_policy.moc"
