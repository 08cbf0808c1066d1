#include <QtTest>

#include "core/network/api_exception.h"
#include "features/chat/data/store/chat_store_conversation_list.h"
#include "features/chat/domain/history/chat_reconciliation_generation.h"
#include "scripted_history_chat_api.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Conversation pages and details wait until the test answers them.
class PagedChatApi : public ScriptedHistoryChatApi {
 public:
  QList<std::optional<QString>> pageCursors;
  QList<OneShot<ChatConversationsEnvelope>> pageAnswers;

  QCoro::Task<ChatConversationsEnvelope> listConversations(std::optional<QString> cursor) override {
    pageCursors.append(cursor);
    pageAnswers.append(OneShot<ChatConversationsEnvelope>());
    return pageAnswers.last().wait();
  }

  void answerPage(qsizetype index, QList<ChatConversationListItem> items, std::optional<QString> nextCursor) {
    pageAnswers[index].complete(
        {.code = 0, .data = ChatConversationsPage{.items = std::move(items), .nextCursor = nextCursor}});
  }
};

// The store's side: its snapshot, its generations, and what the list asked of it.
struct ListStore {
  FriendDmSnapshot snapshot = FriendDmSnapshot::empty();
  ChatReconciliationGeneration generations;
  int emits = 0;
  int saves = 0;
  QStringList detailFetches;
  QList<OneShot<std::optional<DmConversationSummary>>> detailAnswers;

  QList<DmConversationSummary> conversations() const { return snapshot.conversations(); }
  void setConversations(QList<DmConversationSummary> conversations) {
    FriendDmSnapshot::Changes changes;
    changes.conversations = std::move(conversations);
    snapshot = snapshot.copyWith(changes);
  }
};

QCoro::Task<void> countListSave(ListStore* store) {
  ++store->saves;
  co_return;
}

ChatStoreConversationList::Port listPort(ListStore& store) {
  return {
      .isOpen = [] { return true; },
      .snapshot = [&store] { return store.snapshot; },
      .setConversations =
          [&store](QList<DmConversationSummary> conversations) { store.setConversations(std::move(conversations)); },
      .emitSnapshot = [&store] { ++store.emits; },
      .persistAndEmit = [&store] { return countListSave(&store); },
      .refreshConversations = []() -> QCoro::Task<void> { throw std::logic_error("no first page reload here"); },
      .beginCollection = [&store] { return store.generations.beginCollection(); },
      .isCurrent =
          [&store](const ChatReconciliationGenerationToken& token) { return store.generations.isCurrent(token); },
      .fetchDetail =
          [&store](QString conversationId, ChatReconciliationGenerationToken) {
            store.detailFetches.append(conversationId);
            store.detailAnswers.append(OneShot<std::optional<DmConversationSummary>>());
            return store.detailAnswers.last().wait();
          },
      .isForeground = [](const QString&) { return false; },
      .effectiveUnreadCount = [](const QString&, const QString&, qint64 count) { return count; },
      .markAgentConversationUnreadLocally = [](const QString&) {},
      .now = [] { return atSecond(100); }};
}

ChatConversationListItem listItem(const QString& id, qint64 second, const QString& title = QString(),
                                  const QString& type = u"dm"_s) {
  return {.id = id,
          .title = title.isEmpty() ? id : title,
          .type = type,
          .isAvailable = true,
          .lastMessagePreview = u"preview "_s + id,
          .updatedAt = atSecond(second)};
}

QList<ChatConversationMember> members(const QStringList& userIds) {
  QList<ChatConversationMember> list;
  for (const QString& userId : userIds) list.append(ChatConversationMember{.userId = userId, .displayName = userId});
  return list;
}

QStringList memberIds(const QList<ChatConversationMember>& list) {
  QStringList ids;
  for (const ChatConversationMember& member : list) ids.append(member.userId.value_or(QString()));
  return ids;
}

QStringList titles(const QList<DmConversationSummary>& conversations) {
  QStringList out;
  for (const DmConversationSummary& conversation : conversations) out.append(conversation.title());
  return out;
}

// Loads a first page of "a" and "b" with a next page behind cursor "p2".
void loadFirstPage(ChatStoreConversationList& list, ListStore& store) {
  const ChatStoreConversationList::FirstPageRequest request = list.beginFirstPage();
  store.setConversations(list.mergeFirstPage(store.conversations(), request.listMutationMark,
                                             {listItem(u"a"_s, 3), listItem(u"b"_s, 2)}, u"p2"_s));
}

}  // namespace

class ChatStoreConversationListTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void aNextPageKeepsALocalChangeMadeWhileItLoads() {
    ListStore store;
    auto api = std::make_shared<PagedChatApi>();
    ChatStoreConversationList list(api, u"me"_s, listPort(store));
    loadFirstPage(list, store);
    QVERIFY(list.canLoadMoreConversations());

    QCoro::Task<void> loading = list.loadMoreConversations();
    QTRY_COMPARE(api->pageCursors.size(), 1);
    QCOMPARE(api->pageCursors.at(0), std::optional(u"p2"_s));
    QVERIFY(list.isLoadingMoreConversations());
    QVERIFY(!list.canLoadMoreConversations());
    QCOMPARE(store.emits, 1);  // the loading row is shown

    list.upsertConversationSummary(listItem(u"b"_s, 2, u"local b"_s));
    api->answerPage(0, {listItem(u"b"_s, 2, u"server b"_s), listItem(u"c"_s, 1)}, u"p3"_s);
    runTask(std::move(loading));

    QCOMPARE(titles(store.conversations()), (QStringList{u"a"_s, u"local b"_s, u"c"_s}));
    QCOMPARE(store.saves, 1);
    QVERIFY(!list.isLoadingMoreConversations());
    QVERIFY(!list.loadMoreConversationsError());

    // The next load goes on from the page's cursor.
    QCoro::Task<void> next = list.loadMoreConversations();
    QTRY_COMPARE(api->pageCursors.size(), 2);
    QCOMPARE(api->pageCursors.at(1), std::optional(u"p3"_s));
    api->answerPage(1, {}, std::nullopt);
    runTask(std::move(next));
    QVERIFY(!list.canLoadMoreConversations());
  }

  void aNextPageOvertakenByAFirstPageIsDropped_data() {
    QTest::addColumn<bool>("pageFails");
    QTest::newRow("answered") << false;
    QTest::newRow("failed") << true;
  }

  void aNextPageOvertakenByAFirstPageIsDropped() {
    QFETCH(bool, pageFails);
    ListStore store;
    auto api = std::make_shared<PagedChatApi>();
    ChatStoreConversationList list(api, u"me"_s, listPort(store));
    loadFirstPage(list, store);

    QCoro::Task<void> loading = list.loadMoreConversations();
    QTRY_COMPARE(api->pageCursors.size(), 1);
    const ChatStoreConversationList::FirstPageRequest reload = list.beginFirstPage();
    QVERIFY(!list.isLoadingMoreConversations());
    if (pageFails) {
      api->pageAnswers[0].fail(std::make_exception_ptr(ApiException(u"offline"_s)));
    } else {
      api->answerPage(0, {listItem(u"late"_s, 9)}, u"p3"_s);
    }
    runTask(std::move(loading));

    QCOMPARE(titles(store.conversations()), (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(store.saves, 0);
    QCOMPARE(store.emits, 1);
    QVERIFY(!list.loadMoreConversationsError());

    // The reload that overtook it restarts the paging from its own cursor.
    store.setConversations(
        list.mergeFirstPage(store.conversations(), reload.listMutationMark, {listItem(u"a"_s, 3)}, u"r2"_s));
    QCOMPARE(titles(store.conversations()), QStringList{u"a"_s});
    QVERIFY(list.canLoadMoreConversations());
  }

  void aNextPageDroppedByARemovalEndsTheLoading_data() {
    QTest::addColumn<bool>("pageFails");
    QTest::newRow("answered") << false;
    QTest::newRow("failed") << true;
  }

  void aNextPageDroppedByARemovalEndsTheLoading() {
    QFETCH(bool, pageFails);
    ListStore store;
    auto api = std::make_shared<PagedChatApi>();
    ChatStoreConversationList list(api, u"me"_s, listPort(store));
    loadFirstPage(list, store);

    QCoro::Task<void> loading = list.loadMoreConversations();
    QTRY_COMPARE(api->pageCursors.size(), 1);
    store.generations.invalidateCollection();  // a conversation was removed meanwhile
    if (pageFails) {
      api->pageAnswers[0].fail(std::make_exception_ptr(ApiException(u"offline"_s)));
    } else {
      api->answerPage(0, {listItem(u"late"_s, 9)}, u"p3"_s);
    }
    runTask(std::move(loading));

    QCOMPARE(titles(store.conversations()), (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(store.saves, 0);
    QCOMPARE(store.emits, 2);  // the loading row is shown, then hidden
    QVERIFY(!list.isLoadingMoreConversations());
    QVERIFY(!list.loadMoreConversationsError());
    QVERIFY(list.canLoadMoreConversations());

    // The page is asked for again from the same cursor.
    QCoro::Task<void> again = list.loadMoreConversations();
    QTRY_COMPARE(api->pageCursors.size(), 2);
    QCOMPARE(api->pageCursors.at(1), std::optional(u"p2"_s));
    api->answerPage(1, {listItem(u"c"_s, 1)}, std::nullopt);
    runTask(std::move(again));
    QCOMPARE(titles(store.conversations()), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
  }

  void aDroppedNextPageLeavesANewerLoadRunning() {
    ListStore store;
    auto api = std::make_shared<PagedChatApi>();
    ChatStoreConversationList list(api, u"me"_s, listPort(store));
    loadFirstPage(list, store);

    QCoro::Task<void> stale = list.loadMoreConversations();
    QTRY_COMPARE(api->pageCursors.size(), 1);
    const ChatStoreConversationList::FirstPageRequest reload = list.beginFirstPage();
    store.setConversations(
        list.mergeFirstPage(store.conversations(), reload.listMutationMark, {listItem(u"a"_s, 3)}, u"r2"_s));
    QCoro::Task<void> newer = list.loadMoreConversations();
    QTRY_COMPARE(api->pageCursors.size(), 2);

    api->answerPage(0, {listItem(u"late"_s, 9)}, u"p3"_s);
    runTask(std::move(stale));
    QVERIFY(list.isLoadingMoreConversations());

    api->answerPage(1, {listItem(u"c"_s, 1)}, std::nullopt);
    runTask(std::move(newer));
    QCOMPARE(titles(store.conversations()), (QStringList{u"a"_s, u"c"_s}));
    QVERIFY(!list.isLoadingMoreConversations());
    QVERIFY(!list.canLoadMoreConversations());
  }

  void aServerItemKeepsNewerLocalFacts_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("itemSecond");
    QTest::addColumn<QStringList>("itemMembers");
    QTest::addColumn<bool>("itemAvailable");
    QTest::addColumn<QString>("itemReason");
    QTest::addColumn<QString>("expectedPreview");
    QTest::addColumn<qint64>("expectedUnread");
    QTest::addColumn<QStringList>("expectedMembers");
    QTest::addColumn<QString>("expectedReason");
    // The local summary: updated at second 5, preview "local", unread 0, members u1 and u2, reason "LEFT".
    const QStringList local{u"u1"_s, u"u2"_s};
    const QStringList server{u"u3"_s};
    QTest::newRow("older item keeps the local preview")
        << u"dm"_s << 4LL << QStringList() << true << QString() << u"local"_s << 0LL << QStringList() << QString();
    QTest::newRow("item of the same moment takes the server preview")
        << u"dm"_s << 5LL << QStringList() << true << QString() << u"server"_s << 7LL << QStringList() << QString();
    QTest::newRow("newer item takes the server preview")
        << u"dm"_s << 6LL << server << true << QString() << u"server"_s << 7LL << server << QString();
    QTest::newRow("group item without members keeps them")
        << u"group"_s << 6LL << QStringList() << true << QString() << u"server"_s << 7LL << local << QString();
    QTest::newRow("group item with members replaces them")
        << u"group"_s << 6LL << server << true << QString() << u"server"_s << 7LL << server << QString();
    QTest::newRow("unavailable group without a reason keeps the local reason and members")
        << u"group"_s << 6LL << server << false << u" "_s << u"server"_s << 7LL << local << u"LEFT"_s;
    QTest::newRow("unavailable group with a reason takes it")
        << u"group"_s << 6LL << server << false << u"DISBANDED"_s << u"server"_s << 7LL << server << u"DISBANDED"_s;
  }

  void aServerItemKeepsNewerLocalFacts() {
    QFETCH(QString, type);
    QFETCH(qint64, itemSecond);
    QFETCH(QStringList, itemMembers);
    QFETCH(bool, itemAvailable);
    QFETCH(QString, itemReason);
    QFETCH(QString, expectedPreview);
    QFETCH(qint64, expectedUnread);
    QFETCH(QStringList, expectedMembers);
    QFETCH(QString, expectedReason);
    ListStore store;
    ChatStoreConversationList list(std::make_shared<PagedChatApi>(), u"me"_s, listPort(store));
    const QStringList localMembers = type == u"group"_s ? QStringList{u"u1"_s, u"u2"_s} : QStringList();
    store.setConversations({DmConversationSummary({.conversationId = u"c1"_s,
                                                   .type = type,
                                                   .isAvailable = false,
                                                   .unavailableReason = u"LEFT"_s,
                                                   .members = members(localMembers),
                                                   .lastMessagePreview = u"local"_s,
                                                   .updatedAt = atSecond(5)})});
    ChatConversationListItem item = listItem(u"c1"_s, itemSecond, QString(), type);
    item.lastMessagePreview = u"server"_s;
    item.unreadCount = 7;
    item.members = members(itemMembers);
    item.isAvailable = itemAvailable;
    if (!itemReason.isNull()) item.unavailableReason = itemReason;

    const DmConversationSummary summary = list.upsertConversationSummary(item);

    QCOMPARE(summary.lastMessagePreview(), expectedPreview);
    QCOMPARE(summary.unreadCount(), expectedUnread);
    QCOMPARE(memberIds(summary.members()), expectedMembers);
    QCOMPARE(summary.unavailableReason().value_or(QString()).trimmed(), expectedReason);
    QCOMPARE(store.conversations(), QList<DmConversationSummary>{summary});
  }

  void aDetailRefreshRunsOncePerConversationAtATime() {
    ListStore store;
    ChatStoreConversationList list(std::make_shared<PagedChatApi>(), u"me"_s, listPort(store));
    const ChatReconciliationGenerationToken token = store.generations.beginLatest(u"c1"_s);

    QCoro::Task<void> first = list.refreshConversationDetailSilently(u"c1"_s, token);
    QCOMPARE(store.detailFetches, QStringList{u"c1"_s});
    runTask(list.refreshConversationDetailSilently(u" c1 "_s, token));  // already in flight
    QCoro::Task<void> other = list.refreshConversationDetailSilently(u"c2"_s, token);
    QCOMPARE(store.detailFetches, (QStringList{u"c1"_s, u"c2"_s}));

    // A failure is swallowed and frees the conversation for the next refresh.
    store.detailAnswers[0].fail(std::make_exception_ptr(ApiException(u"offline"_s)));
    runTask(std::move(first));
    store.detailAnswers[1].complete(std::nullopt);
    runTask(std::move(other));
    QCoro::Task<void> again = list.refreshConversationDetailSilently(u"c1"_s, token);
    QCOMPARE(store.detailFetches, (QStringList{u"c1"_s, u"c2"_s, u"c1"_s}));
    store.detailAnswers[2].complete(std::nullopt);
    runTask(std::move(again));
  }
};

QTEST_GUILESS_MAIN(ChatStoreConversationListTest)
#include "tst_chat_store_conversation_list.moc"
