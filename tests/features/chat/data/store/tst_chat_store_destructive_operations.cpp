/*
 * Runs the destructive chat operations against a recording store and compares what they did to it
 * after a resolution arrives. The Port callbacks write each effect into one ordered list, so a
 * test checks the sequence as well as the set of effects. One test starts a selected message
 * delete and lets the execute callback answer a prepared resolution; the other hands an operation
 * and its resolution straight to the recovery path. Both take their cases from a table and drive
 * the task to its end with runTask.
 */
#include <QtTest>

#include "core/network/api_exception.h"
#include "core/network/operations/account_operation_contract_exception.h"
#include "features/chat/data/store/chat_store_destructive_operations.h"
#include "features/chat/domain/session/chat_destructive_operation_rules.h"
#include "scripted_history_chat_api.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

using Status = AccountOperationResolutionStatus;

// The store's side: the resolution its journal answers, and what the operations asked of it, in order.
struct OperationsStore {
  // Set before an operation runs; it is returned as it stands, whatever the intent asks for.
  AccountOperationResolution resolution;
  QList<AccountOperationIntent> intents;
  QStringList steps;
  // Answers isListed for every conversation id and stays true throughout, so the expected steps
  // are those for a listed conversation.
  bool listed = true;
};

// Takes the store by pointer and the intent by value because a coroutine keeps its parameters in
// its own frame, not the captures of the lambda that called it.
QCoro::Task<AccountOperationResolution> answerResolution(OperationsStore* store, AccountOperationIntent intent) {
  store->intents.append(std::move(intent));
  co_return store->resolution;
}

// QCoro tasks start at once, so the step is noted when the callback is called, not when its task
// is awaited. The list therefore holds the order of the calls.
QCoro::Task<void> recordStep(OperationsStore* store, QString step) {
  store->steps.append(std::move(step));
  co_return;
}

// The callbacks hold a reference to store, so it must be declared before the operations object and
// outlive it. The execute callback ignores the coordinator's Request: the answer comes from the
// prepared resolution alone.
ChatStoreDestructiveOperations::Port operationsPort(OperationsStore& store) {
  return {
      .execute = [&store](AccountOperationIntent intent,
                          AccountOperationCoordinator::Request) { return answerResolution(&store, std::move(intent)); },
      .acknowledge = [&store](QString operationId) { return recordStep(&store, u"acknowledge "_s + operationId); },
      .persistAndEmit = [&store] { return recordStep(&store, u"save"_s); },
      .applyDeletedMessageIds =
          [&store](const QString& conversationId, const QSet<QString>& deletedIds) {
            // A QSet has no fixed iteration order; sorting makes the recorded step stable, so {b,
            // a} and {a, b} both give "a,b".
            QStringList ids(deletedIds.cbegin(), deletedIds.cend());
            ids.sort();
            store.steps.append(u"delete "_s + conversationId + u' ' + ids.join(u','));
          },
      .clearHistoryLocally =
          [&store](QString conversationId) { return recordStep(&store, u"clear "_s + conversationId); },
      .removeConversationLocally =
          [&store](QString conversationId) { return recordStep(&store, u"remove "_s + conversationId); },
      .refreshConversations = [&store] { return recordStep(&store, u"reload list"_s); },
      .refreshConversationsAfterCommand = [&store] { return recordStep(&store, u"reload list after command"_s); },
      .refreshCurrentMessages =
          [&store](QString conversationId) { return recordStep(&store, u"reload latest "_s + conversationId); },
      .isListed = [&store](const QString&) { return store.listed; }};
}

// The count is taken from the list itself, so the two agree: ids a and b give a deleted_count of
// 2.
JsonObject selectedDeleteResult(const QString& conversationId, const QStringList& ids) {
  JsonArray deleted;
  for (const QString& id : ids) deleted.append(JsonValue(id));
  return JsonObject{{u"conversation_id"_s, JsonValue(conversationId)},
                    {u"deleted_message_ids"_s, JsonValue(deleted)},
                    {u"deleted_count"_s, JsonValue(qint64(ids.size()))}};
}

}  // namespace

class ChatStoreDestructiveOperationsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Null and empty differ in these columns: a null string leaves the field out of the resolution,
  // while a string that is merely blank still sets it.
  void aResolutionDecidesTheEffect_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("resultConversation");  // null: no result
    QTest::addColumn<QString>("errorMessage");        // null: no error
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("raisedMessage");
    QTest::addColumn<QString>("raisedCode");
    // The enum travels through the table as an int and is cast back in the test.
    const int succeeded = int(Status::Succeeded);
    const int failed = int(Status::Failed);
    // The order is what this row pins down: the ids leave the store, the store is saved, and only
    // then is op-1 acknowledged.
    QTest::newRow("succeeded: applied, saved, then acknowledged")
        << succeeded << u"c1"_s << QString() << QStringList{u"delete c1 a,b"_s, u"save"_s, u"acknowledge op-1"_s}
        << true << QString() << QString();
    // Without a result there is nothing that names the deleted ids, so the operation raises and
    // takes no step, not even the acknowledgement.
    QTest::newRow("succeeded without a result") << succeeded << QString() << QString() << QStringList() << false
                                                << u"Succeeded Chat operation is missing result"_s << QString();
    // The request was for c1 and the result speaks of c2, so it must be rejected before any
    // message is removed.
    QTest::newRow("succeeded with another conversation's result")
        << succeeded << u"c2"_s << QString() << QStringList() << false << u"Invalid selected message delete result"_s
        << QString();
    QTest::newRow("failed with the server's message")
        << failed << QString() << u"已删除"_s << QStringList() << false << u"已删除"_s << u"4103"_s;
    // A message of one space counts as no message: the general text replaces it, while the
    // server's code is kept.
    QTest::newRow("failed with a blank message")
        << failed << QString() << u" "_s << QStringList() << false << u"请求失败，请稍后重试。"_s << u"4103"_s;
    // The result for c1 is present here on purpose: a status other than success must leave it
    // unused, and the caller gets pending instead of an exception.
    QTest::newRow("pending") << int(Status::Pending) << u"c1"_s << QString() << QStringList() << false << QString()
                             << QString();
    // Canceled is reported to the caller in the same way as pending.
    QTest::newRow("canceled") << int(Status::Canceled) << u"c1"_s << QString() << QStringList() << false << QString()
                              << QString();
  }

  void aResolutionDecidesTheEffect() {
    QFETCH(int, status);
    QFETCH(QString, resultConversation);
    QFETCH(QString, errorMessage);
    QFETCH(QStringList, steps);
    QFETCH(bool, applied);
    QFETCH(QString, raisedMessage);
    QFETCH(QString, raisedCode);
    OperationsStore store;
    // The operation id set here is the one expected in the "acknowledge op-1" step.
    store.resolution = {.status = Status(status), .operationId = u"op-1"_s};
    if (!resultConversation.isNull()) {
      store.resolution.result = selectedDeleteResult(resultConversation, {u"a"_s, u"b"_s});
    }
    // The numeric code 4103 comes back from the raised ApiException as the string "4103".
    if (!errorMessage.isNull()) store.resolution.error = AccountOperationError{.code = 4103, .message = errorMessage};
    ChatStoreDestructiveOperations operations(std::make_shared<ScriptedHistoryChatApi>(), operationsPort(store));

    std::optional<ChatDestructiveActionResult> result;
    QString message;
    QString code;
    try {
      // The input is untidy on purpose: " c1 " is trimmed to c1, and {b, " a ", a} is trimmed,
      // freed of the duplicate and sorted to a,b. That gives the intent key compared below, so the
      // same selection in another order yields the same key.
      result = runTask(operations.deleteConversationMessagesOperation(u" c1 "_s, {u"b"_s, u" a "_s, u"a"_s}));
    } catch (const ApiException& failure) {
      message = failure.message();
      code = failure.code().value_or(QString());
    } catch (const AccountOperationContractException& failure) {
      // Only the text is read from a contract exception, so code stays empty, as the two rows with
      // an unusable result expect.
      message = failure.message();
    }

    QCOMPARE(store.intents.size(), 1);
    QCOMPARE(store.intents.constFirst().intentKey, u"selected_messages_delete:c1:a,b"_s);
    // Compared after a raised exception too, which shows that a failure leaves no partial effect
    // behind.
    QCOMPARE(store.steps, steps);
    QCOMPARE(message, raisedMessage);
    QCOMPARE(code, raisedCode);
    // When something was raised, result was never assigned, so there is no outcome to compare.
    if (raisedMessage.isEmpty()) {
      QCOMPARE(result, std::optional(applied ? ChatDestructiveActionResult::applied()
                                             : ChatDestructiveActionResult::pending()));
    }
  }

  void aResumedOperationTakesTheEffectOfItsType_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("selected messages") << u"selected"_s
                                       << QStringList{u"delete c1 a,b"_s, u"save"_s, u"acknowledge op-1"_s};
    // No separate save step is expected for a clear, unlike for selected messages.
    QTest::newRow("history clear") << u"clear"_s << QStringList{u"clear c1"_s, u"acknowledge op-1"_s};
    // The list is reloaded after the local removal and before the acknowledgement, through the
    // callback meant for use after a command.
    QTest::newRow("conversation delete") << u"conversation"_s
                                         << QStringList{u"remove c1"_s, u"reload list after command"_s,
                                                        u"acknowledge op-1"_s};
  }

  void aResumedOperationTakesTheEffectOfItsType() {
    QFETCH(QString, kind);
    QFETCH(QStringList, steps);
    OperationsStore store;
    ChatStoreDestructiveOperations operations(std::make_shared<ScriptedHistoryChatApi>(), operationsPort(store));
    // Shared base of the clear and conversation results, which each add one flag to it; the
    // selected case replaces it whole.
    const JsonObject id{{u"conversation_id"_s, JsonValue(u"c1"_s)}};
    AccountOperationIntent intent;
    JsonObject result = id;
    if (kind == u"selected"_s) {
      intent = selectedMessagesDeleteIntent(u"c1"_s, {u"a"_s, u"b"_s});
      result = selectedDeleteResult(u"c1"_s, {u"a"_s, u"b"_s});
    } else if (kind == u"clear"_s) {
      intent = conversationHistoryClearIntent(u"c1"_s);
      result.insert(u"cleared"_s, JsonValue(true));
    } else {
      intent = conversationDeleteIntent(u"c1"_s);
      result.insert(u"deleted"_s, JsonValue(true));
    }
    // Type, key and payload are copied from a freshly built intent, so the operation matches what
    // a normal run would have issued. The effect has to be chosen from these fields, since no
    // delete method is called here.
    const PendingAccountOperation operation{
        .operationId = u"op-1"_s, .type = intent.type, .intentKey = intent.intentKey, .payload = intent.payload};
    const AccountOperationResolution resolution{
        .status = Status::Succeeded, .operationId = u"op-1"_s, .type = intent.type, .result = result};

    QCOMPARE(runTask(operations.resolveRecoveredChatOperation(operation, resolution)),
             ChatDestructiveActionResult::applied());
    QCOMPARE(store.steps, steps);
    QVERIFY(store.intents.isEmpty());  // a resumed operation is not run again
  }
};

// Gives the tests a QCoreApplication, and so an event loop, without any GUI. The moc include below
// is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(ChatStoreDestructiveOperationsTest)
#include "tst_chat_store_destructive_operations.moc"
