/*
 * Checks when a token handed out for a chat request stops being current. The tests take tokens
 * from the begin calls or captureGlobal, then start a newer request or invalidate something, and
 * ask isCurrent about both the token that must go stale and its neighbours that must survive.
 * Conversation tokens and global tokens are also tested against each other, since an event in one
 * conversation must leave other conversations and global tokens alone, while invalidateAll ends
 * both kinds.
 */
#include <QtTest>

#include "features/chat/domain/history/chat_reconciliation_generation.h"

using namespace tovan;
using namespace Qt::StringLiterals;

class ChatReconciliationGenerationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void olderTokenStaysStaleAfterTheConversationIsInvalidated() {
    ChatReconciliationGeneration generation;
    const ChatReconciliationGenerationToken before = generation.beginOlder(u"c1"_s);
    QCOMPARE(before, (ChatReconciliationGenerationToken{u"c1"_s, 0, 0, ChatReconciliationRequestLane::older, 1}));
    QVERIFY(generation.isCurrent(before));
    // The id is padded on purpose: ids are trimmed before lookup, so this reaches the same
    // conversation as c1.
    generation.invalidateConversation(u" c1 "_s);
    QVERIFY(!generation.isCurrent(before));
    const ChatReconciliationGenerationToken after = generation.beginOlder(u"c1"_s);
    // The lane count starts over after the invalidation, so the old and new tokens both carry 1.
    // Only another part of the token can tell them apart, and comparing lane counts alone would
    // revive the old one.
    QCOMPARE(after.laneGeneration, 1);
    QVERIFY(!generation.isCurrent(before));
    QVERIFY(generation.isCurrent(after));
  }

  void lanesMoveApart() {
    ChatReconciliationGeneration generation;
    const ChatReconciliationGenerationToken latest = generation.beginLatest(u" c1"_s);
    const ChatReconciliationGenerationToken older = generation.beginOlder(u"c1"_s);
    const ChatReconciliationGenerationToken otherConversation = generation.beginOlder(u"c2"_s);
    const ChatReconciliationGenerationToken collection = generation.captureGlobal();
    QCOMPARE(latest.conversationId, u"c1"_s);

    // Only the older lane of c1 moves; tokens of its latest lane and of the older lane of c2 stay
    // current.
    generation.invalidateOlder(u"c1"_s);
    QVERIFY(!generation.isCurrent(older));
    QVERIFY(generation.isCurrent(latest));
    QVERIFY(generation.isCurrent(otherConversation));

    generation.invalidateNewer(u"c1"_s);
    QVERIFY(generation.isCurrent(latest));

    const ChatReconciliationGenerationToken newerLatest = generation.beginLatest(u"c1"_s);
    QVERIFY(!generation.isCurrent(latest));
    QVERIFY(generation.isCurrent(newerLatest));

    generation.invalidateConversation(u"c1"_s);
    QVERIFY(!generation.isCurrent(newerLatest));
    QVERIFY(generation.isCurrent(otherConversation));
    QVERIFY(generation.isCurrent(collection));
  }

  // A detail request gives way to a newer latest page or detail, and never overtakes a page load itself.
  void detailGivesWayToPagesAndNeverOvertakesThem() {
    ChatReconciliationGeneration generation;
    const ChatReconciliationGenerationToken page = generation.beginLatest(u"c1"_s);
    const ChatReconciliationGenerationToken detail = generation.beginDetail(u" c1 "_s);
    QCOMPARE(detail.lane, ChatReconciliationRequestLane::detail);
    QVERIFY(generation.isCurrent(page));
    QVERIFY(generation.isCurrent(detail));

    const ChatReconciliationGenerationToken newerDetail = generation.beginDetail(u"c1"_s);
    QVERIFY(!generation.isCurrent(detail));
    QVERIFY(generation.isCurrent(newerDetail));
    QVERIFY(generation.isCurrent(page));

    // One new latest page ends the detail request as well as the previous page, whereas beginning
    // a detail above left the page current.
    const ChatReconciliationGenerationToken newerPage = generation.beginLatest(u"c1"_s);
    QVERIFY(!generation.isCurrent(newerDetail));
    QVERIFY(!generation.isCurrent(page));
    QVERIFY(generation.isCurrent(newerPage));

    const ChatReconciliationGenerationToken otherDetail = generation.beginDetail(u"c2"_s);
    generation.invalidateConversation(u"c2"_s);
    QVERIFY(!generation.isCurrent(otherDetail));
    QVERIFY(generation.isCurrent(newerPage));
  }

  void globalTokens() {
    ChatReconciliationGeneration generation;
    const ChatReconciliationGenerationToken conversation = generation.beginLatest(u"c1"_s);
    const ChatReconciliationGenerationToken first = generation.beginCollection();
    QCOMPARE(first, (ChatReconciliationGenerationToken{QString(), 0, 0, ChatReconciliationRequestLane::collection, 1}));
    QVERIFY(generation.isCurrent(first));

    generation.invalidateAll();
    QVERIFY(!generation.isCurrent(first));
    QVERIFY(!generation.isCurrent(conversation));

    const ChatReconciliationGenerationToken captured = generation.captureGlobal();
    QVERIFY(generation.isCurrent(captured));
    // Requests and invalidations inside one conversation leave a captured global token current;
    // the next collection request is what ends it.
    generation.beginLatest(u"c1"_s);
    generation.invalidateConversation(u"c1"_s);
    QVERIFY(generation.isCurrent(captured));
    const ChatReconciliationGenerationToken next = generation.beginCollection();
    QVERIFY(!generation.isCurrent(captured));
    QVERIFY(generation.isCurrent(next));
    generation.invalidateCollection();
    QVERIFY(!generation.isCurrent(next));

    // Lane entries start again from 0 after invalidateAll, yet an old conversation token stays stale.
    const ChatReconciliationGenerationToken renewed = generation.beginLatest(u"c2"_s);
    generation.invalidateAll();
    // This gives the lane of c2 the same count that renewed holds, the case in which a count on
    // its own would match by mistake.
    generation.beginLatest(u"c2"_s);
    QVERIFY(!generation.isCurrent(renewed));
  }
};

QTEST_GUILESS_MAIN(ChatReconciliationGenerationTest)
#include "tst_chat_reconciliation_generation.moc"
