/*
 * Checks the rules for destructive chat operations from the request to the answer. Normalised ids
 * go into an intent with a key and a JSON payload, the server's result is compared with what was
 * asked for, and a stored pending operation is turned back into its conversation and message ids.
 * Results and stored entries that break the contract raise an exception, and the tables compare
 * its exact text.
 */
#include <QtTest>

#include "core/json/json_text.h"
#include "core/network/operations/account_operation_contract_exception.h"
#include "features/chat/domain/session/chat_destructive_operation_rules.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

JsonObject object(QByteArrayView text) { return parseJsonText(text).toObject(); }

// The contract error's text, or "" when the call passes.
template <typename Fn>
QString contractError(Fn fn) {
  // Only the contract exception is turned into text. Another type of exception is not caught here
  // and fails the test.
  try {
    fn();
  } catch (const AccountOperationContractException& error) {
    return error.message();
  }
  return QString();
}

// Only the type and the payload vary between rows; the other fields are filled with fixed values.
PendingAccountOperation pending(AccountOperationType type, QByteArrayView payload) {
  return {.operationId = u"op-1"_s, .type = type, .intentKey = u"k"_s, .payload = object(payload), .createdAt = {}};
}

}  // namespace

class ChatDestructiveOperationRulesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void selectedDeleteIntentUsesTheNormalisedIds() {
    // The ids are normalised first, because the intent takes the finished list for both its key
    // and its payload.
    const QStringList ids = normalizeChatOperationMessageIds({u" b "_s, u"a"_s, u"b"_s, u"  "_s});
    QCOMPARE(ids, (QStringList{u"a"_s, u"b"_s}));
    const AccountOperationIntent intent = selectedMessagesDeleteIntent(u"c1"_s, ids);
    QCOMPARE(intent.type, AccountOperationType::SelectedMessagesDelete);
    QCOMPARE(intent.intentKey, u"selected_messages_delete:c1:a,b"_s);
    QCOMPARE(intent.payload, object(R"({"conversation_id":"c1","message_ids":["a","b"]})"));
    QCOMPARE(conversationHistoryClearIntent(u"c1"_s).intentKey, u"conversation_history_clear:c1"_s);
    QCOMPARE(conversationDeleteIntent(u"c1"_s).payload, object(R"({"conversation_id":"c1"})"));
  }

  // The deleted ids must be the requested set {a, b} and the count must agree with it. An empty
  // error column means that the result is accepted.
  void selectedDeleteResult_data() {
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QString>("error");
    const QString mismatch = u"Deleted message result does not match the pending intent"_s;
    // Blanks around the ids and a different order are accepted, since the ids are compared as a
    // trimmed set.
    QTest::newRow("exact") << QByteArray(
                                  R"({"conversation_id":" c1 ","deleted_message_ids":["b"," a"],"deleted_count":2})")
                           << QString();
    // This result is consistent in itself, one id and a count of 1, but b was requested too.
    QTest::newRow("fewer ids") << QByteArray(
                                      R"({"conversation_id":"c1","deleted_message_ids":["a"],"deleted_count":1})")
                               << mismatch;
    // The count equals the length of the array, so only the comparison of distinct ids reveals
    // that b is missing.
    QTest::newRow("duplicate id")
        << QByteArray(R"({"conversation_id":"c1","deleted_message_ids":["a","a"],"deleted_count":2})") << mismatch;
    QTest::newRow("count off") << QByteArray(
                                      R"({"conversation_id":"c1","deleted_message_ids":["a","b"],"deleted_count":3})")
                               << mismatch;
    // A blank id is an error of its own and is not silently dropped, as normalising a request
    // would do.
    QTest::newRow("blank id") << QByteArray(
                                     R"({"conversation_id":"c1","deleted_message_ids":["a"," "],"deleted_count":2})")
                              << u"Invalid deleted message identity"_s;
    QTest::newRow("other conversation")
        << QByteArray(R"({"conversation_id":"c2","deleted_message_ids":["a","b"],"deleted_count":2})")
        << u"Invalid selected message delete result"_s;
    // The count must be an integer in the JSON; 2.0 is refused although its value is right.
    QTest::newRow("real count")
        << QByteArray(R"({"conversation_id":"c1","deleted_message_ids":["a","b"],"deleted_count":2.0})")
        << u"Invalid selected message delete result"_s;
    QTest::newRow("no conversation") << QByteArray(R"({"deleted_message_ids":["a","b"],"deleted_count":2})")
                                     << u"Operation result is missing conversation_id"_s;
  }
  void selectedDeleteResult() {
    QFETCH(QByteArray, result);
    QFETCH(QString, error);
    // Filled only if the reader returns. After an exception it stays empty, so it is compared only
    // in rows without an error.
    QSet<QString> deleted;
    QCOMPARE(contractError([&] {
               deleted = readSelectedDeleteResult(object(result), u"c1"_s, {u"a"_s, u"b"_s});
             }),
             error);
    if (error.isEmpty()) QCOMPARE(deleted, (QSet<QString>{u"a"_s, u"b"_s}));
  }

  void clearAndDeleteResults_data() {
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QString>("error");
    QTest::newRow("cleared") << true << QByteArray(R"({"conversation_id":"c1","cleared":true})") << QString();
    // The string "true" does not confirm anything; the flag has to be the JSON boolean.
    QTest::newRow("not cleared") << true << QByteArray(R"({"conversation_id":"c1","cleared":"true"})")
                                 << u"Invalid conversation history clear result"_s;
    QTest::newRow("deleted") << false << QByteArray(R"({"conversation_id":"c1","deleted":true})") << QString();
    QTest::newRow("deleted elsewhere") << false << QByteArray(R"({"conversation_id":"c9","deleted":true})")
                                       << u"Invalid conversation delete result"_s;
    // An id made of blanks is reported like a missing one, not as a mismatch with c1.
    QTest::newRow("blank conversation") << false << QByteArray(R"({"conversation_id":" ","deleted":true})")
                                        << u"Operation result is missing conversation_id"_s;
  }
  void clearAndDeleteResults() {
    QFETCH(bool, clear);
    QFETCH(QByteArray, result);
    QFETCH(QString, error);
    QCOMPARE(contractError([&] {
               if (clear) {
                 checkHistoryClearResult(object(result), u"c1"_s);
               } else {
                 checkConversationDeleteResult(object(result), u"c1"_s);
               }
             }),
             error);
  }

  // A stored entry is checked again when it is read back. Message ids are required for a selected
  // delete, while a conversation delete gives an empty list.
  void recoveredEntries_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("ids");
    const int selected = int(AccountOperationType::SelectedMessagesDelete);
    // Stored ids go through the same trimming, sorting and removal of duplicates as new ones: "b
    // ", "a", "b" becomes a, b.
    QTest::newRow("selected") << selected << QByteArray(R"({"conversation_id":" c1","message_ids":["b ","a","b"]})")
                              << QString() << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("delete") << int(AccountOperationType::ConversationDelete)
                            << QByteArray(R"({"conversation_id":"c1"})") << QString() << QStringList();
    QTest::newRow("no conversation") << selected << QByteArray(R"({"message_ids":["a"]})")
                                     << u"Pending Chat operation is missing conversation_id"_s << QStringList();
    QTest::newRow("no ids") << selected << QByteArray(R"({"conversation_id":"c1"})")
                            << u"Pending selected delete is missing message_ids"_s << QStringList();
    // One invalid id rejects the whole entry. Dropping it would turn the recovered request into a
    // different one.
    QTest::newRow("blank id") << selected << QByteArray(R"({"conversation_id":"c1","message_ids":["a",""]})")
                              << u"Pending selected delete contains invalid message ID"_s << QStringList();
    QTest::newRow("empty ids") << selected << QByteArray(R"({"conversation_id":"c1","message_ids":[]})")
                               << u"Pending selected delete has no message IDs"_s << QStringList();
    // The payload has a valid conversation id, so the refusal rests on the operation type alone.
    QTest::newRow("notifications") << int(AccountOperationType::NotificationsReadAll)
                                   << QByteArray(R"({"conversation_id":"c1"})")
                                   << u"Non-Chat operation found in Chat recovery store"_s << QStringList();
  }
  void recoveredEntries() {
    QFETCH(int, type);
    QFETCH(QByteArray, payload);
    QFETCH(QString, error);
    QFETCH(QStringList, ids);
    RecoveredChatOperation recovered;
    QCOMPARE(
        contractError([&] { recovered = readRecoveredChatOperation(pending(AccountOperationType(type), payload)); }),
        error);
    // After an error nothing was assigned to recovered, so there is nothing further to compare.
    if (!error.isEmpty()) return;
    QCOMPARE(recovered.conversationId, u"c1"_s);
    QCOMPARE(recovered.messageIds, ids);
  }
};

QTEST_GUILESS_MAIN(ChatDestructiveOperationRulesTest)
#include "tst_chat_destructive_operation_rules.moc"
