/*
 * Checks how the live chat repository brings its conversation view in line with realtime events
 * from the account's other devices and the server. Each test seeds the fake server, the stored
 * snapshot and the operation journal, then runs bootstrap, waits for the realtime connection and
 * pushes events. Seeding has to come before bootstrap, which loads that state. The outcome is read
 * from the current snapshot, the saved snapshot, the journal and the fakes' request counts, mostly
 * by waiting, since events are handled asynchronously.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "chat_store_fixture.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "fake_chat_account_server.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Starts from the fake's standard conversation and sets just the two counts, so the other fields
// keep the fake's values.
QJsonObject listItem(const QString& id, qint64 unread, qint64 mentions = 0) {
  QJsonObject item = FakeChatConversations::conversation(id);
  item.insert(u"unread_count"_s, unread);
  item.insert(u"unread_mention_count"_s, mentions);
  return item;
}

void pushEvent(ChatStoreFixture& f, const QString& type, const QJsonObject& data) {
  // Static, so ids go on counting through the whole run and no two pushed events share one, even
  // when their type and data are the same.
  static int next = 0;
  f.realtime.push(JsonObject{{u"event_id"_s, QString(u"e"_s + QString::number(++next))},
                             {u"event_type"_s, type},
                             {u"occurred_at"_s, u"2026-01-01T00:00:00Z"_s},
                             {u"data"_s, JsonValue::fromQJsonValue(data)}});
}

// Has no mention count or state version, unlike the mark-read event; the sync version is what
// decides whether it is applied.
QJsonObject unreadEvent(const QString& conversationId, qint64 unread, qint64 syncVersion) {
  return QJsonObject{{u"conversation_id"_s, conversationId},
                     {u"user_id"_s, ChatStoreFixture::kUserId},
                     {u"unread_count"_s, unread},
                     {u"reason"_s, u"message_created"_s},
                     {u"sync_version"_s, syncVersion}};
}

// The null first unread id and the zero counts describe a conversation read to its end. The sync
// version and the state version are separate numbers, so the test can give them different values.
QJsonObject markReadEvent(const QString& conversationId, qint64 syncVersion, qint64 stateVersion) {
  return QJsonObject{{u"conversation_id"_s, conversationId},
                     {u"user_id"_s, ChatStoreFixture::kUserId},
                     {u"unread_count"_s, 0},
                     {u"reason"_s, u"mark_read"_s},
                     {u"sync_version"_s, syncVersion},
                     {u"read_through_message_id"_s, u"m9"_s},
                     {u"first_unread_message_id"_s, QJsonValue()},
                     {u"unread_mention_count"_s, 0},
                     {u"state_version"_s, stateVersion}};
}

// One version serves as both view and sync version. A clear passes null ids and a sequence to
// clear through; a selected deletion passes the ids and 0.
QJsonObject historyEvent(const QString& operation, const QJsonValue& messageIds, qint64 clearThrough,
                         qint64 syncVersion) {
  return QJsonObject{{u"user_id"_s, ChatStoreFixture::kUserId},
                     {u"conversation_id"_s, u"c1"_s},
                     {u"operation"_s, operation},
                     {u"view_version"_s, syncVersion},
                     {u"visibility_generation"_s, 1},
                     {u"clear_through_seq"_s, clearThrough},
                     {u"message_ids"_s, messageIds},
                     {u"sync_version"_s, syncVersion}};
}

QJsonObject viewEvent(const QString& operation, const QJsonValue& hidden, qint64 syncVersion) {
  QJsonObject event{
      {u"user_id"_s, ChatStoreFixture::kUserId}, {u"conversation_id"_s, u"c1"_s}, {u"operation"_s, operation},
      {u"view_version"_s, syncVersion},          {u"visibility_generation"_s, 1}, {u"sync_version"_s, syncVersion}};
  // An undefined value means that the key is left out, which is not the same as sending null or
  // false.
  if (!hidden.isUndefined()) event.insert(u"hidden"_s, hidden);
  if (operation == u"entry_recreated") event.insert(u"recreation_source"_s, u"message_created"_s);
  return event;
}

std::optional<DmConversationSummary> summaryOf(const FriendDmSnapshot& snapshot, const QString& id) {
  for (const DmConversationSummary& summary : snapshot.conversations()) {
    if (summary.conversationId() == id) return summary;
  }
  return std::nullopt;
}

// Returns -1 for a missing conversation, so waiting for a count of 0 can't succeed just because
// the entry has gone.
qint64 unreadOf(ChatStoreFixture& f, const QString& id) {
  const auto summary = summaryOf(f.current(), id);
  return summary ? summary->unreadCount() : -1;
}

// Uses one id as both server and client id, so the tests can name a message by a single string.
// Empty metadata leaves the message without any.
DmMessage stored(const QString& id, qint64 seq, const QString& status = u"sent"_s, QByteArrayView metadata = {}) {
  return chatMessage({.conversationId = u"c1"_s,
                      .messageId = id,
                      .clientMessageId = id,
                      .conversationSeq = seq,
                      .status = status,
                      .metadata = jsonObjectOrNone(metadata)});
}

// The messages go under c1 and c1 is also listed, so a test can check the list entry and its
// messages separately.
FriendDmSnapshot snapshotWith(QList<DmMessage> messages) {
  FriendDmSnapshot::Fields fields;
  DmConversationSummary::Fields summary;
  summary.conversationId = u"c1"_s;
  summary.title = u"c1"_s;
  summary.updatedAt = atSecond(0);
  fields.conversations = {DmConversationSummary(summary)};
  fields.messagesByConversation.insert(u"c1"_s, messages);
  fields.updatedAt = atSecond(0);
  return FriendDmSnapshot(fields);
}

// The operation id doubles as the intent key, so operations with different ids also differ in
// intent and stay separate journal entries.
PendingAccountOperation pendingOperation(const QString& id, AccountOperationType type, const JsonObject& payload) {
  return {.operationId = id, .type = type, .intentKey = id, .payload = payload, .createdAt = atSecond(0)};
}

}  // namespace

class TestLiveChatRepositoryAccountView : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The second unread event of c1 is applied, ignored or turns into a sync recovery by its sync version; a later
  // event of c2 shows that the second one was decided.
  void unreadEventsFollowTheSyncVersion_data() {
    QTest::addColumn<qint64>("second");
    QTest::addColumn<qint64>("unreadAfter");
    QTest::addColumn<int>("syncStateReads");
    // After version 10, a second 10 is a repeat and is ignored, leaving 3. Version 11 is the next
    // one and is applied, giving 5. Version 12 means that 11 was missed, so the state is loaded
    // again and the event's 5 is not used.
    QTest::newRow("repeat 10 then 10") << 10LL << 3LL << 0;
    QTest::newRow("next 10 then 11") << 11LL << 5LL << 0;
    QTest::newRow("skipped 10 then 12") << 12LL << 3LL << 2;
  }
  void unreadEventsFollowTheSyncVersion() {
    QFETCH(qint64, second);
    QFETCH(qint64, unreadAfter);
    QFETCH(int, syncStateReads);
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    f.conversations.setConversations({listItem(u"c1"_s, 0), listItem(u"c2"_s, 0)});
    f.bootstrap();
    QVERIFY(waitUntil([&] { return f.realtime.connectionCount() == 1; }));

    pushEvent(f, u"conversation.unread_updated"_s, unreadEvent(u"c1"_s, 3, 10));
    QVERIFY(waitUntil([&] { return unreadOf(f, u"c1"_s) == 3; }));
    // What a recovery would load.
    f.conversations.setConversations({listItem(u"c1"_s, 3), listItem(u"c2"_s, 1)});
    pushEvent(f, u"conversation.unread_updated"_s, unreadEvent(u"c1"_s, 5, second));
    // Takes the version right after the second event: 11 after 10, 12 after 11 and 13 after 12. A
    // repeat doesn't move the version, so 11 is still the next one there.
    pushEvent(f, u"conversation.unread_updated"_s, unreadEvent(u"c2"_s, 1, qMax<qint64>(second, 10) + 1));
    QVERIFY(waitUntil([&] { return unreadOf(f, u"c2"_s) == 1; }));
    // Two reads in the skipped row fit one recovery that reads the sync state before and after its
    // loads; the other rows must cause none.
    QVERIFY(waitUntil([&] { return account.syncStateReads() == syncStateReads; }));

    QCOMPARE(unreadOf(f, u"c1"_s), unreadAfter);
  }

  void markReadEventClearsCountAndMentionAndSaves() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    // Four unread with one mention, so the event has two things to clear.
    f.conversations.setConversations({listItem(u"c1"_s, 4, 1)});
    f.bootstrap();
    QVERIFY(summaryOf(f.current(), u"c1"_s)->isMentionedMe());
    QVERIFY(waitUntil([&] { return f.realtime.connectionCount() == 1; }));

    pushEvent(f, u"conversation.unread_updated"_s, markReadEvent(u"c1"_s, 3, 8));
    QVERIFY(waitUntil([&] { return unreadOf(f, u"c1"_s) == 0; }));
    // The saved copy is waited for separately, because it may be written after the current
    // snapshot has changed.
    QVERIFY(waitUntil([&] { return summaryOf(*f.localStore->stored, u"c1"_s)->unreadCount() == 0; }));

    QVERIFY(!summaryOf(f.current(), u"c1"_s)->isMentionedMe());
    const auto saved = summaryOf(*f.localStore->stored, u"c1"_s);
    QCOMPARE(saved->unreadCount(), 0);
    QVERIFY(!saved->isMentionedMe());
  }

  // A conversation on screen that the server counts unread is read again, one request at a time.
  void unreadConversationOnScreenIsMarkedReadOnce() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    // Keeps the first read request open for 300 ms, long enough for the second unread event to
    // arrive while it is running.
    account.setReadReceiptDelayMs(300);
    f.conversations.setConversations({listItem(u"c1"_s, 0)});
    f.bootstrap();
    QVERIFY(waitUntil([&] { return f.realtime.connectionCount() == 1; }));
    f.repository().setForegroundConversation(u"c1"_s);

    pushEvent(f, u"conversation.unread_updated"_s, unreadEvent(u"c1"_s, 2, 1));
    pushEvent(f, u"conversation.unread_updated"_s, unreadEvent(u"c1"_s, 3, 2));
    QVERIFY(waitUntil([&] { return account.readRequests(u"c1"_s) == 1; }));
    // Waits longer than the 300 ms delay, so a second request sent after the first one's answer
    // would be counted too.
    QTest::qWait(500);

    QCOMPARE(account.readRequests(u"c1"_s), 1);
    // The later event said 3 unread, yet the count ends at 0 because the conversation is on screen
    // and was read.
    QCOMPARE(unreadOf(f, u"c1"_s), 0);
  }

  // A view event that hides c1 removes it here and acknowledges this device's pending delete of it; every other
  // view change reloads page one; a view event without "hidden" cannot be trusted and starts a sync recovery.
  void viewEventsRemoveTheEntryOrReloadTheList_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QJsonValue>("hidden");
    QTest::addColumn<QString>("outcome");  // "removed", "reloaded" or "recovered"
    QTest::newRow("entry removed and hidden") << u"entry_removed"_s << QJsonValue(true) << u"removed"_s;
    // Removal needs both the operation and hidden = true; this row and the next each lack one of
    // the two and only reload the list.
    QTest::newRow("entry removed but shown") << u"entry_removed"_s << QJsonValue(false) << u"reloaded"_s;
    QTest::newRow("pin changed") << u"pin_changed"_s << QJsonValue(true) << u"reloaded"_s;
    // A recreated entry is accepted without "hidden", as it carries a recreation source in its
    // place; a pin change without it is not.
    QTest::newRow("entry recreated") << u"entry_recreated"_s << QJsonValue(QJsonValue::Undefined) << u"reloaded"_s;
    QTest::newRow("hidden missing") << u"pin_changed"_s << QJsonValue(QJsonValue::Undefined) << u"recovered"_s;
  }
  void viewEventsRemoveTheEntryOrReloadTheList() {
    QFETCH(QString, operation);
    QFETCH(QJsonValue, hidden);
    QFETCH(QString, outcome);
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    f.seedStoredSnapshot(snapshotWith({stored(u"a"_s, 1)}));
    f.conversations.setConversations({listItem(u"c1"_s, 0), listItem(u"c2"_s, 0)});
    // Works on the fixture's own preferences, so the repository finds these operations when it
    // starts, and its acknowledgements show up here.
    PreferencesAccountOperationStore journal(f.preferences.get());
    // Two deletes are pending, one for each conversation, to show that an event for c1 settles the
    // one for c1 and leaves the other.
    for (const QString& conversation : {u"c1"_s, u"c2"_s}) {
      runTask(journal.upsert(ChatStoreFixture::kUserId,
                             pendingOperation(u"op-"_s + conversation, AccountOperationType::ConversationDelete,
                                              JsonObject{{u"conversation_id"_s, conversation}})));
    }
    account.setStatusReads({u"5000"_s});  // resumed at start, still pending
    f.bootstrap();
    QVERIFY(waitUntil([&] { return f.realtime.connectionCount() == 1; }));
    // Taken after bootstrap, so the later comparisons count only list requests caused by the
    // event.
    const int listReads = f.conversations.listRequestCount();

    pushEvent(f, u"conversation.view_updated"_s, viewEvent(operation, hidden, 1));

    if (outcome == u"removed") {
      // The journal entry is waited for first, and the checks on the snapshot, the saved copy and
      // the drafts follow once it has gone.
      QVERIFY(waitUntil([&] { return runTask(journal.readAll(ChatStoreFixture::kUserId)).size() == 1; }));
      QCOMPARE(runTask(journal.readAll(ChatStoreFixture::kUserId)).first().operationId, u"op-c2"_s);
      QVERIFY(!summaryOf(f.current(), u"c1"_s));
      QVERIFY(!f.current().messagesByConversation().contains(u"c1"_s));
      QVERIFY(!summaryOf(*f.localStore->stored, u"c1"_s));
      // The draft goes with the conversation; otherwise text typed for a removed entry would stay
      // behind.
      QCOMPARE(f.drafts->clearedConversations, QStringList{u"c1"_s});
      // A removal is applied from the event alone, without asking the server for the list.
      QCOMPARE(f.conversations.listRequestCount(), listReads);
    } else {
      QVERIFY(waitUntil([&] { return f.conversations.listRequestCount() == listReads + 1; }));
      // A recovery reads the sync state before it reloads the list.
      QCOMPARE(account.syncStateReads() > 0, outcome == u"recovered");
      QVERIFY(summaryOf(f.current(), u"c1"_s));
      // A reload settles nothing: both pending deletes stay in the journal.
      QCOMPARE(runTask(journal.readAll(ChatStoreFixture::kUserId)).size(), 2);
    }
  }

  // A cleared history keeps the messages still sending, the agent process events and everything above the
  // clear-through sequence, and acknowledges this device's pending clear of the conversation.
  void clearedHistoryRemovesSentMessagesThroughTheSequence() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    // The event clears through sequence 4. m1 (1, sent) goes; m2 (2) stays because it is still
    // sending, m3 (3) because its metadata holds an agent event, and m4 because 5 is above 4.
    f.seedStoredSnapshot(snapshotWith({stored(u"m1"_s, 1), stored(u"m2"_s, 2, u"sending"_s),
                                       stored(u"m3"_s, 3, u"sent"_s, R"({"agent_event":{"kind":"tool_approval"}})"),
                                       stored(u"m4"_s, 5)}));
    f.conversations.setConversations({listItem(u"c1"_s, 0)});
    PreferencesAccountOperationStore journal(f.preferences.get());
    const JsonObject payload{{u"conversation_id"_s, u"c1"_s}};
    runTask(journal.upsert(ChatStoreFixture::kUserId,
                           pendingOperation(u"op-clear"_s, AccountOperationType::ConversationHistoryClear, payload)));
    // A delete of the same conversation is also pending, to show that a clear acknowledges an
    // operation of its own type only.
    runTask(journal.upsert(ChatStoreFixture::kUserId,
                           pendingOperation(u"op-delete"_s, AccountOperationType::ConversationDelete, payload)));
    account.setStatusReads({u"5000"_s});
    f.bootstrap();
    QVERIFY(waitUntil([&] { return f.realtime.connectionCount() == 1; }));
    // Marks where the saves made after the event begin, so the search below skips earlier ones.
    const qsizetype saves = f.localStore->saves.size();

    pushEvent(f, u"conversation.history_updated"_s, historyEvent(u"cleared"_s, QJsonValue(), 4, 1));
    // Bootstrap may still save on its own; wait for the save that holds the cleared list.
    const QStringList expected{u"m2"_s, u"m3"_s, u"m4"_s};
    QVERIFY(waitUntil([&] {
      // Looks through each new save, since the one with the cleared list needn't be the first.
      for (qsizetype i = saves; i < f.localStore->saves.size(); ++i) {
        if (serverMessageIds(f.localStore->saves.at(i)) == expected) return true;
      }
      return false;
    }));
    // The last save must match too, so no later save brought the cleared message back.
    QCOMPARE(serverMessageIds(f.localStore->saves.last()), expected);
    QVERIFY(waitUntil([&] { return runTask(journal.readAll(ChatStoreFixture::kUserId)).size() == 1; }));
    QCOMPARE(runTask(journal.readAll(ChatStoreFixture::kUserId)).first().operationId, u"op-delete"_s);
  }

  // Another device deleted a and b: both go, and only the pending delete of exactly {a, b} is acknowledged.
  void selectedDeletionAcknowledgesTheMatchingOperation() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    f.seedStoredSnapshot(snapshotWith({stored(u"a"_s, 1), stored(u"b"_s, 2), stored(u"c"_s, 3)}));
    f.conversations.setConversations({listItem(u"c1"_s, 0)});
    PreferencesAccountOperationStore journal(f.preferences.get());
    // Keeps the ids in the order given, which lets the test journal them in another order than the
    // event uses.
    const auto selected = [](QStringList ids) {
      JsonArray array;
      for (const QString& id : ids) array.append(id);
      return JsonObject{{u"conversation_id"_s, u"c1"_s}, {u"message_ids"_s, array}};
    };
    runTask(journal.upsert(
        ChatStoreFixture::kUserId,
        pendingOperation(u"op-ab"_s, AccountOperationType::SelectedMessagesDelete, selected({u"b"_s, u"a"_s}))));
    runTask(
        journal.upsert(ChatStoreFixture::kUserId,
                       pendingOperation(u"op-a"_s, AccountOperationType::SelectedMessagesDelete, selected({u"a"_s}))));
    account.setStatusReads({u"5000"_s});
    f.bootstrap();
    QVERIFY(waitUntil([&] { return f.realtime.connectionCount() == 1; }));

    pushEvent(f, u"conversation.history_updated"_s,
              historyEvent(u"selected_deleted"_s, QJsonArray{u"a"_s, u"b"_s}, 0, 1));
    // c wasn't named in the event and is the one message left.
    QVERIFY(waitUntil([&] { return serverMessageIds(f.current()) == QStringList{u"c"_s}; }));
    QVERIFY(waitUntil([&] { return runTask(journal.readAll(ChatStoreFixture::kUserId)).size() == 1; }));
    // With one entry left, its id shows that the operation for both messages was settled and not
    // the smaller one.
    QCOMPARE(runTask(journal.readAll(ChatStoreFixture::kUserId)).first().operationId, u"op-a"_s);
  }
};

// The guiless main still provides the event loop that the realtime events, the delayed answers and
// the waits depend on.
QTEST_GUILESS_MAIN(TestLiveChatRepositoryAccountView)
#include "tst_live_chat_repository_account_view.moc"
