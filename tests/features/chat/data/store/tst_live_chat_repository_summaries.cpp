/*
 * Checks how conversation summaries from the local store, server answers and realtime events are
 * merged into the snapshot that the chat repository publishes. A test prepares stored data and
 * scripted server answers on its own fixture, bootstraps the repository, then compares the current
 * snapshot, the recorded requests or the saved copy. Server data has to be in place before the
 * bootstrap, because the merge under test may already happen there. Local and server values differ
 * on purpose, so an assertion shows which side won. Later tests run repository operations on top
 * of that state: pinning, detail refresh, opening, history paging and marking as available.
 */
#include <QtTest>

#include <stdexcept>

#include "chat_store_fixture.h"
#include "fake_chat_account_server.h"
#include "fake_realtime_server.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The merge tests hinge on this instant. A server item dated 2026-01-01 is older than the local
// summary, and one dated 2026-01-03 is newer.
const Instant kLocalTime = Instant::parse(u"2026-01-02T00:00:00Z"_s);

// Builds the local side of a merge. The "local" texts and the unread count of 4 contrast with the
// "server" texts and the count of 0 in serverItem. Tests adjust the returned fields before making
// a summary from them.
DmConversationSummary::Fields localFields(const QString& id, const QString& type) {
  DmConversationSummary::Fields fields;
  fields.conversationId = id;
  fields.type = type;
  fields.title = u"local title"_s;
  fields.lastMessagePreview = u"local preview"_s;
  fields.lastMessageSenderName = u"local sender"_s;
  fields.updatedAt = kLocalTime;
  fields.unreadCount = 4;
  return fields;
}

// Uses one string as both user id and display name, so a test can recognise a kept member by
// either.
ChatConversationMember member(const QString& name) {
  ChatConversationMember m;
  m.userId = name;
  m.displayName = name;
  return m;
}

// Wraps summaries in a snapshot that can be seeded as the stored state before bootstrap.
FriendDmSnapshot storedWith(const QList<DmConversationSummary>& conversations) {
  FriendDmSnapshot::Fields fields;
  fields.conversations = conversations;
  fields.updatedAt = kLocalTime;
  return FriendDmSnapshot(std::move(fields));
}

// Builds the server side of a merge; updatedAt decides whether it counts as older or newer than
// kLocalTime. Keys such as "is_available" or "unread_mention_count" are inserted by the tests that
// depend on them, since an absent key is a case of its own.
QJsonObject serverItem(const QString& id, const QString& type, const QString& updatedAt) {
  QJsonObject item = FakeChatConversations::conversation(id, type, u"server title"_s, updatedAt);
  item.insert(u"last_message_summary"_s, QJsonObject{{u"preview"_s, u"server preview"_s}, {u"sender_name"_s, u"s"_s}});
  item.insert(u"unread_count"_s, 0);
  return item;
}

// The sequence also becomes the seconds of the creation time, so 2 gives 2026-01-03T00:00:02Z and
// messages sort the same way by either value. Keep it to a single digit: 10 would produce the
// malformed seconds "010".
QJsonObject historyItem(const QString& id, int sequence) {
  return QJsonObject{{u"id"_s, id},
                     {u"conversation_id"_s, u"c"_s},
                     {u"client_message_id"_s, QString(u"k-"_s + id)},
                     {u"conversation_seq"_s, sequence},
                     {u"sender_type"_s, u"user"_s},
                     {u"sender_user_id"_s, u"u2"_s},
                     {u"content_type"_s, u"text"_s},
                     {u"content"_s, id},
                     {u"status"_s, u"sent"_s},
                     {u"created_at"_s, u"2026-01-03T00:00:0%1Z"_s.arg(sequence)}};
}

// Bootstraps with the local summary stored and the item as the server's only conversation; the merged summary.
DmConversationSummary mergedAtBootstrap(ChatStoreFixture& f, const DmConversationSummary& local,
                                        const QJsonObject& item) {
  // Both sides must be set before the bootstrap, which is where they meet.
  f.seedStoredSnapshot(storedWith({local}));
  f.conversations.setConversations({item});
  f.bootstrap();
  const QList<DmConversationSummary> listed = f.current().conversations();
  // QCOMPARE returns without a value on failure, so it cannot be used in a function that returns a
  // summary. qFatal ends the whole test program instead, before first() can run on an empty list.
  if (listed.size() != 1) qFatal("expected one conversation");
  return listed.first();
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Every test creates its own fixture, so the order of the tests does not matter.
class TestLiveChatRepositorySummaries : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The server item is one day older than the local summary, 2026-01-01 against 2026-01-02.
  // Preview, sender, time and unread count therefore stay local as a group, while title and
  // availability come from the server regardless of age.
  void olderServerItemKeepsLocalPreviewButTakesServerFacts() {
    ChatStoreFixture f;
    DmConversationSummary::Fields local = localFields(u"c"_s, u"dm"_s);
    // Starts as available, so the false expected at the end can only have come from the server
    // item.
    local.isAvailable = true;
    QJsonObject item = serverItem(u"c"_s, u"dm"_s, u"2026-01-01T00:00:00Z"_s);
    item.insert(u"is_available"_s, false);

    const DmConversationSummary merged = mergedAtBootstrap(f, DmConversationSummary(local), item);

    QCOMPARE(merged.lastMessagePreview(), u"local preview"_s);
    QCOMPARE(merged.lastMessageSenderName(), u"local sender"_s);
    QCOMPARE(merged.updatedAt(), kLocalTime);
    QCOMPARE(merged.unreadCount(), 4);
    QCOMPARE(merged.title(), u"server title"_s);
    QVERIFY(!merged.isAvailable());
  }

  // The counterpart of the older item: 2026-01-03 is after the local 2026-01-02, so the server
  // preview wins and the unread count drops from 4 to 0.
  void newerServerItemReplacesThePreview() {
    ChatStoreFixture f;
    const DmConversationSummary merged = mergedAtBootstrap(f, DmConversationSummary(localFields(u"c"_s, u"dm"_s)),
                                                           serverItem(u"c"_s, u"dm"_s, u"2026-01-03T00:00:00Z"_s));
    QCOMPARE(merged.lastMessagePreview(), u"server preview"_s);
    QCOMPARE(merged.unreadCount(), 0);
  }

  // The conversation type alone decides the outcome: the same local member survives in a group and
  // is dropped in a dm.
  void itemWithoutMembersKeepsGroupMembers_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("members");
    QTest::newRow("group keeps its members") << u"group"_s << 1;
    QTest::newRow("dm takes the item's") << u"dm"_s << 0;
  }

  // The server item gets no members here. The owner flag shares the fate of the member list: kept
  // with it for a group, cleared with it for a dm, hence the comparison with members == 1.
  void itemWithoutMembersKeepsGroupMembers() {
    QFETCH(QString, type);
    QFETCH(int, members);
    ChatStoreFixture f;
    DmConversationSummary::Fields local = localFields(u"c"_s, type);
    local.members = {member(u"u1"_s)};
    local.isOwner = true;
    const DmConversationSummary merged =
        mergedAtBootstrap(f, DmConversationSummary(local), serverItem(u"c"_s, type, u"2026-01-03T00:00:00Z"_s));
    QCOMPARE(merged.members().size(), members);
    QCOMPARE(merged.isOwner(), members == 1);
  }

  // An unavailable group that arrives without a reason must not wipe out the reason already known
  // locally. The local member u1 also stays, although the item is newer and brings a member list
  // of its own.
  void unavailableGroupWithoutReasonKeepsLocalReasonAndMembers() {
    ChatStoreFixture f;
    DmConversationSummary::Fields local = localFields(u"g"_s, u"group"_s);
    local.isAvailable = false;
    local.unavailableReason = QString(kUnavailableGroupDisbanded);
    local.members = {member(u"u1"_s)};
    QJsonObject item = serverItem(u"g"_s, u"group"_s, u"2026-01-03T00:00:00Z"_s);
    item.insert(u"is_available"_s, false);
    // A member with a display name but blank source and relationship status. It must not replace
    // u1, which the display name check at the end tells apart from "x".
    item.insert(
        u"members"_s,
        QJsonArray{QJsonObject{{u"display_name"_s, u"x"_s}, {u"source"_s, u""_s}, {u"relationship_status"_s, u""_s}}});

    const DmConversationSummary merged = mergedAtBootstrap(f, DmConversationSummary(local), item);

    QCOMPARE(merged.unavailableReason(), std::optional<QString>(QString(kUnavailableGroupDisbanded)));
    QCOMPARE(merged.members().size(), 1);
    QCOMPARE(merged.members().first().displayName, u"u1"_s);
  }

  // An absent count and a count of zero mean different things: without the key the local flag
  // stays, while an explicit 0 clears it.
  void mentionFlagWithoutMentionCountStays_data() {
    QTest::addColumn<QJsonValue>("mentionCount");
    QTest::addColumn<bool>("mentioned");
    QTest::newRow("no key: local flag") << QJsonValue(QJsonValue::Undefined) << true;
    QTest::newRow("zero") << QJsonValue(0) << false;
    QTest::newRow("two") << QJsonValue(2) << true;
  }

  void mentionFlagWithoutMentionCountStays() {
    QFETCH(QJsonValue, mentionCount);
    QFETCH(bool, mentioned);
    ChatStoreFixture f;
    DmConversationSummary::Fields local = localFields(u"c"_s, u"dm"_s);
    local.isMentionedMe = true;
    QJsonObject item = serverItem(u"c"_s, u"dm"_s, u"2026-01-03T00:00:00Z"_s);
    // The Undefined row stands for a missing key, so nothing is inserted for it.
    if (!mentionCount.isUndefined()) item.insert(u"unread_mention_count"_s, mentionCount);
    QCOMPARE(mergedAtBootstrap(f, DmConversationSummary(local), item).isMentionedMe(), mentioned);
  }

  // An empty expected string means no pin time at all. The second row expects the exact current
  // time, which works only while the repository's clock under the fixture stands at
  // 2026-01-01T00:00:00Z.
  void pinOverrideStampsPinnedAt_data() {
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<bool>("locallyPinnedBefore");
    QTest::addColumn<QString>("expectedPinnedAt");
    QTest::newRow("pin keeps the known time") << true << true << u"2025-06-01T00:00:00.000Z"_s;
    QTest::newRow("pin without a time: now") << true << false << u"2026-01-01T00:00:00.000Z"_s;
    QTest::newRow("unpin clears it") << false << true << QString();
  }

  // The answer says nothing about the pin, so the requested state has to be laid over it. The pin
  // time then comes from the local summary if it has one, otherwise from the clock, and is removed
  // on unpin.
  void pinOverrideStampsPinnedAt() {
    QFETCH(bool, pinned);
    QFETCH(bool, locallyPinnedBefore);
    QFETCH(QString, expectedPinnedAt);
    ChatStoreFixture f;
    const QJsonObject item = serverItem(u"c"_s, u"dm"_s, u"2026-01-03T00:00:00Z"_s);
    DmConversationSummary::Fields local = localFields(u"c"_s, u"dm"_s);
    if (locallyPinnedBefore) {
      local.isPinned = true;
      local.pinnedAt = Instant::parse(u"2025-06-01T00:00:00Z"_s);
    }
    // Called for its effect only: it leaves the repository running with the merged conversation
    // that is pinned next.
    mergedAtBootstrap(f, DmConversationSummary(local), item);
    // The pin answer leaves "is_pinned" out.
    f.backend.scriptOnce("PUT", u"/api/v1/conversations/c/pin"_s, ScriptedResponse::envelope(item));

    // The scripted path holds the bare id, so the padded " c " must be trimmed before the request
    // is built.
    const std::optional<DmConversationSummary> answered =
        runTask(f.repository().setConversationPinned(u" c "_s, pinned));

    QVERIFY(answered);
    QCOMPARE(answered->isPinned(), pinned);
    // A missing time is turned into a null string so that it can be compared with the unpin row.
    QCOMPARE(answered->pinnedAt() ? answered->pinnedAt()->toIso8601() : QString(), expectedPinnedAt);
    // Checks that the request body carried the wanted state, not just that the local result looks
    // right.
    QCOMPARE(
        f.backend.requestsTo(u"/api/v1/conversations/c/pin"_s).first().json().toObject().value(u"pinned"_s).toBool(),
        pinned);
  }

  // Two detail requests for one conversation overlap and the first is answered last. The late
  // answer must yield nothing and leave the published title at "fast".
  void staleDetailAnswerIsDropped() {
    ChatStoreFixture f;
    f.conversations.setConversations({serverItem(u"c"_s, u"dm"_s, u"2026-01-03T00:00:00Z"_s)});
    LiveChatRepository& store = f.bootstrap();
    QJsonObject slow = serverItem(u"c"_s, u"dm"_s, u"2026-01-03T00:00:00Z"_s);
    slow.insert(u"title"_s, u"slow"_s);
    QJsonObject fast = slow;
    fast.insert(u"title"_s, u"fast"_s);
    // Answers are handed out in the order they were scripted, so the first request gets the one
    // delayed by 200 ms.
    f.backend.scriptOnce("GET", u"/api/v1/conversations/c"_s, ScriptedResponse::envelope(slow).withDelay(200));
    f.backend.scriptOnce("GET", u"/api/v1/conversations/c"_s, ScriptedResponse::envelope(fast));

    // Started but not awaited, so its request goes out first and is still pending when the newer
    // one completes.
    auto older = store.fetchConversationDetail(u"c"_s);
    const std::optional<DmConversationSummary> newer = runTask(store.fetchConversationDetail(u"c"_s));
    const std::optional<DmConversationSummary> late = runTask(std::move(older));

    QVERIFY(newer);
    QCOMPARE(newer->title(), u"fast"_s);
    QVERIFY(!late);
    QCOMPARE(f.current().conversations().first().title(), u"fast"_s);
    // An id that is blank after trimming gives no result.
    QVERIFY(!runTask(store.fetchConversationDetail(u"  "_s)));
  }

  // Opening loads the latest page while the group's detail is refreshed: both land, whichever answers last.
  void detailRefreshKeepsTheOpeningsHistory() {
    // The message page is delayed by 200 ms while both detail answers come at once, so the history
    // arrives after the refresh. If the refresh made the opening's result count as stale, the
    // message would be missing at the end.
    ChatStoreFixture f;
    f.conversations.setConversations({serverItem(u"g"_s, u"group"_s, u"2026-01-03T00:00:00Z"_s)});
    f.backend.scriptOnce(
        "GET", u"/api/v1/conversations/g/messages"_s,
        ScriptedResponse::envelope(QJsonObject{{u"items"_s, QJsonArray{historyItem(u"m1"_s, 1)}}}).withDelay(200));
    QJsonObject detail = serverItem(u"g"_s, u"group"_s, u"2026-01-03T00:00:00Z"_s);
    detail.insert(u"title"_s, u"renamed"_s);
    // Once for the opening's member load, once for the refresh.
    f.backend.scriptOnce("GET", u"/api/v1/conversations/g"_s, ScriptedResponse::envelope(detail));
    f.backend.scriptOnce("GET", u"/api/v1/conversations/g"_s, ScriptedResponse::envelope(detail));
    LiveChatRepository& store = f.bootstrap();

    // Left running so that the detail refresh happens in the middle of the opening.
    auto opening = store.openConversation(u"g"_s);
    const std::optional<DmConversationSummary> refreshed = runTask(store.fetchConversationDetail(u"g"_s));
    runTask(std::move(opening));

    QVERIFY(refreshed);
    QCOMPARE(f.current().conversations().first().title(), u"renamed"_s);
    QCOMPARE(f.current().messagesByConversation().value(u"g"_s).size(), 1);
  }

  // A conversation needs changing if it is unavailable or still carries a reason. A reason of only
  // spaces counts as none, so that row must be a no-op.
  void markAvailableLocally_data() {
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("changes");
    QTest::newRow("unavailable") << false << QString() << true;
    QTest::newRow("available with a reason") << true << u"AGENT_UNAVAILABLE"_s << true;
    QTest::newRow("available, blank reason") << true << u"  "_s << false;
  }

  void markAvailableLocally() {
    QFETCH(bool, available);
    QFETCH(QString, reason);
    QFETCH(bool, changes);
    ChatStoreFixture f;
    QJsonObject item = serverItem(u"c"_s, u"agent"_s, u"2026-01-03T00:00:00Z"_s);
    item.insert(u"is_available"_s, available);
    // The two-space reason is not empty, so it really is sent to the repository; only the first
    // row omits the key.
    if (!reason.isEmpty()) item.insert(u"unavailable_reason"_s, reason);
    f.conversations.setConversations({item});
    LiveChatRepository& store = f.bootstrap();
    // The baseline is taken after bootstrap, so only snapshots published by the call are counted.
    const int emitted = f.snapshots.size();
    const FriendDmSnapshot before = f.current();

    runTask(store.markConversationAvailableLocally(u" c "_s));

    // A real change publishes exactly one snapshot, and a no-op publishes none.
    QCOMPARE(f.snapshots.size(), emitted + (changes ? 1 : 0));
    const DmConversationSummary after = f.current().conversations().first();
    QVERIFY(after.isAvailable());
    if (changes) {
      QVERIFY(!after.unavailableReason());
    } else {
      // Stronger than comparing contents: the no-op must keep the very same snapshot data instead
      // of building an equal copy.
      QVERIFY(f.current().sharesDataWith(before));
    }
  }

  // Conversation b starts a day behind a, and the event's time of 2026-01-04 puts it ahead of a's
  // 2026-01-03, so it must become the first entry.
  void conversationUpdatedMovesTheConversation() {
    ChatStoreFixture f;
    f.conversations.setConversations({serverItem(u"a"_s, u"dm"_s, u"2026-01-03T00:00:00Z"_s),
                                      serverItem(u"b"_s, u"dm"_s, u"2026-01-02T00:00:00Z"_s)});
    f.bootstrap();
    // The frame can only reach the repository once its realtime connection is up.
    QVERIFY(waitUntil([&] { return f.realtime.connectionCount() == 1; }));

    f.realtime.push(FakeRealtimeServer::eventFrame(u"conversation.updated"_s,
                                                   JsonObject{{u"conversation_id"_s, u"b"_s},
                                                              {u"type"_s, u"dm"_s},
                                                              {u"last_message_id"_s, u"m9"_s},
                                                              {u"last_message_at"_s, u"2026-01-04T00:00:00Z"_s}}));

    QVERIFY(waitUntil([&] { return f.current().conversations().first().conversationId() == u"b"_s; }));
    const DmConversationSummary moved = f.current().conversations().first();
    QCOMPARE(moved.updatedAt(), Instant::parse(u"2026-01-04T00:00:00Z"_s));
    // The event carries no preview text, so the known one has to survive.
    QCOMPARE(moved.lastMessagePreview(), u"server preview"_s);
  }

  // Opening must merge the latest page into the snapshot and also record the paging state, whose
  // cursor is where older history continues.
  void openConversationMergesTheLatestPage() {
    ChatStoreFixture f;
    f.conversations.setConversations({serverItem(u"c"_s, u"dm"_s, u"2026-01-03T00:00:00Z"_s)});
    f.conversations.setLatestMessages(u"c"_s,
                                      {QJsonObject{{u"id"_s, u"m1"_s},
                                                   {u"conversation_id"_s, u"c"_s},
                                                   {u"client_message_id"_s, u"k1"_s},
                                                   {u"conversation_seq"_s, 1},
                                                   {u"sender_type"_s, u"user"_s},
                                                   {u"sender_user_id"_s, u"u2"_s},
                                                   {u"content_type"_s, u"text"_s},
                                                   {u"content"_s, u"hi"_s},
                                                   {u"status"_s, u"sent"_s},
                                                   {u"created_at"_s, u"2026-01-03T00:00:00Z"_s}}},
                                      u"older-1"_s);
    LiveChatRepository& store = f.bootstrap();
    // Bootstrap alone does not load history, so the flag checked later is set by the opening.
    QVERIFY(!store.historyStateFor(u"c"_s).initialized);

    runTask(store.openConversation(u" c "_s, std::nullopt, 0));

    QCOMPARE(f.current().messagesByConversation().value(u"c"_s).size(), 1);
    const ChatHistoryRuntimeState state = store.historyStateFor(u"c"_s);
    QVERIFY(state.initialized);
    QCOMPARE(state.olderCursor, std::optional<QString>(u"older-1"_s));
  }

  // An open with a target first asks the server for that conversation (target id trimmed) and publishes its
  // summary; a blank target asks nothing. An open with unread messages sends one read receipt once the page is
  // merged, an open without none.
  void openingWithATargetOrWithUnreadMessages() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    f.conversations.setConversations({serverItem(u"c"_s, u"dm"_s, u"2026-01-03T00:00:00Z"_s)});
    LiveChatRepository& store = f.bootstrap();
    const QString privatePath = u"/api/v1/conversations/private"_s;
    f.backend.script("POST", privatePath,
                     ScriptedResponse::envelope(serverItem(u"p"_s, u"dm"_s, u"2026-01-04T00:00:00Z"_s)));

    runTask(store.openConversation(u"p"_s, ChatConversationOpenTarget{u"user"_s, u" u9 "_s}, 0));
    const QList<RecordedRequest> opened = f.backend.requestsTo(privatePath);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0].plainJson().toObject(), (QJsonObject{{u"target_type"_s, u"user"_s}, {u"target_id"_s, u"u9"_s}}));
    QStringList listed;
    for (const DmConversationSummary& conversation : f.current().conversations()) {
      listed.append(conversation.conversationId());
    }
    QVERIFY(listed.contains(u"p"_s));

    // The target id is blank after trimming, so the request count must stay at 1. The unread count
    // of 3 makes this opening the one that sends a receipt.
    runTask(store.openConversation(u"c"_s, ChatConversationOpenTarget{u"user"_s, u"  "_s}, 3));
    QCOMPARE(f.backend.requestsTo(privatePath).size(), 1);
    QVERIFY(waitUntil([&] { return account.readRequests(u"c"_s) == 1; }));
    // The wait above ends at the first receipt. This pause gives a wrongly sent second one time to
    // arrive before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(account.readRequests(u"c"_s), 1);
    QCOMPARE(account.readRequests(u"p"_s), 0);
  }

  // When the save fails, the pin must surface the exception and put the earlier snapshot back,
  // with no trace in memory or in the store.
  void pinThatCannotBeSavedRollsBack() {
    ChatStoreFixture f;
    f.conversations.setConversations({serverItem(u"c"_s, u"dm"_s, u"2026-01-03T00:00:00Z"_s)});
    LiveChatRepository& store = f.bootstrap();
    const FriendDmSnapshot before = f.current();
    const int listRequests = f.conversations.listRequestCount();
    // Set after the bootstrap so that the failure is there for the pin's save.
    f.localStore->failingSaves = 1;

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(store.setConversationPinned(u"c"_s, true)));

    QVERIFY(f.current().sharesDataWith(before));
    // The rollback uses the state already held and must not reload the conversation list.
    QCOMPARE(f.conversations.listRequestCount(), listRequests);
    // Pending writes are finished first, so the stored copy being checked is final.
    runTask(store.flushPendingChatPersistence());
    QVERIFY(!f.localStore->stored->conversations().first().isPinned());
  }

  // The first scripted page answers the opening and supplies the cursor; the second answers the
  // load of older messages. Afterwards both m1 and m2 must be present, so the older page adds to
  // the latest one and does not replace it.
  void olderHistoryPageMergesBehindTheLatest() {
    ChatStoreFixture f;
    f.conversations.setConversations({serverItem(u"c"_s, u"dm"_s, u"2026-01-03T00:00:00Z"_s)});
    f.backend.scriptOnce("GET", u"/api/v1/conversations/c/messages"_s,
                         ScriptedResponse::envelope(QJsonObject{{u"items"_s, QJsonArray{historyItem(u"m2"_s, 2)}},
                                                                {u"older_cursor"_s, u"older-1"_s}}));
    f.backend.scriptOnce("GET", u"/api/v1/conversations/c/messages"_s,
                         ScriptedResponse::envelope(QJsonObject{{u"items"_s, QJsonArray{historyItem(u"m1"_s, 1)}}}));
    LiveChatRepository& store = f.bootstrap();
    runTask(store.openConversation(u"c"_s));

    const ChatHistoryLoadResult loaded = runTask(store.loadHistoryMessages(u" c "_s));

    const QList<RecordedRequest> requests = f.backend.requestsTo(u"/api/v1/conversations/c/messages"_s);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.last().query.queryItemValue(u"cursor"_s), u"older-1"_s);
    // The second page came without a cursor, which marks the end of the history.
    QVERIFY(!loaded.state.olderCursor);
    QCOMPARE(f.current().messagesByConversation().value(u"c"_s).size(), 2);
    // Read without a flush, so the merged history must already be saved when the load completes.
    QCOMPARE(f.localStore->stored->messagesByConversation().value(u"c"_s).size(), 2);
  }
};

// Runs the tests with a core application and no GUI. The moc output is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLiveChatRepositorySummaries)
#include "tst_live_chat_repository_summaries.moc"
