/*
 * Checks which messages a snapshot keeps when it is projected for the cache: the newest 50 sent
 * server messages of a conversation, plus failed and sending ones whatever their age.
 * Conversations and the update time pass through unchanged. The policy also remembers its last
 * projection of each list and reuses it while the list is the same, so the last test holds on to
 * one policy and depends on the order of its calls.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "features/chat/domain/session/chat_snapshot_cache_policy.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

DmMessage serverMessage(int seq, const QString& status = u"sent"_s) {
  // Both ids come from the sequence, so an expected result can be written as a range of sequences.
  return chatMessage({.messageId = u"m%1"_s.arg(seq),
                      .clientMessageId = u"client-m%1"_s.arg(seq),
                      .conversationSeq = seq,
                      .status = status,
                      .createdAt = atSecond(seq)});
}

DmMessage localMessage(const QString& clientId, const QString& status, int second) {
  // Has neither a server id nor a sequence. Every status except sending gets a failure code, so
  // "not_sent" differs from "failed" only in the status itself.
  return chatMessage(
      {.clientMessageId = clientId,
       .senderUserId = u"u1"_s,
       .status = status,
       .createdAt = atSecond(second),
       .failedReasonCode = status == u"sending"_s ? std::nullopt : std::optional(u"LOCAL_SEND_FAILED"_s)});
}

QStringList clientIds(const QList<DmMessage>& messages) {
  QStringList ids;
  for (const DmMessage& message : messages) ids.append(message.clientMessageId());
  return ids;
}

}  // namespace

class ChatSnapshotCachePolicyTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void keepsNewestServerMessagesAndLocalPendingOnes() {
    // Stored newest first, so the cut must follow the display order, not the list order.
    QList<DmMessage> c1;
    for (int seq = 80; seq >= 1; --seq) c1.append(serverMessage(seq));
    c1.append(serverMessage(0, u"failed"_s));  // older than the newest 50, but failed
    c1.append(localMessage(u"failed-1"_s, u"failed"_s, 100));
    c1.append(localMessage(u"failed-2"_s, u"failed"_s, 101));
    c1.append(localMessage(u"pending"_s, u"sending"_s, 102));
    // Younger than all the others, yet missing from the expected ids: the status decides here, not
    // the age.
    c1.append(localMessage(u"not-sent"_s, u"not_sent"_s, 103));
    const QList<DmConversationSummary> conversations{DmConversationSummary({.conversationId = u"c1"_s}),
                                                     DmConversationSummary({.conversationId = u"c2"_s})};
    const FriendDmSnapshot snapshot({.conversations = conversations,
                                     .messagesByConversation = {{u"c1"_s, c1}, {u"c2"_s, {}}},
                                     .updatedAt = atSecond(7)});

    const FriendDmSnapshot projected = ChatSnapshotCachePolicy().project(snapshot);

    const QList<DmMessage> kept = projected.messagesByConversation().value(u"c1"_s);
    QStringList expected;
    // Of sequences 1 to 80 the newest 50 are 31 to 80; with the four extra messages, 54 are kept.
    for (int seq = 31; seq <= 80; ++seq) expected.append(u"client-m%1"_s.arg(seq));
    expected << u"client-m0"_s << u"failed-1"_s << u"failed-2"_s << u"pending"_s;
    QStringList actual = clientIds(kept);
    // The size is compared first, so a duplicate shows as a wrong count. Sorting both sides then
    // leaves the order out of this check.
    QCOMPARE(actual.size(), expected.size());
    actual.sort();
    expected.sort();
    QCOMPARE(actual, expected);

    // value() also returns an empty list for a missing key, so contains() is needed to tell an
    // empty conversation from a dropped one.
    QVERIFY(projected.messagesByConversation().contains(u"c2"_s));
    QVERIFY(projected.messagesByConversation().value(u"c2"_s).isEmpty());
    QCOMPARE(projected.conversations(), conversations);
    QCOMPARE(projected.updatedAt(), atSecond(7));
  }

  void failedServerMessageAmongTheNewestIsStoredOnce() {
    // Sequence 2 qualifies twice, as one of the newest and as failed, and must still appear once,
    // in its place.
    const QList<DmMessage> messages{serverMessage(1), serverMessage(2, u"failed"_s), serverMessage(3)};
    const FriendDmSnapshot snapshot({.messagesByConversation = {{u"c1"_s, messages}}});
    const FriendDmSnapshot projected = ChatSnapshotCachePolicy().project(snapshot);
    QCOMPARE(clientIds(projected.messagesByConversation().value(u"c1"_s)),
             QStringList({u"client-m1"_s, u"client-m2"_s, u"client-m3"_s}));
  }

  // A policy and its copies project again only the lists that are not the ones they projected last.
  void projectsOnlyChangedListsAgain() {
    QList<DmMessage> c1{serverMessage(1), serverMessage(2)};
    const QList<DmMessage> c2{serverMessage(3)};
    // Kept for the whole test, because a temporary policy, as used above, would have nothing to
    // reuse.
    const ChatSnapshotCachePolicy policy;
    const FriendDmSnapshot first =
        policy.project(FriendDmSnapshot({.messagesByConversation = {{u"c1"_s, c1}, {u"c2"_s, c2}}}));

    // Same size, one message replaced: a list equal in length must not be mistaken for the last one.
    c1[1] = serverMessage(2, u"failed"_s);
    const ChatSnapshotCachePolicy copy = policy;
    const FriendDmSnapshot second =
        copy.project(FriendDmSnapshot({.messagesByConversation = {{u"c1"_s, c1}, {u"c2"_s, c2}}}));
    // isSharedWith() compares the storage and not the contents, which proves that c2 was reused
    // even though a copy of the policy did the work.
    QVERIFY(second.messagesByConversation().value(u"c2"_s).isSharedWith(first.messagesByConversation().value(u"c2"_s)));
    QCOMPARE(second.messagesByConversation().value(u"c1"_s).at(1).status(), u"failed"_s);

    // A conversation that left and came back, and a list that grew, are projected from what they hold now.
    c1.append(serverMessage(4));
    // c2 is absent from this call, and c1 has grown to sequences 1, 2 and 4.
    policy.project(FriendDmSnapshot({.messagesByConversation = {{u"c1"_s, c1}}}));
    const FriendDmSnapshot fourth =
        policy.project(FriendDmSnapshot({.messagesByConversation = {{u"c1"_s, c1}, {u"c2"_s, {serverMessage(5)}}}}));
    QCOMPARE(clientIds(fourth.messagesByConversation().value(u"c1"_s)),
             QStringList({u"client-m1"_s, u"client-m2"_s, u"client-m4"_s}));
    // c2 returns with other contents; the projection remembered from the first calls would give
    // client-m3.
    QCOMPARE(clientIds(fourth.messagesByConversation().value(u"c2"_s)), QStringList({u"client-m5"_s}));
  }
};

QTEST_GUILESS_MAIN(ChatSnapshotCachePolicyTest)
#include "tst_chat_snapshot_cache_policy.moc"
