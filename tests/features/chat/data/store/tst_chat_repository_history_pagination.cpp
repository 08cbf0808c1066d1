/*
 * Tests ChatRepositoryHistoryPagination together with a real coordinator and real generations,
 * first over HTTP against a scripted backend and then with a scripted API whose answers the test
 * holds back. Store stands in for the chat store: it supplies the hooks through which a load
 * checks the gate, reads messages and writes them back, and it repeats the steps of a refresh, a
 * logout and a history clear. A load must share a running request for its conversation, write its
 * page once, and write nothing if one of those steps came in between.
 */
#include <QtTest>
#include <memory>

#include "core/network/api_exception.h"
#include "core/network/http_client_factory.h"
#include "fake_backend.h"
#include "features/chat/data/store/chat_history_pagination_coordinator.h"
#include "features/chat/data/store/chat_repository_history_pagination.h"
#include "features/chat/domain/history/chat_reconciliation_generation.h"
#include "scoped_network_settings.h"
#include "scripted_history_chat_api.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Falls back to the client id without a prefix, unlike the helper of the same name in the
// coordinator test.
QStringList idsOf(const QList<DmMessage>& messages) {
  QStringList ids;
  for (const DmMessage& message : messages) ids.append(message.messageId().value_or(message.clientMessageId()));
  return ids;
}

ChatHistoryRuntimeState loaded(std::optional<QString> older, std::optional<QString> newer = std::nullopt) {
  return ChatHistoryRuntimeState{
      .conversationId = u"c1"_s, .initialized = true, .olderCursor = std::move(older), .newerCursor = std::move(newer)};
}

// The parts of the chat store that history loads use: its messages per conversation, its lifecycle gate, its
// generations and its coordinator; the refresh and logout steps do what the store does around them.
struct Store {
  // The pagination is built on *coordinator and generation, so it is declared after them: it is
  // created last and destroyed first. The hooks hold `this`, so a Store must not be moved or
  // copied once it is built.
  explicit Store(std::shared_ptr<ChatApi> api)
      : coordinator(std::make_unique<ChatHistoryPaginationCoordinator>(std::move(api))),
        pagination(std::make_unique<ChatRepositoryHistoryPagination>(*coordinator, generation, hooks())) {}

  ChatHistoryStoreHooks hooks() {
    ChatHistoryStoreHooks hooks;
    // Read on each call rather than once, so closing the gate also reaches hooks handed out
    // earlier.
    hooks.isOpen = [this] { return open; };
    // An unknown conversation gives an empty list, because QHash::value returns a default value.
    hooks.conversationMessages = [this](const QString& id) { return messages.value(id); };
    hooks.replaceMessages = [this](QString id, QList<DmMessage> list) {
      return replace(std::move(id), std::move(list));
    };
    return hooks;
  }

  // Counts the lists written by loads. The refresh and clear steps change `messages` directly, so
  // they do not add to it.
  QCoro::Task<void> replace(QString id, QList<DmMessage> list) {
    ++replaced;
    messages.insert(id, std::move(list));
    co_return;
  }

  // A page-one refresh that merged a new latest page of c1.
  void applyLatestPage(const ChatHistoryMessagesPage& page) {
    // The order follows a refresh: take a token, check it is still current, merge, store the list,
    // and then end older and newer loads that were running. Their cursors belong to the window
    // just replaced. Without the last steps a late page could move the new cursors, or a new load
    // could join the old request.
    const ChatReconciliationGenerationToken token = generation.beginLatest(u"c1"_s);
    QVERIFY(generation.isCurrent(token));
    const ChatHistoryDataResult result = coordinator->mergeLatestPage(u"c1"_s, messages.value(u"c1"_s), {}, page);
    messages.insert(u"c1"_s, result.messages);
    generation.invalidateOlder(u"c1"_s);
    generation.invalidateNewer(u"c1"_s);
    pagination->invalidateConversation(u"c1"_s);
  }

  // The gate closes first, so no load can begin while the rest is torn down. The messages stay in
  // place, but a load made after this reports c1 as uninitialized.
  void logout() {
    open = false;
    generation.invalidateAll();
    pagination->clear();
  }

  // Works on c1 alone and leaves the gate open. The generation, the cursors and the shared load
  // all have to go along with the messages, or a page still on its way could bring cleared
  // messages back.
  void clearHistory() {
    generation.invalidateConversation(u"c1"_s);
    coordinator->clearConversation(u"c1"_s);
    pagination->invalidateConversation(u"c1"_s);
    messages.remove(u"c1"_s);
  }

  QHash<QString, QList<DmMessage>> messages;
  bool open = true;
  int replaced = 0;
  ChatReconciliationGeneration generation;
  // Held by pointer so that a test can destroy it, and the pagination, while a load is running.
  std::unique_ptr<ChatHistoryPaginationCoordinator> coordinator;
  std::unique_ptr<ChatRepositoryHistoryPagination> pagination;
};

// Starts from a loaded c1 with m10 and m11, older cursor o1 and newer cursor n1. `replaced` is
// still 0 at that point.
struct Harness {
  Harness() : api(std::make_shared<ScriptedHistoryChatApi>()), store(api) {
    store.applyLatestPage(historyPage({historyItem(u"m10"_s, 10), historyItem(u"m11"_s, 11)}, u"o1"_s, u"n1"_s));
  }

  std::shared_ptr<ScriptedHistoryChatApi> api;
  Store store;
};

}  // namespace

// Makes the state usable as a test data column. The macro specialises a Qt template, so it has to
// stand at global scope with the qualified name.
Q_DECLARE_METATYPE(tovan::ChatHistoryRuntimeState)

class ChatRepositoryHistoryPaginationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The acceptance path over HTTP: two calls share one request, and a stale cursor falls back to the latest
  // page with both cursors replaced.
  void olderHistoryOverTheBackend() {
    ScopedApiDeployment deployment;
    FakeBackend backend;
    backend.start();
    // The braces take the place of the conversation id when answers are scripted; recorded
    // requests are looked up below under the real path.
    const QString route = u"/api/v1/conversations/{}/messages"_s;
    const auto json = [](const ChatHistoryMessagesPage& page) { return JsonValue(page.toJson()).toQJsonValue(); };
    // The three answers are used up in order: the first window with o1 and n1, the stale cursor
    // for the older page, then the latest page with o7 and n7. The delay keeps the older request
    // open while both loads are started.
    backend.scriptOnce("GET", route,
                       ScriptedResponse::envelope(json(historyPage({historyItem(u"m10"_s, 10)}, u"o1"_s, u"n1"_s))));
    backend.scriptOnce("GET", route,
                       ScriptedResponse::envelope(QJsonValue::Null, 2047, u"cursor expired"_s).withDelay(50));
    backend.scriptOnce("GET", route,
                       ScriptedResponse::envelope(json(historyPage({historyItem(u"m12"_s, 12)}, u"o7"_s, u"n7"_s))));
    Store store(ChatApi::create(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(u"tok"_s)));

    // Fetches the first window without a cursor and merges it as a refresh would; the loads need
    // its o1 to have something to ask for.
    store.applyLatestPage(runTask(store.coordinator->loadWindow(u"c1"_s)));
    QCOMPARE(store.coordinator->stateFor(u"c1"_s), loaded(u"o1"_s, u"n1"_s));

    QCoro::Task<ChatHistoryLoadResult> first = store.pagination->loadHistoryMessages(u"c1"_s);
    QCoro::Task<ChatHistoryLoadResult> second = store.pagination->loadHistoryMessages(u" c1 "_s);
    const ChatHistoryLoadResult a = runTask(std::move(first));
    const ChatHistoryLoadResult b = runTask(std::move(second));
    QCOMPARE(a.state, loaded(u"o7"_s, u"n7"_s));
    QCOMPARE(b.state, a.state);
    QCOMPARE(store.coordinator->stateFor(u"c1"_s), a.state);
    // The fallback page is merged into the old window, so m10 stays beside m12. One write is
    // counted although two loads were made.
    QCOMPARE(idsOf(store.messages.value(u"c1"_s)), (QStringList{u"m10"_s, u"m12"_s}));
    QCOMPARE(store.replaced, 1);

    const QList<RecordedRequest> requests = backend.requestsTo(u"/api/v1/conversations/c1/messages"_s);
    // One request for the window and two for the shared load, the second of these without a query
    // because the latest page takes no cursor. Had the loads not been shared, there would be more.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[1].query.toString(), u"cursor=o1"_s);
    QVERIFY(requests[2].query.isEmpty());
  }

  void answersAtOnceWithoutARequest_data() {
    QTest::addColumn<QString>("conversationId");
    QTest::addColumn<QString>("closedBy");
    QTest::addColumn<ChatHistoryRuntimeState>("expected");
    QTest::newRow("never loaded") << u"c2"_s << QString() << ChatHistoryRuntimeState::uninitialized(u"c2"_s);
    QTest::newRow("after logout") << u"c1"_s << u"logout"_s << ChatHistoryRuntimeState::uninitialized(u"c1"_s);
    QTest::newRow("gate closed") << u"c1"_s << u"gate"_s << loaded(u"o1"_s, u"n1"_s);
  }
  // Logout and a closed gate differ in what is reported: logout has dropped the cursors, while
  // closing the gate alone leaves o1 and n1 in the state. Neither sends a request, even though the
  // second still has an older cursor.
  void answersAtOnceWithoutARequest() {
    QFETCH(QString, conversationId);
    QFETCH(QString, closedBy);
    QFETCH(ChatHistoryRuntimeState, expected);
    Harness h;
    if (closedBy == u"logout"_s) h.store.logout();
    if (closedBy == u"gate"_s) h.store.open = false;
    const ChatHistoryLoadResult result = runTask(h.store.pagination->loadHistoryMessages(conversationId));
    QCOMPARE(result.state, expected);
    QVERIFY(h.api->calls.isEmpty());
    QCOMPARE(h.store.replaced, 0);
  }

  // Both callers get o2 from the one request, and the list is written once. After that the shared
  // load is over, so a further call sends a request of its own with o2 instead of returning the
  // finished result.
  void loadsShareOneRequestUntilItEnds() {
    Harness h;
    QCoro::Task<ChatHistoryLoadResult> first = h.store.pagination->loadHistoryMessages(u"c1"_s);
    QCoro::Task<ChatHistoryLoadResult> second = h.store.pagination->loadHistoryMessages(u"c1"_s);
    QCOMPARE(h.api->calls.size(), 1);
    h.api->answer(0, historyPageEnvelope(historyPage({historyItem(u"m9"_s, 9)}, u"o2"_s)));
    QCOMPARE(runTask(std::move(first)).state, loaded(u"o2"_s, u"n1"_s));
    QCOMPARE(runTask(std::move(second)).state, loaded(u"o2"_s, u"n1"_s));
    QCOMPARE(h.store.replaced, 1);
    QCOMPARE(idsOf(h.store.messages.value(u"c1"_s)), (QStringList{u"m9"_s, u"m10"_s, u"m11"_s}));

    QCoro::Task<ChatHistoryLoadResult> next = h.store.pagination->loadHistoryMessages(u"c1"_s);
    QCOMPARE(h.api->calls.size(), 2);
    QCOMPARE(h.api->calls[1].cursor, std::optional(u"o2"_s));
    h.api->answer(1, historyPageEnvelope(historyPage({}, std::nullopt)));
    QCOMPARE(runTask(std::move(next)).state, loaded(std::nullopt, u"n1"_s));
  }

  void failureReachesBothCallersAndCanBeRetried() {
    Harness h;
    QCoro::Task<ChatHistoryLoadResult> first = h.store.pagination->loadHistoryMessages(u"c1"_s);
    QCoro::Task<ChatHistoryLoadResult> second = h.store.pagination->loadHistoryMessages(u"c1"_s);
    // Code 0 without data counts as a failure. The code is kept as "0", but the envelope's "ok"
    // would mislead as an error text, so a general failure message takes its place.
    h.api->answer(0, ChatHistoryMessagesEnvelope{.code = 0, .data = std::nullopt, .message = u"ok"_s});
    for (QCoro::Task<ChatHistoryLoadResult>* task : {&first, &second}) {
      try {
        runTask(std::move(*task));
        QFAIL("the load did not fail");
      } catch (const ApiException& error) {
        QCOMPARE(error.code(), std::optional(u"0"_s));
        QCOMPARE(error.message(), u"请求失败，请稍后重试。"_s);
      }
    }
    // The cursor did not move, so the retry below asks for the same page again.
    QCOMPARE(h.store.coordinator->stateFor(u"c1"_s), loaded(u"o1"_s, u"n1"_s));
    QCOMPARE(h.store.replaced, 0);

    QCoro::Task<ChatHistoryLoadResult> retry = h.store.pagination->loadHistoryMessages(u"c1"_s);
    QCOMPARE(h.api->calls.size(), 2);
    h.api->answer(1, historyPageEnvelope(historyPage({}, std::nullopt)));
    QCOMPARE(runTask(std::move(retry)).state, loaded(std::nullopt, u"n1"_s));
  }

  void overtakenLoadAppliesNothing_data() {
    QTest::addColumn<QString>("overtakenBy");
    QTest::newRow("page-one refresh") << u"refresh"_s;
    QTest::newRow("history clear") << u"clear"_s;
    QTest::newRow("logout") << u"logout"_s;
  }
  // The early load runs with o1 when the refresh, clear or logout comes. It must end with the
  // state that holds afterwards and leave the messages alone, even while a later load is waiting.
  void overtakenLoadAppliesNothing() {
    QFETCH(QString, overtakenBy);
    Harness h;
    QCoro::Task<ChatHistoryLoadResult> early = h.store.pagination->loadHistoryMessages(u"c1"_s);
    ChatHistoryRuntimeState expected = ChatHistoryRuntimeState::uninitialized(u"c1"_s);
    if (overtakenBy == u"refresh"_s) {
      h.store.applyLatestPage(historyPage({historyItem(u"m20"_s, 20)}, u"o5"_s, u"n5"_s));
      expected = loaded(u"o5"_s, u"n5"_s);
    } else if (overtakenBy == u"clear"_s) {
      h.store.clearHistory();
    } else {
      h.store.logout();
    }
    const QStringList messagesBefore = idsOf(h.store.messages.value(u"c1"_s));
    const int replacedBefore = h.store.replaced;

    // A load started after the overtaking does not join the early one.
    std::optional<QCoro::Task<ChatHistoryLoadResult>> late;
    // Only the refresh leaves an older cursor, so the other two rows go on without a late load. It
    // has to send its own request with o5, as the early one still asks with o1.
    if (expected.hasOlder()) {
      late.emplace(h.store.pagination->loadHistoryMessages(u"c1"_s));
      QCOMPARE(h.api->calls.size(), 2);
      QCOMPARE(h.api->calls[1].cursor, std::optional(u"o5"_s));
    }

    // Answered before the late request on purpose: ending the early load must not disturb the one
    // that followed it.
    h.api->answer(0, historyPageEnvelope(historyPage({historyItem(u"m1"_s, 1)}, u"o-early"_s)));
    QCOMPARE(runTask(std::move(early)).state, expected);
    QCOMPARE(h.store.replaced, replacedBefore);
    QCOMPARE(idsOf(h.store.messages.value(u"c1"_s)), messagesBefore);

    if (late) {
      h.api->answer(1, historyPageEnvelope(historyPage({historyItem(u"m19"_s, 19)}, u"o6"_s)));
      QCOMPARE(runTask(std::move(*late)).state, loaded(u"o6"_s, u"n5"_s));
      // m19 lands between m11 and m20, so the order comes from the messages themselves and not
      // from when they arrived.
      QCOMPARE(idsOf(h.store.messages.value(u"c1"_s)), (QStringList{u"m10"_s, u"m11"_s, u"m19"_s, u"m20"_s}));
    }
  }

  // Destroys the pagination before the coordinator it was built on, with the request still open.
  // The resumed task must use neither; it ends with an uninitialized state for c1 and writes
  // nothing.
  void storeGoneWhileLoadingTouchesNothing() {
    Harness h;
    QCoro::Task<ChatHistoryLoadResult> task = h.store.pagination->loadHistoryMessages(u"c1"_s);
    h.store.pagination.reset();
    h.store.coordinator.reset();
    h.api->answer(0, historyPageEnvelope(historyPage({historyItem(u"m9"_s, 9)}, u"o2"_s)));
    QCOMPARE(runTask(std::move(task)).state, ChatHistoryRuntimeState::uninitialized(u"c1"_s));
    QCOMPARE(h.store.replaced, 0);
  }
};

QTEST_GUILESS_MAIN(ChatRepositoryHistoryPaginationTest)
#include "tst_chat_repository_history_pagination.moc"
