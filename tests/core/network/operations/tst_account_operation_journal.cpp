/*
 * Checks how pending account operations are turned into JSON records and kept in a preference
 * store, one list per account under one key. Each test opens a store on a new database file and
 * puts journals over it, then compares both what the journal returns and the raw text left under
 * the key. The tests rely on the steps of one account being queued across journal instances, and
 * on a key that disappears when its list becomes empty or unreadable. Journals without a store
 * serve to show which checks come before the first access.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "core/async/detached.h"
#include "core/errors/argument_error.h"
#include "core/errors/format_exception.h"
#include "core/errors/state_error.h"
#include "core/json/json_text.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "core/storage/preference_store.h"
#include "task_runner.h"

using namespace tovan;
using tovan::testing::runTask;
using tovan::testing::waitUntil;

namespace {

// Where the journal keeps the list of account u1. Tests use it to plant broken text and to inspect
// what was written, so it has to match the key that the journal builds from the account id.
const QString kKey = QStringLiteral("account.operations.u1.v1");

// Everything but the id and intent is fixed, so two calls with the same arguments compare equal.
// The payload mixes a text, a list and a whole-valued real number, and the time has microseconds,
// so that a loss in any of them shows in the round trip.
PendingAccountOperation operation(const QString& id, const QString& intent = QStringLiteral("conversation_delete:c1")) {
  return PendingAccountOperation{
      .operationId = id,
      .type = AccountOperationType::ConversationDelete,
      .intentKey = intent,
      .payload = JsonObject{{QStringLiteral("conversation_id"), QStringLiteral("c1")},
                            {QStringLiteral("message_ids"), JsonArray{QStringLiteral("m1")}},
                            {QStringLiteral("ratio"), 1.0}},
      .createdAt = Instant::parse(u"2026-01-05T08:30:00.123456Z"),
  };
}

QStringList idsOf(const QList<PendingAccountOperation>& operations) {
  QStringList ids;
  for (const auto& entry : operations) ids.append(entry.operationId);
  return ids;
}

// The date is inserted as raw JSON, so the caller supplies the quotes: "yesterday" in quotes is a
// text that is no date, while a bare 12 is a number. The other fields are valid, which leaves the
// date as the only possible fault.
QByteArray recordText(const QString& createdAt) {
  return R"({"operation_id":"op-1","operation_type":"conversation_delete","intent_key":"k","payload":{},"created_at":)" +
         createdAt.toUtf8() + "}";
}

}  // namespace

class AccountOperationJournalTest : public QObject {
  Q_OBJECT

 private:
  // Declared before the store, so the folder is removed only after the store has been closed.
  QTemporaryDir m_dir;
  std::unique_ptr<PreferenceStore> m_prefs;

 private Q_SLOTS:
  // Runs before each test and each data row. The random file name gives every one an empty store,
  // though they share the folder.
  void init() {
    m_prefs = std::make_unique<PreferenceStore>(
        m_dir.filePath(QStringLiteral("p%1.sqlite").arg(QRandomGenerator::global()->generate())));
  }
  void cleanup() { m_prefs.reset(); }

  void recordJsonForm() {
    const JsonObject json = operation(QStringLiteral("op-1")).toJson();
    // Comparing the text and not just the object pins the order of the keys, the microseconds, and
    // the ratio staying 1.0 instead of shrinking to 1.
    QCOMPARE(toJsonText(json),
             QByteArray(R"({"operation_id":"op-1","operation_type":"conversation_delete",)"
                        R"("intent_key":"conversation_delete:c1","payload":{"conversation_id":"c1",)"
                        R"("message_ids":["m1"],"ratio":1.0},"created_at":"2026-01-05T08:30:00.123456Z"})"));
    QCOMPARE(PendingAccountOperation::fromJson(json), operation(QStringLiteral("op-1")));
    // An offset converts to UTC; texts stay untrimmed.
    JsonObject shifted = json;
    // 10:30 at two hours ahead of UTC is 08:30 UTC, the instant expected below.
    shifted.insert(QStringLiteral("created_at"), QStringLiteral("2026-01-05T10:30:00+02:00"));
    shifted.insert(QStringLiteral("intent_key"), QStringLiteral(" k "));
    const PendingAccountOperation read = PendingAccountOperation::fromJson(shifted);
    QCOMPARE(read.createdAt, Instant::parse(u"2026-01-05T08:30:00Z"));
    QCOMPARE(read.intentKey, QStringLiteral(" k "));
  }

  // The rows also fix the order of the checks: text fields, then the payload's shape, then the
  // type's name, then the date. The payload list row has the unsupported type x as well, yet the
  // payload is reported, and the unknown type row lacks a date, yet the type is reported.
  void recordReadErrors_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("no id") << QByteArray(R"({"operation_type":"conversation_delete"})")
                           << QStringLiteral("Missing operation field: operation_id");
    QTest::newRow("blank type") << QByteArray(R"({"operation_id":"a","operation_type":"  ","intent_key":"k"})")
                                << QStringLiteral("Invalid operation field: operation_type");
    QTest::newRow("numeric intent") << QByteArray(R"({"operation_id":"a","operation_type":"x","intent_key":7})")
                                    << QStringLiteral("Invalid operation field: intent_key");
    QTest::newRow("payload list") << QByteArray(
                                         R"({"operation_id":"a","operation_type":"x","intent_key":"k","payload":[]})")
                                  << QStringLiteral("Invalid pending operation payload");
    QTest::newRow("unknown type") << QByteArray(
                                         R"({"operation_id":"a","operation_type":"x","intent_key":"k","payload":{}})")
                                  << QStringLiteral("Unsupported operation_type: x");
    QTest::newRow("bad date") << recordText(QStringLiteral("\"yesterday\""))
                              << QStringLiteral("Invalid operation date: created_at");
    // An absent date is reported as invalid, not as missing, unlike an absent id.
    QTest::newRow("no date") << QByteArray(R"({"operation_id":"a","operation_type":"conversation_delete",)"
                                           R"("intent_key":"k","payload":{}})")
                             << QStringLiteral("Invalid operation date: created_at");
  }

  void recordReadErrors() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    try {
      PendingAccountOperation::fromJson(parseJsonText(text).toObject());
      QFAIL("expected FormatException");
    } catch (const FormatException& error) {
      QCOMPARE(error.message(), message);
    }
  }

  void emptyAccountReadsEmptyAndWritesNothing() {
    PreferencesAccountOperationStore journal(m_prefs.get());
    QVERIFY(runTask(journal.readAll(QStringLiteral("u1"))).isEmpty());
    QVERIFY(!runTask(journal.findByIntent(QStringLiteral("u1"), QStringLiteral("conversation_delete:c1"))));
    // Reading must not create the key, so an account without operations leaves no trace in the
    // store.
    QVERIFY(m_prefs->keys().isEmpty());
  }

  void unreadableJournalIsDropped_data() {
    QTest::addColumn<QString>("stored");
    // The record itself would be readable, but the journal expects a list around it.
    QTest::newRow("object") << QStringLiteral(R"({"operation_id":"op-1"})");
    QTest::newRow("not JSON") << QStringLiteral("[{");
    QTest::newRow("item not an object") << QStringLiteral("[1]");
    // One bad record costs the whole list: the journal does not try to keep the others.
    QTest::newRow("record with a bad date")
        << QStringLiteral("[%1]").arg(QString::fromUtf8(recordText(QStringLiteral("12"))));
  }

  void unreadableJournalIsDropped() {
    QFETCH(QString, stored);
    QVERIFY(m_prefs->write(kKey, stored));
    PreferencesAccountOperationStore journal(m_prefs.get());
    // The reader reports an empty journal instead of throwing, and removes the text, so the next
    // read does not meet it again.
    QVERIFY(runTask(journal.readAll(QStringLiteral("u1"))).isEmpty());
    QVERIFY(!m_prefs->containsKey(kKey));
  }

  void upsertReplacesInPlaceAndRemoveEmptiesTheKey() {
    PreferencesAccountOperationStore journal(m_prefs.get());
    runTask(journal.upsert(QStringLiteral("u1"), operation(QStringLiteral("a"), QStringLiteral("k1"))));
    runTask(journal.upsert(QStringLiteral("u1"), operation(QStringLiteral("b"), QStringLiteral("k2"))));
    // The operation id decides what is replaced, not the intent. After a with k1, b with k2 and a
    // with k3, the list is a with k3 followed by b: the entry changes but keeps its place.
    runTask(journal.upsert(QStringLiteral("u1"), operation(QStringLiteral("a"), QStringLiteral("k3"))));
    const auto all = runTask(journal.readAll(QStringLiteral("u1")));
    QCOMPARE(idsOf(all), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(all[0].intentKey, QStringLiteral("k3"));
    QCOMPARE(runTask(journal.findByIntent(QStringLiteral("u1"), QStringLiteral("k2")))->operationId,
             QStringLiteral("b"));
    // Intent keys are compared as they stand, so a leading space makes another key, unlike account
    // ids, which are trimmed.
    QVERIFY(!runTask(journal.findByIntent(QStringLiteral("u1"), QStringLiteral(" k2"))));
    QVERIFY(m_prefs->getString(kKey)->startsWith(QStringLiteral(R"([{"operation_id":"a",)")));

    runTask(journal.remove(QStringLiteral("u1"), QStringLiteral("a")));
    QCOMPARE(idsOf(runTask(journal.readAll(QStringLiteral("u1")))), QStringList{QStringLiteral("b")});
    runTask(journal.remove(QStringLiteral("u1"), QStringLiteral("b")));
    // Removing the last entry deletes the key and does not leave an empty list behind.
    QVERIFY(!m_prefs->containsKey(kKey));
  }

  void stepsOfOneAccountRunInCallOrderAcrossInstances() {
    // The chat and the notifications owners hold separate journals over the same key.
    PreferencesAccountOperationStore chat(m_prefs.get());
    PreferencesAccountOperationStore notifications(m_prefs.get());
    int finished = 0;
    // Without captures, since the coroutine may outlive the full expression that starts it. The
    // journals and the counter are passed as pointers, which stay valid because the test waits for
    // all three steps before it returns.
    const auto upsert = [](PreferencesAccountOperationStore* journal, PendingAccountOperation entry,
                           int* done) -> QCoro::Task<void> {
      co_await journal->upsert(QStringLiteral("u1"), entry);
      ++*done;
    };
    // Each step reads the list, changes it and writes it back. If steps of the two journals
    // overlapped, one could write an older list over the other's entry, so the queue must belong
    // to the account and not to the instance.
    runDetached(upsert(&chat, operation(QStringLiteral("a"), QStringLiteral("k1")), &finished));
    runDetached(upsert(&notifications, operation(QStringLiteral("b"), QStringLiteral("k2")), &finished));
    runDetached(upsert(&chat, operation(QStringLiteral("c"), QStringLiteral("k3")), &finished));
    QVERIFY(waitUntil([&] { return finished == 3; }));
    QCOMPARE(idsOf(runTask(notifications.readAll(QStringLiteral("u1")))),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
  }

  void aFailingStepDoesNotBlockTheQueue() {
    PreferencesAccountOperationStore closed(nullptr);
    PreferencesAccountOperationStore journal(m_prefs.get());
    bool failed = false;
    // Catches the error inside the coroutine and records it, so the detached step ends normally.
    runDetached([](PreferencesAccountOperationStore* target, bool* out) -> QCoro::Task<void> {
      try {
        co_await target->upsert(QStringLiteral("u1"), operation(QStringLiteral("a")));
      } catch (const StateError&) {
        *out = true;
      }
    }(&closed, &failed));
    // This step is for the same account and comes after the failing one. It must still run, and by
    // the time it is done the earlier failure must have been delivered.
    runTask(journal.upsert(QStringLiteral("u1"), operation(QStringLiteral("b"))));
    QVERIFY(failed);
    QCOMPARE(idsOf(runTask(journal.readAll(QStringLiteral("u1")))), QStringList{QStringLiteral("b")});
  }

  void accountIds() {
    PreferencesAccountOperationStore journal(m_prefs.get());
    // The spaces around the id are trimmed, so this entry lands under the same key as u1 and is
    // found by the plain id below.
    runTask(journal.upsert(QStringLiteral("  u1 "), operation(QStringLiteral("a"))));
    QVERIFY(m_prefs->containsKey(kKey));
    QCOMPARE(runTask(journal.readAll(QStringLiteral("u1"))).size(), 1);
    // A blank id fails before the store is touched (a journal without a store would fail otherwise).
    PreferencesAccountOperationStore closed(nullptr);
    try {
      runTask(closed.readAll(QStringLiteral("  ")));
      QFAIL("expected ArgumentError");
    } catch (const ArgumentError& error) {
      QCOMPARE(error.name(), QStringLiteral("accountId"));
      QCOMPARE(error.message(), QStringLiteral("must not be empty"));
    }
    runTask(journal.clear(QStringLiteral("u1")));
    QVERIFY(!m_prefs->containsKey(kKey));
  }

  void recordThatWouldNotReadBackIsRefused() {
    PreferencesAccountOperationStore journal(m_prefs.get());
    runTask(journal.upsert(QStringLiteral("u1"), operation(QStringLiteral("a"))));
    const QString before = *m_prefs->getString(kKey);
    PendingAccountOperation broken = operation(QStringLiteral("b"));
    // A default-constructed value has no form that the journal accepts, so the record could not be
    // restored later. It is refused while being written.
    broken.payload.insert(QStringLiteral("hole"), JsonValue());
    try {
      runTask(journal.upsert(QStringLiteral("u1"), broken));
      QFAIL("expected FormatException");
    } catch (const FormatException& error) {
      QCOMPARE(error.message(), QStringLiteral("Unsupported JSON value"));
    }
    // The error comes before the store is changed, so the entry already there is kept exactly as
    // it was.
    QCOMPARE(*m_prefs->getString(kKey), before);
  }
};

QTEST_GUILESS_MAIN(AccountOperationJournalTest)
#include "tst_account_operation_journal.moc"
