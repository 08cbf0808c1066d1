/*
 * Runs the chat store's delete and clear operations against a fake account server and checks what
 * they leave in the returned result, the current snapshot, the local store and the journal of
 * pending operations. The tests share one order: build the fixture, attach the fake server to its
 * backend, seed conversation c1, then bootstrap, so that the store starts from the seeded data.
 * The mutation status set on the fake server picks the branch: a success is applied, a failure
 * raises, a broken answer leaves the operation pending, and an unknown outcome makes the store
 * look at the current server state.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "chat_store_fixture.h"
#include "core/network/api_exception.h"
#include "core/network/operations/account_operation_contract_exception.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "fake_chat_account_server.h"
#include "scripted_history_chat_api.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The id doubles as the client message id, so a message has one name in the assertions. The
// sequence numbers must stay consecutive per conversation, because a gap would start a sync
// recovery.
DmMessage stored(const QString& id, qint64 seq) {
  return chatMessage({.conversationId = u"c1"_s, .messageId = id, .clientMessageId = id, .conversationSeq = seq});
}

// The messages are filed under the same id as the single summary, so list and messages agree. Both
// timestamps are fixed, which keeps the snapshot independent of the clock.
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

// Reads through a new journal object over the fixture's preferences, so it sees what was persisted
// rather than anything the repository holds in memory.
QList<PendingAccountOperation> journalOf(ChatStoreFixture& f) {
  PreferencesAccountOperationStore journal(f.preferences.get());
  return runTask(journal.readAll(ChatStoreFixture::kUserId));
}

// A store over c1 holding a, b and c.
void seedConversation(ChatStoreFixture& f) {
  // Both sides have to know c1: the messages come from the stored snapshot, the conversation list
  // from the fake server.
  f.seedStoredSnapshot(snapshotWith({stored(u"a"_s, 1), stored(u"b"_s, 2), stored(u"c"_s, 3)}));
  f.conversations.setConversations({FakeChatConversations::conversation(u"c1"_s)});
}

}  // namespace

class TestLiveChatRepositoryDestructive : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void deletingSelectedMessagesSendsTheKeyAndRemovesThemOnSuccess() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    seedConversation(f);
    f.bootstrap();

    // The ids are normalised before sending: " b ", "a", "b" and "" are trimmed, the blank and the
    // repeated b are dropped, and the rest goes out as a, b although b came first. The
    // conversation id is trimmed as well, or the path below would not match.
    const ChatDestructiveActionResult result =
        runTask(f.repository().deleteConversationMessagesOperation(u" c1 "_s, {u" b "_s, u"a"_s, u"b"_s, u""_s}));

    QCOMPARE(result, ChatDestructiveActionResult::applied());
    QCOMPARE(account.mutations().size(), 1);
    const RecordedRequest request = account.mutations().first();
    QCOMPARE(request.path, u"/api/v1/conversations/c1/messages/delete"_s);
    QCOMPARE(request.json().toObject().value(u"message_ids"_s).toArray(), (QJsonArray{u"a"_s, u"b"_s}));
    QVERIFY(!request.header("idempotency-key").isEmpty());
    QCOMPARE(serverMessageIds(f.current()), QStringList{u"c"_s});
    // The deletion must reach the saved snapshot too, otherwise the next start would bring a and b
    // back.
    QCOMPARE(serverMessageIds(*f.localStore->stored), QStringList{u"c"_s});
    // A finished operation has to leave the journal, since a later store resumes whatever it finds
    // there.
    QVERIFY(journalOf(f).isEmpty());
  }

  void nothingToDeleteSendsNothing() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    seedConversation(f);
    f.bootstrap();
    // Trimming leaves no id at all, which counts as already applied rather than as an error. A
    // blank conversation id is treated the same way below.
    QCOMPARE(runTask(f.repository().deleteConversationMessagesOperation(u"c1"_s, {u" "_s})),
             ChatDestructiveActionResult::applied());
    QCOMPARE(runTask(f.repository().deleteConversationOperation(u"  "_s)), ChatDestructiveActionResult::applied());
    QVERIFY(account.mutations().isEmpty());
  }

  // The server confirms fewer ids than asked: nothing changes and the operation stays journaled.
  void resultThatDoesNotMatchTheIntentChangesNothing() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    // The answer is consistent in itself, one id and a count of 1, so it can only be refused by
    // comparing it with the two ids that were asked for.
    account.setResultOverride(QJsonObject{
        {u"conversation_id"_s, u"c1"_s}, {u"deleted_message_ids"_s, QJsonArray{u"a"_s}}, {u"deleted_count"_s, 1}});
    seedConversation(f);
    f.bootstrap();

    try {
      runTask(f.repository().deleteConversationMessagesOperation(u"c1"_s, {u"a"_s, u"b"_s}));
      QFAIL("the mismatching result was accepted");
    } catch (const AccountOperationContractException& error) {
      QCOMPARE(error.message(), u"Deleted message result does not match the pending intent"_s);
    }
    // Even a, which the server did confirm, stays: a mismatching result is not applied in part.
    QCOMPARE(serverMessageIds(f.current()), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    QCOMPARE(journalOf(f).size(), 1);
  }

  void failedOperationRaisesTheServerError() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    account.setMutationStatus(u"failed"_s);
    seedConversation(f);
    f.bootstrap();
    try {
      // A definite failure surfaces as an exception carrying the server's code, unlike the broken
      // and unknown outcomes, which return pending.
      runTask(f.repository().clearConversationMessagesOperation(u"c1"_s));
      QFAIL("the failed operation was not raised");
    } catch (const ApiException& error) {
      QCOMPARE(error.message(), u"请求失败，请稍后重试。"_s);
      QCOMPARE(error.code(), std::optional<QString>(u"4103"_s));
    }
    QCOMPARE(serverMessageIds(f.current()), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
  }

  // The request never got an answer: the operation is pending, and the next store resumes it with the same key.
  void restartResumesThePendingOperationWithItsKey() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    account.setMutationStatus(u"broken"_s);
    seedConversation(f);
    f.bootstrap();
    QCOMPARE(runTask(f.repository().deleteConversationMessagesOperation(u"c1"_s, {u"a"_s, u"b"_s})),
             ChatDestructiveActionResult::pending());
    // value(0) yields an empty string when no key was recorded, so the next check fails cleanly
    // instead of reading past the end.
    const QString key = account.idempotencyKeys().value(0);
    QVERIFY(!key.isEmpty());
    // The journal entry is identified by the key that was sent, which is what lets a later store
    // ask about this very request.
    QCOMPARE(journalOf(f).first().operationId, key);

    // The restart depends on this order: dispose and drop the old store, seed the new one from
    // what the old one saved, and make the server answer again before bootstrap, because the
    // resume happens during it.
    runTask(f.repository().dispose());
    f.store.reset();
    f.seedStoredSnapshot(*f.localStore->stored);
    account.setMutationStatus(u"succeeded"_s);
    f.bootstrap();

    // The resume looks the operation up by its key, exactly once.
    QCOMPARE(f.backend.requestsTo(u"/api/v1/operations/"_s + key).size(), 1);
    QCOMPARE(serverMessageIds(f.current()), QStringList{u"c"_s});
    QVERIFY(journalOf(f).isEmpty());
  }

  // The server cannot tell the outcome ("unknown"): each operation asks for the current state instead. A
  // selected delete is applied once every anchor is gone; a history clear reloads the latest page and stays
  // pending; a conversation delete is applied once the reloaded list no longer holds the conversation.
  void unknownOutcomeIsCheckedAgainstTheCurrentState_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("goneAnchors");
    QTest::addColumn<QString>("list");  // what the list reload answers: "listed", "gone" or "broken"
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QStringList>("messagesAfter");
    QTest::addColumn<bool>("listedAfter");
    QTest::addColumn<int>("latestPageReads");
    const QStringList all{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("selected: every anchor gone")
        << u"selected"_s << QStringList{u"a"_s, u"b"_s} << u"listed"_s << true << QStringList{u"c"_s} << true << 0;
    // Anchors are judged one by one: a is gone and is removed locally, b still exists, so the
    // operation as a whole stays pending with b and c left.
    QTest::newRow("selected: b still there")
        << u"selected"_s << QStringList{u"a"_s} << u"listed"_s << false << QStringList{u"b"_s, u"c"_s} << true << 0;
    // The page brings d, which joins a, b and c. Reloading the latest page does not prove that the
    // history was cleared, hence pending.
    QTest::newRow("clear: latest page reloaded") << u"clear"_s << QStringList{} << u"listed"_s << false
                                                 << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s} << true << 1;
    QTest::newRow("conversation: gone from the list")
        << u"conversation"_s << QStringList{} << u"gone"_s << true << QStringList{} << false << 0;
    QTest::newRow("conversation: still listed")
        << u"conversation"_s << QStringList{} << u"listed"_s << false << all << true << 0;
    // A failed reload proves nothing about the conversation, so the result is the same as when it
    // is still listed.
    QTest::newRow("conversation: list reload fails")
        << u"conversation"_s << QStringList{} << u"broken"_s << false << all << true << 0;
  }
  void unknownOutcomeIsCheckedAgainstTheCurrentState() {
    QFETCH(QString, operation);
    QFETCH(QStringList, goneAnchors);
    QFETCH(QString, list);
    QFETCH(bool, applied);
    QFETCH(QStringList, messagesAfter);
    QFETCH(bool, listedAfter);
    QFETCH(int, latestPageReads);
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    account.setMutationStatus(u"unknown"_s);
    seedConversation(f);
    f.bootstrap();
    int latestReads = 0;
    // One path serves two kinds of read: with an anchor id the store asks whether that message
    // still exists, without one it wants the latest page. Only the second kind is counted.
    f.backend.handle("GET", u"/api/v1/conversations/c1/messages"_s, [&](const RecordedRequest& request) {
      const QString anchor = request.query.queryItemValue(u"anchor_message_id"_s);
      if (anchor.isEmpty()) {
        ++latestReads;
        // Follows on from c without a gap (a gap would start a sync recovery).
        const QJsonObject latest = JsonValue(historyItem(u"d"_s, 4).toJson()).toQJsonValue().toObject();
        return ScriptedResponse::envelope(QJsonObject{{u"items"_s, QJsonArray{latest}}});
      }
      if (goneAnchors.contains(anchor)) return ScriptedResponse::envelope(QJsonValue(), 2048, u"消息不存在"_s);
      // An empty page still means that the anchor exists. Only the error answer above marks it as
      // gone.
      return ScriptedResponse::envelope(QJsonObject{{u"items"_s, QJsonArray{}}});
    });
    // The list is changed after bootstrap, so the store starts with c1 and meets the new answer
    // only when it checks the outcome.
    if (list == u"gone") f.conversations.setConversations({});
    if (list == u"broken") f.backend.scriptOnce("GET", u"/api/v1/conversations"_s, ScriptedResponse::broken());

    ChatDestructiveActionResult result = ChatDestructiveActionResult::pending();
    if (operation == u"selected") {
      result = runTask(f.repository().deleteConversationMessagesOperation(u"c1"_s, {u"a"_s, u"b"_s}));
    } else if (operation == u"clear") {
      result = runTask(f.repository().clearConversationMessagesOperation(u"c1"_s));
    } else {
      result = runTask(f.repository().deleteConversationOperation(u"c1"_s));
    }

    QCOMPARE(result, applied ? ChatDestructiveActionResult::applied() : ChatDestructiveActionResult::pending());
    QCOMPARE(journalOf(f).size(), applied ? 0 : 1);
    QCOMPARE(serverMessageIds(f.current()), messagesAfter);
    QCOMPARE(serverMessageIds(*f.localStore->stored), messagesAfter);
    QCOMPARE(conversationIds(f.current()).contains(u"c1"_s), listedAfter);
    // The draft is cleared exactly when the conversation leaves the list, so a pending delete
    // keeps it.
    QCOMPARE(f.drafts->clearedConversations.contains(u"c1"_s), !listedAfter);
    QCOMPARE(latestReads, latestPageReads);
  }

  void deletedConversationLeavesTheListAndItsDraft() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    seedConversation(f);
    f.bootstrap();
    // The server list is emptied after bootstrap, so a reload following the delete cannot bring c1
    // back.
    f.conversations.setConversations({});

    QCOMPARE(runTask(f.repository().deleteConversationOperation(u"c1"_s)), ChatDestructiveActionResult::applied());

    QVERIFY(f.current().conversations().isEmpty());
    QVERIFY(!f.current().messagesByConversation().contains(u"c1"_s));
    // Comparing the whole list also shows that the draft was cleared once and for no other
    // conversation.
    QCOMPARE(f.drafts->clearedConversations, QStringList{u"c1"_s});
  }
};

// Runs the tests on a QCoreApplication, without a GUI. The moc include below is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestLiveChatRepositoryDestructive)
#include "tst_live_chat_repository_destructive.moc"
