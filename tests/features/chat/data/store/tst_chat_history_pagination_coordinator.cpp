/*
 * Drives ChatHistoryPaginationCoordinator through loads of older chat history against a scripted
 * API, without a network or a real store. A test merges a latest page to give conversation c1 its
 * cursors, starts loadOlder, answers or fails the request by its index in api->calls, then runs
 * the task to its end. The coordinator reaches the message list through the callbacks of
 * FakeStore, whose counters show what it did and did not ask for. Since an answer can be held
 * back, a refresh, a clear or the coordinator's destruction can be put between a request and its
 * answer.
 */
#include <QtTest>
#include <memory>

#include "core/network/api_exception.h"
#include "features/chat/data/store/chat_history_pagination_coordinator.h"
#include "features/chat/domain/history/chat_history_pagination_state.h"
#include "scripted_history_chat_api.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// A message without a server id shows up as "local:" plus its client id, so an expected list tells
// pending messages from delivered ones.
QStringList idsOf(const QList<DmMessage>& messages) {
  QStringList ids;
  for (const DmMessage& message : messages)
    ids.append(message.messageId().value_or(u"local:"_s + message.clientMessageId()));
  return ids;
}

// Builds the state a test expects for c1 after a latest page was merged. A null cursor means there
// is no further page on that side.
ChatHistoryRuntimeState loaded(std::optional<QString> older, std::optional<QString> newer) {
  return ChatHistoryRuntimeState{
      .conversationId = u"c1"_s, .initialized = true, .olderCursor = std::move(older), .newerCursor = std::move(newer)};
}

// The store's side of one conversation: its messages, whether its generation token is current, and what the
// coordinator asked of it.
struct FakeStore {
  QList<DmMessage> messages;
  // One flag shared by the checks of all requests, and set back to true by each beginRequest. Once
  // a second request has begun, the check of an earlier one answers true again, so the coordinator
  // has to know by itself that the earlier one is stale.
  bool generationCurrent = true;
  int begun = 0;
  int applied = 0;
  int released = 0;
  int reads = 0;
  // Runs once the new list is in place but before the apply task ends, which lets a test change
  // something between the apply and the coordinator's next step.
  std::function<void()> duringApply;

  ChatHistoryLoadCallbacks callbacks() {
    ChatHistoryLoadCallbacks callbacks;
    callbacks.currentMessages = [this] {
      ++reads;
      return messages;
    };
    callbacks.applyMergedList = [this](QList<DmMessage> merged) { return apply(std::move(merged)); };
    callbacks.beginRequest = [this]() -> std::function<bool()> {
      ++begun;
      generationCurrent = true;
      return [this] { return generationCurrent; };
    };
    callbacks.releaseOppositeLane = [this] { ++released; };
    return callbacks;
  }

  // The count goes up before the generation check, so `applied == 0` proves that the coordinator
  // made no call, not merely that the store refused the list.
  QCoro::Task<void> apply(QList<DmMessage> merged) {
    ++applied;  // the coordinator calls this only while its request is current
    if (!generationCurrent) co_return;
    messages = std::move(merged);
    if (duringApply) duringApply();
  }
};

// The api member has to stay declared before the coordinator, which is built from it; members are
// initialised in the order of declaration.
struct Harness {
  Harness() : api(std::make_shared<ScriptedHistoryChatApi>()), coordinator(api) {}

  // The latest page of c1 merged: messages m10, m11; older cursor "o1", newer cursor "n1".
  void mergeFirstPage() {
    // The padded id is on purpose: the tests read the state back under plain "c1", which works
    // only if the coordinator trims ids.
    const ChatHistoryDataResult result = coordinator.mergeLatestPage(
        u" c1 "_s, store.messages, {},
        historyPage({historyItem(u"m10"_s, 10), historyItem(u"m11"_s, 11)}, u"o1"_s, u"n1"_s));
    // mergeLatestPage keeps the cursors itself but just returns the merged list; the caller has to
    // put that list into the store.
    store.messages = result.messages;
  }

  std::shared_ptr<ScriptedHistoryChatApi> api;
  ChatHistoryPaginationCoordinator coordinator;
  FakeStore store;
};

}  // namespace

class ChatHistoryPaginationCoordinatorTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void nothingToLoadAnswersAtOnce_data() {
    QTest::addColumn<QString>("conversationId");
    QTest::addColumn<bool>("firstPageMerged");
    QTest::addColumn<bool>("olderCursorLeft");
    QTest::newRow("never loaded") << u"c1"_s << false << true;
    QTest::newRow("blank id") << u"  "_s << true << true;
    QTest::newRow("last older page reached") << u"c1"_s << true << false;
  }
  // A load with no older cursor to follow must hand back the present state and the store's
  // messages without sending a request. It must not call beginRequest either, so the store's
  // generation does not move for nothing.
  void nothingToLoadAnswersAtOnce() {
    QFETCH(QString, conversationId);
    QFETCH(bool, firstPageMerged);
    QFETCH(bool, olderCursorLeft);
    Harness h;
    h.store.messages = {chatMessage({.messageId = u"m1"_s, .clientMessageId = u"m1"_s})};
    // For the blank id, c1 does get the cursor "o1", which shows that blanks do not lead to
    // another conversation's state. For the last row the state is initialized but has no older
    // cursor, unlike the first row, where nothing was merged.
    if (firstPageMerged) {
      h.coordinator.mergeLatestPage(u"c1"_s, {}, {},
                                    historyPage({}, olderCursorLeft ? std::optional(u"o1"_s) : std::nullopt));
    }
    const ChatHistoryRuntimeState before = h.coordinator.stateFor(conversationId);
    if (!firstPageMerged) QCOMPARE(before, ChatHistoryRuntimeState::uninitialized(u"c1"_s));

    const ChatHistoryDataResult result = runTask(h.coordinator.loadOlder(conversationId, h.store.callbacks()));
    QCOMPARE(result.state, before);
    QCOMPARE(idsOf(result.messages), QStringList{u"m1"_s});
    QVERIFY(h.api->calls.isEmpty());
    QCOMPARE(h.store.begun, 0);
    QCOMPARE(h.store.applied, 0);
  }

  // A latest page sets both cursors to what it brings, including none, while the messages already
  // held stay and are merged with it. The second page carries only m12 and no cursors, so o1 and
  // n1 go but m10 and m11 remain.
  void latestPageReplacesBothCursorsAndMerges() {
    Harness h;
    h.store.messages = {chatMessage({.clientMessageId = u"pending"_s, .status = u"sending"_s})};
    h.mergeFirstPage();
    QCOMPARE(h.coordinator.stateFor(u"c1"_s), loaded(u"o1"_s, u"n1"_s));
    // The unsent message was in the list first, yet it ends up behind the delivered ones, and it
    // stays there after the second merge.
    QCOMPARE(idsOf(h.store.messages), (QStringList{u"m10"_s, u"m11"_s, u"local:pending"_s}));

    const ChatHistoryDataResult again =
        h.coordinator.mergeLatestPage(u"c1"_s, h.store.messages, {}, historyPage({historyItem(u"m12"_s, 12)}, {}));
    QCOMPARE(again.state, loaded(std::nullopt, std::nullopt));
    QCOMPARE(h.coordinator.stateFor(u"c1"_s), again.state);
    QCOMPARE(idsOf(again.messages), (QStringList{u"m10"_s, u"m11"_s, u"m12"_s, u"local:pending"_s}));
  }

  // Two loads of one conversation join one request, and both get its result. The page moves the
  // older cursor from o1 to o2; the newer cursor it brings is not taken, so n1 stays.
  void olderPageMergesAndKeepsTheNewerCursor() {
    Harness h;
    h.mergeFirstPage();
    QCoro::Task<ChatHistoryDataResult> first = h.coordinator.loadOlder(u"c1"_s, h.store.callbacks());
    // "c1 " must find the request started for "c1", so ids are trimmed before running requests are
    // looked up. The call count can be checked at once because a QCoro task starts running when it
    // is created, not when it is awaited.
    QCoro::Task<ChatHistoryDataResult> second = h.coordinator.loadOlder(u"c1 "_s, h.store.callbacks());
    QCOMPARE(h.api->calls.size(), 1);
    QCOMPARE(h.api->calls[0].cursor, std::optional(u"o1"_s));
    QCOMPARE(h.api->calls[0].anchorMessageId, std::nullopt);
    QCOMPARE(h.store.begun, 1);

    h.api->answer(
        0, historyPageEnvelope(historyPage({historyItem(u"m8"_s, 8), historyItem(u"m9"_s, 9)}, u"o2"_s, u"ignored"_s)));
    const ChatHistoryDataResult a = runTask(std::move(first));
    const ChatHistoryDataResult b = runTask(std::move(second));
    QCOMPARE(a.state, loaded(u"o2"_s, u"n1"_s));
    QCOMPARE(b.state, a.state);
    QCOMPARE(idsOf(a.messages), (QStringList{u"m8"_s, u"m9"_s, u"m10"_s, u"m11"_s}));
    QCOMPARE(idsOf(b.messages), idsOf(a.messages));
    // The shared page is written to the store once, not once per caller.
    QCOMPARE(h.store.applied, 1);
    QCOMPARE(h.coordinator.stateFor(u"c1"_s), a.state);

    // Finished: the next call asks for the next page.
    QCoro::Task<ChatHistoryDataResult> third = h.coordinator.loadOlder(u"c1"_s, h.store.callbacks());
    QCOMPARE(h.api->calls.size(), 2);
    QCOMPARE(h.api->calls[1].cursor, std::optional(u"o2"_s));
    h.api->answer(1, historyPageEnvelope(historyPage({historyItem(u"m7"_s, 7)}, std::nullopt)));
    QCOMPARE(runTask(std::move(third)).state, loaded(std::nullopt, u"n1"_s));
  }

  // Here the answer is there before loadOlder can suspend, so the request may end before its
  // caller has finished registering it. If an ended request were still kept as running, the second
  // load would join it and no second call would be made.
  void answerReadyAtOnceStillEndsTheRequest() {
    Harness h;
    h.mergeFirstPage();
    // The cursors run o1 to o2 on the first load and o2 to none on the second.
    h.api->immediate = [](const ScriptedHistoryChatApi::Call& call) {
      return std::optional(
          historyPageEnvelope(historyPage({}, call.cursor == u"o1"_s ? std::optional(u"o2"_s) : std::nullopt)));
    };
    QCOMPARE(runTask(h.coordinator.loadOlder(u"c1"_s, h.store.callbacks())).state, loaded(u"o2"_s, u"n1"_s));
    QCOMPARE(runTask(h.coordinator.loadOlder(u"c1"_s, h.store.callbacks())).state, loaded(std::nullopt, u"n1"_s));
    QCOMPARE(h.api->calls.size(), 2);
  }

  // When the server calls the cursor stale, the same load goes on to fetch the latest page, and
  // the caller sees one ordinary result instead of an error. Both cursors then come from that
  // page: o9 replaces o1, and n1 is dropped because the page has no newer cursor.
  void staleCursorFallsBackToTheLatestPage() {
    Harness h;
    h.mergeFirstPage();
    QCoro::Task<ChatHistoryDataResult> task = h.coordinator.loadOlder(u"c1"_s, h.store.callbacks());
    h.api->answer(0, historyCodeEnvelope(ChatApi::kStaleCursorCode, u"cursor expired"_s));
    // The second request goes out only after the coordinator has resumed with the first answer, so
    // the test has to wait for it.
    QVERIFY(waitUntil([&] { return h.api->calls.size() == 2; }));
    QCOMPARE(h.api->calls[1].cursor, std::nullopt);
    QCOMPARE(h.api->calls[1].conversationId, u"c1"_s);
    h.api->answer(1, historyPageEnvelope(historyPage({historyItem(u"m11"_s, 11), historyItem(u"m12"_s, 12)}, u"o9"_s)));

    const ChatHistoryDataResult result = runTask(std::move(task));
    QCOMPARE(result.state, loaded(u"o9"_s, std::nullopt));
    QCOMPARE(h.coordinator.stateFor(u"c1"_s), result.state);
    // m11 is in both the store and the new page but appears once: messages are merged by identity,
    // not appended.
    QCOMPARE(idsOf(result.messages), (QStringList{u"m10"_s, u"m11"_s, u"m12"_s}));
    // The fallback gives up the opposite lane once, and two requests still lead to a single apply.
    QCOMPARE(h.store.released, 1);
    QCOMPARE(h.store.applied, 1);
  }

  void failureReachesEveryCallerAndChangesNothing_data() {
    QTest::addColumn<bool>("transport");
    QTest::newRow("envelope code") << false;
    QTest::newRow("transport failure") << true;
  }
  // Both callers that share a request must get its exception, while the cursors and messages stay
  // as they were. The ended request must not linger, or the retry would be handed the old failure.
  void failureReachesEveryCallerAndChangesNothing() {
    QFETCH(bool, transport);
    Harness h;
    h.mergeFirstPage();
    const QStringList before = idsOf(h.store.messages);
    QCoro::Task<ChatHistoryDataResult> first = h.coordinator.loadOlder(u"c1"_s, h.store.callbacks());
    QCoro::Task<ChatHistoryDataResult> second = h.coordinator.loadOlder(u"c1"_s, h.store.callbacks());
    if (transport) {
      h.api->fail(0, std::make_exception_ptr(ApiException(u"网络连接失败"_s, std::nullopt, 503)));
    } else {
      // An envelope code arrives as text, 5001 as "5001", with no HTTP status, and the message
      // loses its outer blanks. A transport failure passes through unchanged with its status 503
      // and no code.
      h.api->answer(0, historyCodeEnvelope(5001, u" 服务繁忙 "_s));
    }
    // The loop goes over pointers because the tasks can be moved but not copied.
    for (QCoro::Task<ChatHistoryDataResult>* task : {&first, &second}) {
      try {
        runTask(std::move(*task));
        QFAIL("the load did not fail");
      } catch (const ApiException& error) {
        QCOMPARE(error.message(), transport ? u"网络连接失败"_s : u"服务繁忙"_s);
        QCOMPARE(error.code(), transport ? std::nullopt : std::optional(u"5001"_s));
        QCOMPARE(error.statusCode(), transport ? std::optional(503) : std::nullopt);
      }
    }
    QCOMPARE(h.coordinator.stateFor(u"c1"_s), loaded(u"o1"_s, u"n1"_s));
    QCOMPARE(idsOf(h.store.messages), before);
    QCOMPARE(h.store.applied, 0);

    // The failed request is over: the same cursor can be asked for again.
    QCoro::Task<ChatHistoryDataResult> retry = h.coordinator.loadOlder(u"c1"_s, h.store.callbacks());
    QCOMPARE(h.api->calls.size(), 2);
    QCOMPARE(h.api->calls[1].cursor, std::optional(u"o1"_s));
    h.api->answer(1, historyPageEnvelope(historyPage({}, std::nullopt)));
    QCOMPARE(runTask(std::move(retry)).state, loaded(std::nullopt, u"n1"_s));
  }

  void overtakenAnswerIsDropped_data() {
    QTest::addColumn<QString>("overtakenBy");
    QTest::addColumn<bool>("nextCallStartsAnew");
    QTest::newRow("page-one refresh") << u"refresh"_s << true;
    QTest::newRow("store generation") << u"generation"_s << false;
    QTest::newRow("conversation cleared") << u"clearConversation"_s << true;
    QTest::newRow("everything cleared") << u"clear"_s << true;
  }
  // Something newer happens while the o1 request is running, and its late answer must change
  // nothing. The caller still gets a result, made of the state and messages as they are now, so
  // neither o-late nor m1 shows up.
  void overtakenAnswerIsDropped() {
    QFETCH(QString, overtakenBy);
    QFETCH(bool, nextCallStartsAnew);
    Harness h;
    h.mergeFirstPage();
    QCoro::Task<ChatHistoryDataResult> task = h.coordinator.loadOlder(u"c1"_s, h.store.callbacks());
    ChatHistoryRuntimeState expected = ChatHistoryRuntimeState::uninitialized(u"c1"_s);
    if (overtakenBy == u"refresh"_s) {
      const ChatHistoryDataResult refreshed = h.coordinator.mergeLatestPage(
          u"c1"_s, h.store.messages, {}, historyPage({historyItem(u"m20"_s, 20)}, u"o5"_s, u"n5"_s));
      h.store.messages = refreshed.messages;
      // Merging the refreshed page is followed by ending the running request explicitly, as its
      // cursor belongs to the state before the refresh. The id is padded here too.
      h.coordinator.invalidateConversationRequest(u" c1"_s);
      expected = refreshed.state;
    } else if (overtakenBy == u"generation"_s) {
      // Only the store moved on, so the coordinator keeps o1 and n1; the dropped answer must not
      // advance the cursor past a page that was not stored.
      h.store.generationCurrent = false;
      expected = loaded(u"o1"_s, u"n1"_s);
    } else if (overtakenBy == u"clearConversation"_s) {
      h.coordinator.clearConversation(u"c1"_s);
    } else {
      h.coordinator.clear();
    }
    // Taken after the overtaking step: the refresh has added m20 by now, while clearing the
    // coordinator leaves the store's list alone.
    const QStringList current = idsOf(h.store.messages);
    h.api->answer(0, historyPageEnvelope(historyPage({historyItem(u"m1"_s, 1)}, u"o-late"_s)));

    const ChatHistoryDataResult result = runTask(std::move(task));
    QCOMPARE(result.state, expected);
    QCOMPARE(h.coordinator.stateFor(u"c1"_s), expected);
    QCOMPARE(idsOf(result.messages), current);
    QCOMPARE(h.store.applied, 0);

    // In practice the refresh row goes on here, since a clear leaves no cursor to load from. The
    // new load must start from o5, and its apply is the first one counted.
    if (nextCallStartsAnew && expected.hasOlder()) {
      QCoro::Task<ChatHistoryDataResult> next = h.coordinator.loadOlder(u"c1"_s, h.store.callbacks());
      QCOMPARE(h.api->calls.size(), 2);
      QCOMPARE(h.api->calls[1].cursor, expected.olderCursor);
      h.api->answer(1, historyPageEnvelope(historyPage({}, std::nullopt)));
      runTask(std::move(next));
      QCOMPARE(h.store.applied, 1);
    }
  }

  // After the clear, c1 gets the very same cursors again, so comparing cursors cannot tell the two
  // requests apart. The store's check is no help either, because beginning the late request set
  // its flag back to true.
  void requestBegunBeforeAClearStaysStale() {
    Harness h;
    h.mergeFirstPage();
    QCoro::Task<ChatHistoryDataResult> early = h.coordinator.loadOlder(u"c1"_s, h.store.callbacks());
    h.coordinator.clear();
    h.mergeFirstPage();
    // Same key generation as the early request, one clear later.
    QCoro::Task<ChatHistoryDataResult> late = h.coordinator.loadOlder(u"c1"_s, h.store.callbacks());
    QCOMPARE(h.api->calls.size(), 2);

    h.api->answer(0, historyPageEnvelope(historyPage({historyItem(u"m1"_s, 1)}, u"o-early"_s)));
    // The early caller gets the state of the second merge, o1 and n1, and m1 is not applied; the
    // late request is still waiting and must not be ended by this answer.
    QCOMPARE(runTask(std::move(early)).state, loaded(u"o1"_s, u"n1"_s));
    QCOMPARE(h.store.applied, 0);

    h.api->answer(1, historyPageEnvelope(historyPage({historyItem(u"m9"_s, 9)}, u"o-late"_s)));
    QCOMPARE(runTask(std::move(late)).state, loaded(u"o-late"_s, u"n1"_s));
    QCOMPARE(idsOf(h.store.messages), (QStringList{u"m9"_s, u"m10"_s, u"m11"_s}));
  }

  // The generation is checked again after the apply. m9 is already in the store by then, but the
  // cursor stays at o1 instead of moving to o2, because the state is written only for a request
  // that is still current.
  void generationMovedDuringTheApplyKeepsTheState() {
    Harness h;
    h.mergeFirstPage();
    h.store.duringApply = [&] { h.store.generationCurrent = false; };
    QCoro::Task<ChatHistoryDataResult> task = h.coordinator.loadOlder(u"c1"_s, h.store.callbacks());
    h.api->answer(0, historyPageEnvelope(historyPage({historyItem(u"m9"_s, 9)}, u"o2"_s)));
    QCOMPARE(runTask(std::move(task)).state, loaded(u"o1"_s, u"n1"_s));
    QCOMPARE(h.coordinator.stateFor(u"c1"_s), loaded(u"o1"_s, u"n1"_s));
  }

  // The task outlives the coordinator, so on resuming it must not touch the coordinator or the
  // store's callbacks. It ends with an empty list and an uninitialized state that still carries
  // the conversation id.
  void destroyedCoordinatorNeverCallsBack() {
    auto api = std::make_shared<ScriptedHistoryChatApi>();
    auto coordinator = std::make_unique<ChatHistoryPaginationCoordinator>(api);
    FakeStore store;
    coordinator->mergeLatestPage(u"c1"_s, {}, {}, historyPage({}, u"o1"_s));
    QCoro::Task<ChatHistoryDataResult> task = coordinator->loadOlder(u"c1"_s, store.callbacks());
    coordinator.reset();
    // Counted after the destruction, since starting the load may itself read the messages.
    const int readsBefore = store.reads;
    api->answer(0, historyPageEnvelope(historyPage({historyItem(u"m1"_s, 1)}, u"o2"_s)));

    const ChatHistoryDataResult result = runTask(std::move(task));
    QVERIFY(result.messages.isEmpty());
    QCOMPARE(result.state, ChatHistoryRuntimeState::uninitialized(u"c1"_s));
    QCOMPARE(store.reads, readsBefore);
    QCOMPARE(store.applied, 0);
  }

  // Fields left out of copyWith keep their value, so ending the loading phase with an error leaves
  // hasMore at true. An empty change gives an equal state.
  void paginationStateCopies() {
    const ChatHistoryPaginationState loading(true, true);
    const ChatHistoryPaginationState failed =
        loading.copyWith({.isLoadingOlder = false, .errorMessage = u"加载失败"_s});
    QCOMPARE(failed, ChatHistoryPaginationState(false, true, u"加载失败"_s));
    QCOMPARE(failed.copyWith({}), failed);
    // Clearing wins over a message passed at the same time.
    QCOMPARE(failed.copyWith({.hasMore = false, .errorMessage = u"另一条"_s, .clearErrorMessage = true}),
             ChatHistoryPaginationState(false, false));
    // Only the older cursor counts for hasMore; a newer cursor alone does not.
    QVERIFY(ChatHistoryPaginationState::hasMoreFor(loaded(u"o1"_s, std::nullopt)));
    QVERIFY(!ChatHistoryPaginationState::hasMoreFor(loaded(std::nullopt, u"n1"_s)));
  }
};

QTEST_GUILESS_MAIN(ChatHistoryPaginationCoordinatorTest)
#include "tst_chat_history_pagination_coordinator.moc"
