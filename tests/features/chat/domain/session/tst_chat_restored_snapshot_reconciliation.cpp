/*
 * Checks that reconciling a restored snapshot fails the user's own stale sending messages, puts
 * each conversation's list into display order, and returns the very same data when nothing needs
 * to change. The builders make server messages, which carry a sequence, and local ones, which
 * carry only a display anchor. Each test passes the current time explicitly, so a message's age is
 * fixed by the numbers in the test and not by the clock.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "features/chat/domain/session/chat_restored_snapshot_reconciliation.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kMe = u"me"_s;

DmMessage serverMessage(int seq) {
  return chatMessage({.messageId = u"m%1"_s.arg(seq),
                      .clientMessageId = u"client-m%1"_s.arg(seq),
                      .conversationSeq = seq,
                      .senderUserId = kMe,
                      .createdAt = atSecond(seq)});
}

// A local message of the sender, anchored after sequence 2.
DmMessage localMessage(const QString& sender, const QString& status, int second) {
  // There is no server id and no sequence, so only the anchor places the message. The client id
  // comes from the sender, so two local messages in one list need different senders to stay
  // distinct.
  return chatMessage({.clientMessageId = u"local-"_s + sender,
                      .senderUserId = sender,
                      .status = status,
                      .createdAt = atSecond(second),
                      .metadata = jsonObjectOrNone("{\"local_outgoing_display_anchor_sequence\":2}")});
}

FriendDmSnapshot snapshotOf(const QList<DmMessage>& c1, const QList<DmMessage>& c2) {
  return FriendDmSnapshot({.messagesByConversation = {{u"c1"_s, c1}, {u"c2"_s, c2}}, .updatedAt = atSecond(1)});
}

}  // namespace

class ChatRestoredSnapshotReconciliationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void unchangedSnapshotIsTheSameObject() {
    // Sorted, anchored, and the local message is younger than the acknowledgement time-out.
    const FriendDmSnapshot snapshot =
        snapshotOf({serverMessage(1), serverMessage(2), localMessage(kMe, u"sending"_s, 20)}, {serverMessage(5)});
    // The sending message was created at second 20 and is 9 s old here; the next test passes
    // second 30, and at 10 s the same message fails.
    const FriendDmSnapshot restored = reconcileRestoredMessageDisplaySequences(snapshot, kMe, atSecond(29));
    // Tests for shared data and not for equality, because an equal copy would hide a needless
    // rebuild.
    QVERIFY(restored.sharesDataWith(snapshot));
  }

  void staleSendingMessageFailsAndListsAreSorted() {
    const QList<DmMessage> c2{serverMessage(5)};
    const FriendDmSnapshot snapshot = snapshotOf({serverMessage(2), localMessage(kMe, u"sending"_s, 20),
                                                  localMessage(u"other"_s, u"sending"_s, 20), serverMessage(1)},
                                                 c2);
    const FriendDmSnapshot restored = reconcileRestoredMessageDisplaySequences(snapshot, kMe, atSecond(30));

    QVERIFY(!restored.sharesDataWith(snapshot));
    // A changed snapshot takes the time passed in, replacing second 1.
    QCOMPARE(restored.updatedAt(), atSecond(30));
    const QList<DmMessage> c1 = restored.messagesByConversation().value(u"c1"_s);
    QCOMPARE(c1.size(), 4);
    QCOMPARE(c1.at(0).clientMessageId(), u"client-m1"_s);
    QCOMPARE(c1.at(1).clientMessageId(), u"client-m2"_s);
    // Both local messages have the same anchor and creation time, so their order is left open and
    // the loop goes by sender. Only the user's own message may fail; the other sender's is just as
    // old and stays as it was.
    for (const DmMessage& message : c1.mid(2)) {
      if (message.senderUserId() == kMe) {
        QCOMPARE(message.status(), u"failed"_s);
        QCOMPARE(message.failedReasonCode(), std::optional(u"LOCAL_ACK_TIMEOUT"_s));
      } else {
        QCOMPARE(message.status(), u"sending"_s);
      }
    }
    QCOMPARE(restored.messagesByConversation().value(u"c2"_s), c2);
  }

  // Conversations are cleaned up apart (in parallel): each comes out as it would alone, under its own id.
  void everyConversationIsCleanedUpUnderItsOwnId() {
    FriendDmSnapshot::MessagesByConversation lists;
    for (int c = 0; c < 64; ++c) {
      // Every list starts out of order, for example 2, 1 for c = 0, so no conversation can pass by
      // being left untouched.
      QList<DmMessage> messages{serverMessage(c + 2), serverMessage(1)};
      // At second 40 the message of c = 30 is 10 s old and fails, while that of c = 33 is 7 s old
      // and keeps sending, so neighbouring lists need different results.
      if (c % 3 == 0) messages.append(localMessage(kMe, u"sending"_s, c));
      lists.insert(u"c%1"_s.arg(c), messages);
    }
    const FriendDmSnapshot snapshot({.messagesByConversation = lists, .updatedAt = atSecond(1)});
    const FriendDmSnapshot restored = reconcileRestoredMessageDisplaySequences(snapshot, kMe, atSecond(40));
    QCOMPARE(restored.messagesByConversation().size(), 64);
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
      const FriendDmSnapshot alone({.messagesByConversation = {{it.key(), it.value()}}, .updatedAt = atSecond(1)});
      QCOMPARE(
          restored.messagesByConversation().value(it.key()),
          reconcileRestoredMessageDisplaySequences(alone, kMe, atSecond(40)).messagesByConversation().value(it.key()));
    }
  }
};

QTEST_GUILESS_MAIN(ChatRestoredSnapshotReconciliationTest)
#include "tst_chat_restored_snapshot_reconciliation.moc"
