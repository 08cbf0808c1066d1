/*
 * Checks two kinds of bookkeeping in the chat history: gaps in message sequences, which ask for a
 * sync recovery, and the cursor for loading older pages. Merging a latest page only returns the
 * merged list, so the test stores it itself, whereas an older load writes through the
 * replaceMessages callback. Scripted API answers let a test hold one load open while a newer page
 * overtakes it.
 */
#include <QtTest>

#include "features/chat/data/store/chat_store_history.h"
#include "scripted_history_chat_api.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The store's side: its messages, whether its gate is open, and what the history asked of it.
struct HistoryStore {
  // An unknown conversation id reads as an empty list.
  QHash<QString, QList<DmMessage>> messages;
  bool open = true;
  // Counts only writes made through the Port; lists that a test inserts directly are left out, so
  // zero means that no load changed the store.
  int replaced = 0;
  int recoveries = 0;
};

QCoro::Task<void> replaceHistoryIn(HistoryStore* store, QString conversationId, QList<DmMessage> list) {
  ++store->replaced;
  store->messages.insert(conversationId, std::move(list));
  co_return;
}

ChatStoreHistory::Port historyPort(HistoryStore& store) {
  return {.isOpen = [&store] { return store.open; },
          .conversationMessages = [&store](const QString& id) { return store.messages.value(id); },
          .replaceMessages =
              [&store](QString id, QList<DmMessage> list) {
                return replaceHistoryIn(&store, std::move(id), std::move(list));
              },
          .requestSyncRecovery = [&store] { ++store.recoveries; }};
}

QStringList historyIds(const QList<DmMessage>& messages) {
  QStringList ids;
  // A message without a server id is listed by its client id.
  for (const DmMessage& message : messages) ids.append(message.messageId().value_or(message.clientMessageId()));
  return ids;
}

}  // namespace

class ChatStoreHistoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void aSequenceGapRequestsRecoveryUntilItsTokenClearsIt() {
    HistoryStore store;
    ChatStoreHistory history(std::make_shared<ScriptedHistoryChatApi>(), historyPort(store));

    // Sets the known sequence to 2, so the 3 that follows is next in line and no gap.
    history.observeSequences(u"c1"_s, {1, 2});
    QVERIFY(!history.observeSequence(u"c1"_s, 3).gap);
    QCOMPARE(store.recoveries, 0);

    // After 3 the next expected number is 4, so 5 leaves a gap and asks for one recovery.
    QVERIFY(history.observeSequence(u"c1"_s, 5).gap);
    QCOMPARE(store.recoveries, 1);
    const QList<ChatMessageSequenceGapToken> first = history.pendingGapTokens();
    QCOMPARE(first.size(), 1);

    // A newer gap of the same conversation outlives the token taken before it.
    QVERIFY(history.observeSequence(u"c1"_s, 8).gap);
    QCOMPARE(store.recoveries, 2);
    // The token is out of date by now, so it must clear nothing; otherwise a recovery begun for
    // the first gap would hide the second.
    history.clearGapIfCurrent(first.first());
    QCOMPARE(history.pendingGapTokens().size(), 1);
    history.clearGapIfCurrent(history.pendingGapTokens().first());
    QVERIFY(history.pendingGapTokens().isEmpty());

    // Forgets the last known numbers too, so 20 becomes a new starting point.
    history.clearSequences();
    QVERIFY(!history.observeSequence(u"c1"_s, 20).gap);  // nothing known to skip from
  }

  void aLatestPageRestartsThePagingAndDropsAnOlderLoadInFlight() {
    HistoryStore store;
    auto api = std::make_shared<ScriptedHistoryChatApi>();
    ChatStoreHistory history(api, historyPort(store));
    const ChatHistoryDataResult first =
        history.mergeLatestPage(u"c1"_s, historyPage({historyItem(u"m5"_s, 5)}, u"o5"_s));
    store.messages.insert(u"c1"_s, first.messages);
    QCOMPARE(history.stateFor(u"c1"_s).olderCursor, std::optional(u"o5"_s));

    // Left unanswered on purpose, so that it is still in flight when the next latest page arrives.
    QCoro::Task<ChatHistoryLoadResult> overtaken = history.loadOlder(u"c1"_s);
    QTRY_COMPARE(api->calls.size(), 1);
    QCOMPARE(api->calls.at(0).cursor, std::optional(u"o5"_s));

    const ChatHistoryDataResult latest =
        history.mergeLatestPage(u"c1"_s, historyPage({historyItem(u"m9"_s, 9)}, u"o9"_s));
    store.messages.insert(u"c1"_s, latest.messages);
    // Makes the load in flight obsolete but keeps the o9 cursor set by the merge just before.
    history.restartPaging(u"c1"_s);
    // If this late answer were accepted, m4 would enter the store and the missing cursor would
    // replace o9.
    api->answer(0, historyPageEnvelope(historyPage({historyItem(u"m4"_s, 4)}, std::nullopt)));
    runTask(std::move(overtaken));
    QCOMPARE(store.replaced, 0);
    QCOMPARE(history.stateFor(u"c1"_s).olderCursor, std::optional(u"o9"_s));

    // The next older load starts afresh from the new latest page.
    QCoro::Task<ChatHistoryLoadResult> next = history.loadOlder(u"c1"_s);
    QTRY_COMPARE(api->calls.size(), 2);
    QCOMPARE(api->calls.at(1).cursor, std::optional(u"o9"_s));
    api->answer(1, historyPageEnvelope(historyPage({historyItem(u"m8"_s, 8)}, std::nullopt)));
    runTask(std::move(next));
    QCOMPARE(store.replaced, 1);
    // m8 is placed between m5 and m9 by its sequence, and m4 from the dropped load does not
    // appear.
    QCOMPARE(historyIds(store.messages.value(u"c1"_s)), (QStringList{u"m5"_s, u"m8"_s, u"m9"_s}));
  }
};

QTEST_GUILESS_MAIN(ChatStoreHistoryTest)
#include "tst_chat_store_history.moc"
