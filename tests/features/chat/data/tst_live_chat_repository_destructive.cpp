/*
 * Checks deleting messages, clearing a conversation and deleting a conversation, from the call on
 * the repository to the request, the journal and the local state. A test seeds the same
 * conversation locally and on the fake server, runs bootstrap and then starts an operation.
 * Depending on the server's answer, the change is applied, left pending or raised as an exception,
 * and local messages go away only once it is applied. A pending operation stays in the journal,
 * from which a later bootstrap resumes it.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "chat_store_fixture.h"
#include "core/network/api_exception.h"
#include "core/network/operations/account_operation_contract_exception.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "fake_chat_account_server.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

DmMessage stored(const QString& id, qint64 seq) {
  return chatMessage({.conversationId = u"c1"_s, .messageId = id, .clientMessageId = id, .conversationSeq = seq});
}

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

QStringList messageIds(const FriendDmSnapshot& snapshot) {
  QStringList ids;
  // A conversation that is not in the snapshot gives an empty list, and a message without a server
  // id shows as "-", so it still counts in comparisons.
  for (const DmMessage& message : snapshot.messagesByConversation().value(u"c1"_s)) {
    ids.append(message.messageId().value_or(u"-"_s));
  }
  return ids;
}

QList<PendingAccountOperation> journalOf(ChatStoreFixture& f) {
  // Reads through a journal object of its own over the fixture's preferences, so it sees what was
  // written there and not what the repository holds in memory.
  PreferencesAccountOperationStore journal(f.preferences.get());
  return runTask(journal.readAll(ChatStoreFixture::kUserId));
}

// A store over c1 holding a, b and c.
void seedConversation(ChatStoreFixture& f) {
  // Call this before bootstrap, which restores the snapshot. The conversation is set on the server
  // too, because the loaded list replaces the stored one and c1 would otherwise disappear.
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

    // The ids are trimmed, blanks and duplicates dropped and the rest sorted: " b ", "a", "b", ""
    // becomes "a", "b" in the request, and " c1 " becomes c1 in its path.
    const ChatDestructiveActionResult result =
        runTask(f.repository().deleteConversationMessagesOperation(u" c1 "_s, {u" b "_s, u"a"_s, u"b"_s, u""_s}));

    QCOMPARE(result, ChatDestructiveActionResult::applied());
    QCOMPARE(account.mutations().size(), 1);
    const RecordedRequest request = account.mutations().first();
    QCOMPARE(request.path, u"/api/v1/conversations/c1/messages/delete"_s);
    QCOMPARE(request.json().toObject().value(u"message_ids"_s).toArray(), (QJsonArray{u"a"_s, u"b"_s}));
    QVERIFY(!request.header("idempotency-key").isEmpty());
    QCOMPARE(messageIds(f.current()), QStringList{u"c"_s});
    // The removal has to reach the persisted snapshot as well, or the deleted messages would
    // return at the next start.
    QCOMPARE(messageIds(*f.localStore->stored), QStringList{u"c"_s});
    QVERIFY(journalOf(f).isEmpty());
  }

  void nothingToDeleteSendsNothing() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    seedConversation(f);
    f.bootstrap();
    // The only id is blank after trimming, so there is nothing to ask the server for. The call
    // still reports applied, as does the conversation id made of spaces below.
    QCOMPARE(runTask(f.repository().deleteConversationMessagesOperation(u"c1"_s, {u" "_s})),
             ChatDestructiveActionResult::applied());
    QCOMPARE(runTask(f.repository().deleteConversationOperation(u"  "_s)), ChatDestructiveActionResult::applied());
    QVERIFY(account.mutations().isEmpty());
  }

  // The server confirms fewer ids than asked: nothing changes and the operation stays journaled.
  void resultThatDoesNotMatchTheIntentChangesNothing() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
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
    // Even "a", which the server did confirm, stays: a result is applied as a whole or not at all.
    QCOMPARE(messageIds(f.current()), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    QCOMPARE(journalOf(f).size(), 1);
  }

  void failedOperationRaisesTheServerError() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    account.setMutationStatus(u"failed"_s);
    seedConversation(f);
    f.bootstrap();
    // A failure the server reports is thrown, unlike a missing answer, which returns pending. The
    // error code arrives as text.
    try {
      runTask(f.repository().clearConversationMessagesOperation(u"c1"_s));
      QFAIL("the failed operation was not raised");
    } catch (const ApiException& error) {
      QCOMPARE(error.message(), u"请求失败，请稍后重试。"_s);
      QCOMPARE(error.code(), std::optional<QString>(u"4103"_s));
    }
    QCOMPARE(messageIds(f.current()), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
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
    // value(0) gives an empty string when no request was recorded, so the next check also proves
    // that one was sent.
    const QString key = account.idempotencyKeys().value(0);
    QVERIFY(!key.isEmpty());
    // The journal uses the idempotency key as operation id, which is how a restarted store can ask
    // about the same operation.
    QCOMPARE(journalOf(f).first().operationId, key);

    // Simulates a restart: the repository is disposed of before its store is destroyed, then the
    // new store is seeded with what the old one had persisted.
    runTask(f.repository().dispose());
    f.store.reset();
    f.seedStoredSnapshot(*f.localStore->stored);
    // Must be set before bootstrap, since that is where the pending operation is resumed.
    account.setMutationStatus(u"succeeded"_s);
    f.bootstrap();

    // The operation is looked up once under its key. With the result now succeeded, "a" and "b" go
    // and the journal entry is removed.
    QCOMPARE(f.backend.requestsTo(u"/api/v1/operations/"_s + key).size(), 1);
    QCOMPARE(messageIds(f.current()), QStringList{u"c"_s});
    QVERIFY(journalOf(f).isEmpty());
  }

  void deletedConversationLeavesTheListAndItsDraft() {
    ChatStoreFixture f;
    FakeChatAccountServer account(&f.backend);
    seedConversation(f);
    f.bootstrap();
    // Emptied after bootstrap, which still needs c1, and before the deletion, so that a list
    // loaded afterwards agrees that the conversation is gone.
    f.conversations.setConversations({});

    QCOMPARE(runTask(f.repository().deleteConversationOperation(u"c1"_s)), ChatDestructiveActionResult::applied());

    QVERIFY(f.current().conversations().isEmpty());
    QVERIFY(!f.current().messagesByConversation().contains(u"c1"_s));
    QCOMPARE(f.drafts->clearedConversations, QStringList{u"c1"_s});
  }
};

QTEST_GUILESS_MAIN(TestLiveChatRepositoryDestructive)
#include "tst_live_chat_repository_destructive.moc"
