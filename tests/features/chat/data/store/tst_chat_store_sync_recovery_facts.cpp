/*
 * Checks what ChatStoreSyncRecoveryFacts applies after loading the first list page and the opened
 * conversation's latest window. The port's fakes log each effect as a short string, so one list
 * comparison covers which effects ran, in what order and with which captured values. The fakes can
 * make a result stale while the window loads, by switching the conversation, replacing the
 * authority or closing the gate. A stale part is left out, while a lost authority or a closed gate
 * cancels the whole recovery.
 */
#include <QtTest>

#include "features/chat/data/store/chat_repository_lifecycle_gate.h"
#include "features/chat/data/store/chat_store_sync_recovery_facts.h"
#include "manual_clock.h"
#include "scripted_history_chat_api.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The sync version never moves, so one attempt is stable.
class SyncStateChatApi : public ScriptedHistoryChatApi {
 public:
  // Shows how far a recovery got: one stable attempt reads the version before and after its loads,
  // so it adds 2, and one canceled during the loads adds 1.
  int syncReads = 0;

  QCoro::Task<SyncStateEnvelope> getSyncState() override {
    ++syncReads;
    co_return SyncStateEnvelope{.code = 0, .data = SyncStateData{.syncVersion = 4}, .message = u"ok"_s};
  }
};

// The store's side: "c1" is opened and listed with one message; every effect is logged in order.
struct FactsStore {
  FriendDmSnapshot snapshot = FriendDmSnapshot::empty();
  // The conversation whose latest window is loaded. It is read again after the load, so changing
  // it in between makes the window unwanted.
  std::optional<QString> opened = u"c1"_s;
  // These two flags are the answers of isCurrent, one for the list request and one for the window
  // request.
  bool listCurrent = true;
  bool latestCurrent = true;
  // Another conversation is opened while the latest window loads.
  bool switchDuringLoad = false;
  // Runs while the latest window loads.
  std::function<void()> duringLatestLoad;
  // Entries carry the arguments that matter, such as the mark 7 or the generation 5, so a lost or
  // mixed-up value fails the comparison as well as a wrong order.
  QStringList effects;

  // The seeded ids differ from the loaded ones, c1 against c9 and old against s2, so the final
  // snapshot tells whether each part was merged.
  FactsStore() {
    FriendDmSnapshot::Changes changes;
    changes.conversations = QList<DmConversationSummary>{DmConversationSummary({.conversationId = u"c1"_s})};
    changes.messagesByConversation = FriendDmSnapshot::MessagesByConversation{
        {u"c1"_s, {chatMessage({.messageId = u"old"_s, .clientMessageId = u"old"_s, .conversationSeq = 1})}}};
    snapshot = snapshot.copyWith(changes);
  }
};

// Never suspends, so the effect is logged at the call and keeps its place in the order.
QCoro::Task<void> logged(FactsStore* store, QString effect) {
  store->effects.append(effect);
  co_return;
}

// Holds exactly one conversation, which mergeFirstPage relies on when it takes the first item.
QCoro::Task<ChatConversationCursorPage> firstPage() {
  ChatConversationListItem item;
  item.id = u"c9"_s;
  co_return ChatConversationCursorPage{.items = {item}, .nextCursor = u"next"_s};
}

// The interruptions run before the page is returned, so the recovery meets them as changes that
// happened during its load. An empty duringLatestLoad is skipped.
QCoro::Task<ChatHistoryMessagesPage> latestWindow(FactsStore* store) {
  if (store->switchDuringLoad) store->opened = u"c2"_s;
  if (store->duringLatestLoad) store->duringLatestLoad();
  co_return historyPage({historyItem(u"s2"_s, 2)}, u"older"_s);
}

// The lambdas refer to the store, so it must outlive the recovery, and flags set after the
// recovery is built still take effect. The fixed marks, tokens and captured messages are handed
// out before a load and logged when they come back, which shows that the recovery passes on what
// it captured earlier.
ChatStoreSyncRecoveryFacts::Port factsPort(FactsStore& store) {
  return {
      .snapshot = [&store] { return store.snapshot; },
      .replaceSnapshot =
          [&store](FriendDmSnapshot next) {
            // Logged on each replacement, so the expected single "snapshot" shows that the list
            // and the window are applied together.
            store.effects.append(u"snapshot"_s);
            store.snapshot = std::move(next);
          },
      .openedConversationId = [&store] { return store.opened; },
      .persistAndEmit = [&store] { return logged(&store, u"save"_s); },
      .beginFirstPage =
          [] {
            return ChatStoreConversationList::FirstPageRequest{
                .token = {.lane = ChatReconciliationRequestLane::collection}, .listMutationMark = 7};
          },
      .loadFirstPage = [](std::function<bool()>) { return firstPage(); },
      .mergeFirstPage =
          [&store](const QList<DmConversationSummary>&, qint64 mark, const QList<ChatConversationListItem>& items,
                   const std::optional<QString>& nextCursor) {
            // Logs the mark from beginFirstPage and the page's cursor, giving "list 7 next". The
            // merged list holds just the page's conversation, so c9 takes the place of c1.
            store.effects.append(u"list %1 %2"_s.arg(mark).arg(nextCursor.value_or(u"-"_s)));
            return QList<DmConversationSummary>{DmConversationSummary({.conversationId = items.constFirst().id})};
          },
      .isCurrent =
          [&store](const ChatReconciliationGenerationToken& token) {
            // The lane tells the two requests apart, so a test can let one go stale while the
            // other stays current.
            return token.lane == ChatReconciliationRequestLane::collection ? store.listCurrent : store.latestCurrent;
          },
      .beginLatest =
          [](const QString& conversationId) {
            return ChatReconciliationGenerationToken{.conversationId = conversationId,
                                                     .lane = ChatReconciliationRequestLane::latest};
          },
      .loadLatestWindow = [&store](QString) { return latestWindow(&store); },
      .mergeLatestPage =
          [&store](const QString& conversationId, const ChatHistoryMessagesPage& page) {
            store.effects.append(u"merge "_s + conversationId);
            const ChatHistoryMessageItem& item = page.items.constFirst();
            return ChatHistoryDataResult{.messages = {chatMessage({.conversationId = conversationId,
                                                                   .messageId = item.id,
                                                                   .clientMessageId = item.clientMessageId,
                                                                   .conversationSeq = item.conversationSeq})}};
          },
      .observeSequences =
          [&store](const QString& conversationId, const QList<std::optional<qint64>>& sequences) {
            store.effects.append(u"sequences %1 %2"_s.arg(conversationId).arg(sequences.size()));
          },
      .restartPaging = [&store](const QString& conversationId) { store.effects.append(u"paging "_s + conversationId); },
      .pendingGapTokens =
          [] {
            // Gaps are pending for c1 and c2, but only "gap c1 3" is expected: a gap is cleared
            // for the conversation whose window was merged, and c2 keeps its own.
            return QList<ChatMessageSequenceGapToken>{{.conversationId = u"c1"_s, .gapGeneration = 3},
                                                      {.conversationId = u"c2"_s, .gapGeneration = 4}};
          },
      .clearGapIfCurrent =
          [&store](const ChatMessageSequenceGapToken& token) {
            store.effects.append(u"gap %1 %2"_s.arg(token.conversationId).arg(token.gapGeneration));
          },
      .captureTaskMutations =
          [](const QString& conversationId) {
            return ChatAgentTaskMutationGenerationToken{.conversationId = conversationId, .generation = 5};
          },
      .restoreTaskDisplays =
          [&store](const QString& conversationId, const QList<ChatAgentTaskDisplay>&, const Instant&,
                   const ChatAgentTaskMutationGenerationToken& token) {
            store.effects.append(u"tasks %1 %2"_s.arg(conversationId).arg(token.generation));
          },
      .capturePendingOutgoing =
          [](const QString& conversationId) {
            // Taken from the store before the history is merged; the id "local" turning up in both
            // the confirm and the reconcile entry shows that the two steps share this capture.
            return QList<DmMessage>{chatMessage({.conversationId = conversationId, .clientMessageId = u"local"_s})};
          },
      .confirmDurableFromHistory =
          [&store](const QString& conversationId, const QList<ChatHistoryMessageItem>&,
                   const QList<DmMessage>& captured) {
            store.effects.append(u"confirm %1 %2"_s.arg(conversationId, captured.constFirst().clientMessageId()));
          },
      .reconcilePendingFromHistory =
          [&store](const QString& conversationId, const QList<ChatHistoryMessageItem>&,
                   const QList<DmMessage>& captured) {
            store.effects.append(u"reconcile %1 %2"_s.arg(conversationId, captured.constFirst().clientMessageId()));
          },
      .reconcilePendingOutgoingAfterReconnect =
          [&store](std::function<bool()>, std::optional<QString> merged) {
            // Names the conversation already reconciled from its own window, or "-" if no window
            // was merged.
            return logged(&store, u"others "_s + merged.value_or(u"-"_s));
          }};
}

}  // namespace

class ChatStoreSyncRecoveryFactsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void stableFactsMergeWhatIsStillCurrent_data() {
    QTest::addColumn<bool>("listCurrent");
    QTest::addColumn<bool>("latestCurrent");
    QTest::addColumn<bool>("closeDuringLoad");
    QTest::addColumn<QStringList>("effects");
    // The order is the rule under test: pending sends are confirmed before the page is merged, and
    // the gap is cleared only after the save.
    const QStringList merged = {u"confirm c1 local"_s,   u"merge c1"_s,   u"snapshot"_s,  u"sequences c1 1"_s,
                                u"reconcile c1 local"_s, u"tasks c1 5"_s, u"paging c1"_s, u"save"_s,
                                u"gap c1 3"_s,           u"others c1"_s};
    // With no merged window there are no sequences, tasks, paging or gap entries, and the last
    // step is told of no merged conversation.
    const QStringList listOnly = {u"list 7 next"_s, u"snapshot"_s, u"save"_s, u"others -"_s};
    // Both parts together still give one snapshot and one save, not one of each for the list and
    // the window.
    QTest::newRow("both current") << true << true << false << (QStringList{u"list 7 next"_s} + merged);
    QTest::newRow("list page overtaken") << false << true << false << merged;
    QTest::newRow("latest page overtaken") << true << false << false << listOnly;
    QTest::newRow("conversation closed meanwhile") << true << true << true << listOnly;
  }

  // The list and the opened conversation's window merge only while their requests are current; the saves, gap
  // clearing and the other conversations' reconciliation keep their order.
  void stableFactsMergeWhatIsStillCurrent() {
    QFETCH(bool, listCurrent);
    QFETCH(bool, latestCurrent);
    QFETCH(bool, closeDuringLoad);
    QFETCH(QStringList, effects);
    ManualClock clock;
    ChatRepositoryLifecycleGate gate;
    FactsStore store;
    store.listCurrent = listCurrent;
    store.latestCurrent = latestCurrent;
    store.switchDuringLoad = closeDuringLoad;
    ChatStoreSyncRecoveryFacts facts(std::make_shared<SyncStateChatApi>(), clock, gate, factsPort(store));

    QCOMPARE(runTask(facts.recover()), ChatSyncRecoveryResult::stable);

    QCOMPARE(store.effects, effects);
    QCOMPARE(conversationIds(store.snapshot), QStringList{listCurrent ? u"c9"_s : u"c1"_s});
    // The window needs both conditions: its request is still current and c1 is still the opened
    // conversation.
    const bool mergedWindow = latestCurrent && !closeDuringLoad;
    QCOMPARE(serverMessageIds(store.snapshot, u"c1"_s), QStringList{mergedWindow ? u"s2"_s : u"old"_s});
  }

  void aRecoveryOvertakenWhileLoadingAppliesNothing_data() {
    QTest::addColumn<bool>("closeGate");
    QTest::newRow("new authority") << false;
    QTest::newRow("gate closed") << true;
  }

  // Unlike a stale list or window, a new authority or a closed gate voids everything loaded, so
  // even the list page, whose request is still current, leaves no effect.
  void aRecoveryOvertakenWhileLoadingAppliesNothing() {
    QFETCH(bool, closeGate);
    ManualClock clock;
    ChatRepositoryLifecycleGate gate;
    FactsStore store;
    auto api = std::make_shared<SyncStateChatApi>();
    ChatStoreSyncRecoveryFacts facts(api, clock, gate, factsPort(store));
    // Set after the recovery is built because the lambda refers to it; the port reads the field at
    // load time.
    store.duringLatestLoad = [&] { closeGate ? gate.close() : facts.invalidateAuthority(); };

    QCOMPARE(runTask(facts.recover()), ChatSyncRecoveryResult::canceled);
    QVERIFY(store.effects.isEmpty());
    QCOMPARE(serverMessageIds(store.snapshot, u"c1"_s), QStringList{u"old"_s});
    // The one read came before the loads; the attempt ended without the second.
    QCOMPARE(api->syncReads, 1);

    // The next recovery runs under the new authority; a closed gate cancels it before any read.
    store.duringLatestLoad = nullptr;
    QCOMPARE(runTask(facts.recover()), closeGate ? ChatSyncRecoveryResult::canceled : ChatSyncRecoveryResult::stable);
    // A full stable attempt adds two reads to the first one, 1 + 2 = 3, while the closed gate
    // leaves the count at 1.
    QCOMPARE(api->syncReads, closeGate ? 1 : 3);
  }
};

QTEST_GUILESS_MAIN(ChatStoreSyncRecoveryFactsTest)
#include "tst_chat_store_sync_recovery_facts.moc"
