/*
 * Checks how the conversation list is paged and how server pages are combined with local changes.
 * Most tests queue list answers on the fake backend, which are used up in order: the first serves
 * bootstrap and the next serves loadMoreConversations. They then compare the ids shown, the paging
 * flags, the stored error and the requests sent. The last tests call the reconciler directly,
 * where the order of marking a change and reading the mutation counter decides whether the local
 * or the server version wins.
 */
#include <QtTest>

#include "chat_store_fixture.h"
#include "core/network/api_exception.h"
#include "features/chat/data/store/chat_conversation_list_reconciler.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kListPath = u"/api/v1/conversations"_s;

QStringList ids(const QList<DmConversationSummary>& conversations) {
  QStringList out;
  for (const DmConversationSummary& conversation : conversations) out.append(conversation.conversationId());
  return out;
}

// Without a cursor argument the page carries a null next_cursor, which marks it as the last one.
QJsonObject page(const QList<QJsonObject>& items, const QJsonValue& nextCursor = QJsonValue::Null) {
  QJsonArray array;
  for (const QJsonObject& item : items) array.append(item);
  return QJsonObject{{u"items"_s, array}, {u"next_cursor"_s, nextCursor}};
}

QJsonObject item(const QString& id, const QString& title = QString()) {
  return FakeChatConversations::conversation(id, u"dm"_s, title);
}

DmConversationSummary summary(const QString& id, const QString& title = QString()) {
  DmConversationSummary::Fields fields;
  fields.conversationId = id;
  // The title falls back to the id, which is why expected title lists contain plain ids such as
  // "new" and "c".
  fields.title = title.isEmpty() ? id : title;
  return DmConversationSummary(std::move(fields));
}

QStringList titles(const QList<DmConversationSummary>& conversations) {
  QStringList out;
  for (const DmConversationSummary& conversation : conversations) out.append(conversation.title());
  return out;
}

}  // namespace

class TestLiveChatRepositoryConversationList : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The page holds 60 items: c0 to c29, five repeats of c0 to c4, then c30 to c54. That leaves 55
  // distinct ids, of which the first 50 are kept, so the list ends at c49. Cutting to 50 before
  // removing repeats would end at c44 instead. The first occurrence wins, so no "duplicate" title
  // may appear.
  void firstPageKeepsFiftyDistinctIdsInServerOrder() {
    ChatStoreFixture f;
    QList<QJsonObject> items;
    for (int i = 0; i < 30; ++i) items.append(item(u"c%1"_s.arg(i)));
    for (int i = 0; i < 5; ++i) items.append(item(u"c%1"_s.arg(i), u"duplicate"_s));
    for (int i = 30; i < 55; ++i) items.append(item(u"c%1"_s.arg(i)));
    f.backend.scriptOnce("GET", kListPath, ScriptedResponse::envelope(page(items, u"  next  "_s)));

    LiveChatRepository& store = f.bootstrap();

    const QList<DmConversationSummary> listed = f.current().conversations();
    QCOMPARE(listed.size(), 50);
    QCOMPARE(listed.first().conversationId(), u"c0"_s);
    QCOMPARE(listed.last().conversationId(), u"c49"_s);
    QVERIFY(!titles(listed).contains(u"duplicate"_s));
    QVERIFY(store.canLoadMoreConversations());
    // The cursor was trimmed.
    runTask(store.loadMoreConversations());
    QCOMPARE(f.backend.requestsTo(kListPath).last().query.queryItemValue(u"cursor"_s), u"next"_s);
  }

  void unsupportedTypesAreDropped() {
    ChatStoreFixture f;
    f.conversations.setConversations({item(u"a"_s), FakeChatConversations::conversation(u"b"_s, u"channel"_s),
                                      FakeChatConversations::conversation(u"g"_s, u"group"_s),
                                      FakeChatConversations::conversation(u"x"_s, u"agent"_s)});
    f.bootstrap();
    QCOMPARE(ids(f.current().conversations()), (QStringList{u"a"_s, u"g"_s, u"x"_s}));
  }

  void nextPageEndsPaging_data() {
    QTest::addColumn<QJsonValue>("nextCursor");
    QTest::addColumn<bool>("canLoadMore");
    QTest::newRow("blank cursor") << QJsonValue(u"   "_s) << false;
    QTest::newRow("no cursor") << QJsonValue(QJsonValue::Null) << false;
    // p2 is the cursor that fetched this very page. Following it again would request the same page
    // endlessly, so it counts as the end of the list.
    QTest::newRow("cursor consumed in this cycle") << QJsonValue(u"p2"_s) << false;
    QTest::newRow("new cursor") << QJsonValue(u"p3"_s) << true;
  }

  void nextPageEndsPaging() {
    QFETCH(QJsonValue, nextCursor);
    QFETCH(bool, canLoadMore);
    ChatStoreFixture f;
    f.backend.scriptOnce("GET", kListPath, ScriptedResponse::envelope(page({item(u"a"_s)}, u"p2"_s)));
    f.backend.scriptOnce("GET", kListPath, ScriptedResponse::envelope(page({item(u"b"_s)}, nextCursor)));
    LiveChatRepository& store = f.bootstrap();

    runTask(store.loadMoreConversations());

    QCOMPARE(ids(f.current().conversations()), (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(store.canLoadMoreConversations(), canLoadMore);
    QVERIFY(!store.isLoadingMoreConversations());
    QVERIFY(!store.loadMoreConversationsError());
  }

  void loadMoreTwiceSendsOneRequestAndShowsLoading() {
    ChatStoreFixture f;
    f.backend.scriptOnce("GET", kListPath, ScriptedResponse::envelope(page({item(u"a"_s)}, u"p2"_s)));
    f.backend.scriptOnce("GET", kListPath, ScriptedResponse::envelope(page({item(u"b"_s)})).withDelay(100));
    LiveChatRepository& store = f.bootstrap();
    const int emittedBefore = f.snapshots.size();

    auto first = store.loadMoreConversations();
    // The loading flag is already set when the call returns, before the task is awaited; this is
    // what lets a second call see that a page is on its way.
    QVERIFY(store.isLoadingMoreConversations());
    QVERIFY(!store.canLoadMoreConversations());
    QCOMPARE(f.snapshots.size(), emittedBefore + 1);  // the loading state is shown
    // The second call finishes while the first answer is still delayed and sends nothing. The two
    // requests counted below are bootstrap's and the first call's.
    runTask(store.loadMoreConversations());
    runTask(std::move(first));

    QCOMPARE(f.backend.requestsTo(kListPath).size(), 2);
    QCOMPARE(ids(f.current().conversations()), (QStringList{u"a"_s, u"b"_s}));
  }

  void staleCursorReloadsTheFirstPage() {
    ChatStoreFixture f;
    f.backend.scriptOnce("GET", kListPath, ScriptedResponse::envelope(page({item(u"a"_s)}, u"p2"_s)));
    // Code 2047 reports that the cursor is no longer valid. The store answers with a third request
    // without a cursor, replaces the list by that page (only "z" remains) and takes over its
    // cursor p9, with no error shown.
    f.backend.scriptOnce("GET", kListPath, ScriptedResponse::envelope(QJsonValue::Null, 2047, u"stale"_s));
    f.backend.scriptOnce("GET", kListPath, ScriptedResponse::envelope(page({item(u"z"_s)}, u"p9"_s)));
    LiveChatRepository& store = f.bootstrap();

    runTask(store.loadMoreConversations());

    QCOMPARE(f.backend.requestsTo(kListPath).size(), 3);
    QVERIFY(!f.backend.requestsTo(kListPath).last().query.hasQueryItem(u"cursor"_s));
    QCOMPARE(ids(f.current().conversations()), QStringList{u"z"_s});
    QVERIFY(!store.loadMoreConversationsError());
    QVERIFY(store.canLoadMoreConversations());
  }

  void failedNextPageKeepsItsCursorForRetry_data() {
    QTest::addColumn<bool>("staleCursor");
    QTest::newRow("server error") << false;
    QTest::newRow("stale cursor, then the first page fails") << true;
  }

  // Both rows must end alike. In the first, the next page itself fails with 5000; in the second it
  // is refused with 2047 and the reload of the first page then fails with 5000. Either way the old
  // list stays, the error is kept and loading more remains possible.
  void failedNextPageKeepsItsCursorForRetry() {
    QFETCH(bool, staleCursor);
    ChatStoreFixture f;
    f.backend.scriptOnce("GET", kListPath, ScriptedResponse::envelope(page({item(u"a"_s)}, u"p2"_s)));
    if (staleCursor) {
      f.backend.scriptOnce("GET", kListPath, ScriptedResponse::envelope(QJsonValue::Null, 2047, u"stale"_s));
    }
    f.backend.scriptOnce("GET", kListPath, ScriptedResponse::envelope(QJsonValue::Null, 5000, u"  服务繁忙  "_s));
    LiveChatRepository& store = f.bootstrap();
    const int emittedBefore = f.snapshots.size();

    runTask(store.loadMoreConversations());

    // Must come before the rethrow, since std::rethrow_exception needs a non-null pointer.
    QVERIFY(store.loadMoreConversationsError());
    try {
      std::rethrow_exception(store.loadMoreConversationsError());
    } catch (const ApiException& error) {
      // The server's message is trimmed, and its numeric code is exposed as text.
      QCOMPARE(error.message(), u"服务繁忙"_s);
      QCOMPARE(error.code(), std::optional<QString>(u"5000"_s));
    }
    // Two or more snapshots are required: one for the loading state and at least one more for the
    // error.
    QVERIFY(f.snapshots.size() > emittedBefore + 1);  // the error is shown
    QVERIFY(!store.isLoadingMoreConversations());
    QVERIFY(store.canLoadMoreConversations());
    QCOMPARE(ids(f.current().conversations()), QStringList{u"a"_s});
  }

  void nextPageOvertakenByFirstPageRefreshIsDropped() {
    ChatStoreFixture f;
    f.backend.scriptOnce("GET", kListPath, ScriptedResponse::envelope(page({item(u"a"_s)}, u"p2"_s)));
    // The delay keeps this answer outstanding while the pin reloads the first page. The scripted
    // answers are then used up, so the reload is served from the list set on the next line.
    f.backend.scriptOnce("GET", kListPath, ScriptedResponse::envelope(page({item(u"late"_s)})).withDelay(300));
    f.conversations.setConversations({item(u"a"_s)});
    LiveChatRepository& store = f.bootstrap();

    auto loading = store.loadMoreConversations();
    QVERIFY(store.isLoadingMoreConversations());
    // Pinning reloads the first page.
    QVERIFY(runTask(store.setConversationPinned(u"a"_s, true)).has_value());
    // The reload ends the loading state at once, although the overtaken request is still
    // unanswered. When that answer arrives, "late" must not be added and no error may be left
    // behind.
    QVERIFY(!store.isLoadingMoreConversations());
    runTask(std::move(loading));

    QCOMPARE(ids(f.current().conversations()), QStringList{u"a"_s});
    QVERIFY(!store.isLoadingMoreConversations());
    QVERIFY(!store.loadMoreConversationsError());
  }

  void reconcilerMerge_data() {
    QTest::addColumn<bool>("markedAfterCapture");
    QTest::addColumn<QStringList>("expectedIds");
    QTest::addColumn<QStringList>("expectedTitles");
    QTest::newRow("changed while loading: local kept, local-only appended")
        << true << QStringList{u"a"_s, u"b"_s, u"new"_s} << QStringList{u"server a"_s, u"local b"_s, u"new"_s};
    QTest::newRow("changed before the request: server wins, local-only dropped")
        << false << QStringList{u"a"_s, u"b"_s} << QStringList{u"server a"_s, u"server b"_s};
  }

  // Marks set after the counter was read count as changes made while the request was under way, so
  // the local version wins; earlier marks lose to the server. The unmarked "old" is dropped in
  // both rows. The server's order leads: "new" stands first locally but ends up behind a and b.
  void reconcilerMerge() {
    QFETCH(bool, markedAfterCapture);
    QFETCH(QStringList, expectedIds);
    QFETCH(QStringList, expectedTitles);
    ChatConversationListReconciler reconciler;
    if (!markedAfterCapture) {
      reconciler.markLocalMutation(u"b"_s);
      // The spaces show that ids are trimmed when marked, since the conversation itself is called
      // "new".
      reconciler.markLocalMutation(u" new "_s);
    }
    const qint64 captured = reconciler.mutationCounter();
    if (markedAfterCapture) {
      reconciler.markLocalMutation(u"b"_s);
      reconciler.markLocalMutation(u" new "_s);
    }
    // A blank id must have no effect on the merge.
    reconciler.markLocalMutation(u"  "_s);
    const QList<DmConversationSummary> local{summary(u"new"_s), summary(u"b"_s, u"local b"_s), summary(u"old"_s)};
    const QList<DmConversationSummary> server{summary(u"a"_s, u"server a"_s), summary(u"b"_s, u"server b"_s)};

    const QList<DmConversationSummary> merged = reconciler.merge(local, captured, server);

    QCOMPARE(ids(merged), expectedIds);
    QCOMPARE(titles(merged), expectedTitles);
    // Marks are consumed: the next merge takes the server's version.
    QCOMPARE(titles(reconciler.merge(merged, captured, server)), (QStringList{u"server a"_s, u"server b"_s}));
  }

  // The page arrives as b, a, c, but a and b keep their local places and only c is appended. The
  // unmarked a takes the page's title, while b was marked after the counter was read and keeps its
  // local one.
  void reconcilerAppendPageKeepsLaterLocalChanges() {
    ChatConversationListReconciler reconciler;
    const qint64 captured = reconciler.mutationCounter();
    reconciler.markLocalMutation(u"b"_s);
    const QList<DmConversationSummary> local{summary(u"a"_s, u"local a"_s), summary(u"b"_s, u"local b"_s)};

    const QList<DmConversationSummary> appended = reconciler.appendPage(
        local, captured, {summary(u"b"_s, u"page b"_s), summary(u"a"_s, u"page a"_s), summary(u"c"_s)});

    QCOMPARE(ids(appended), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    QCOMPARE(titles(appended), (QStringList{u"page a"_s, u"local b"_s, u"c"_s}));
  }
};

QTEST_GUILESS_MAIN(TestLiveChatRepositoryConversationList)
#include "tst_live_chat_repository_conversation_list.moc"
