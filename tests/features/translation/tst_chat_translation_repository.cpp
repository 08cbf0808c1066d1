/*
 * Tests how chat translations are stored and found again, using a preference store on a file in a
 * temporary directory. A save goes through the repository and its store into one JSON array for
 * each conversation, and a restore looks there for a record by message id and source text. The
 * tests check results through restore or by reading the raw JSON, and write raw values where they
 * need damaged or full data. Later tests cover the size limits, the wiping of the cache and its
 * link to one account.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include "core/storage/local_app_data_reset_service.h"
#include "core/storage/preference_store.h"
#include "features/translation/data/preferences_chat_translation_store.h"
#include "features/translation/domain/chat_translation_repository.h"
#include "in_memory_credential_store.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

ChatTranslationRecord record(const QString& source, const QString& translated,
                             std::optional<QString> serverId = std::nullopt,
                             std::optional<QString> clientId = std::nullopt) {
  return ChatTranslationRecord{source, translated, u"english"_s, std::move(serverId), std::move(clientId)};
}

struct Fixture {
  // Members are built in the order they are declared, each from the one before. They are destroyed
  // in reverse, so the preference store is gone before its directory is removed.
  Fixture()
      : prefs(dir.filePath(u"prefs.sqlite"_s)),
        store(std::make_shared<PreferencesChatTranslationStore>(prefs)),
        repository(store) {}

  std::optional<ChatTranslationRecord> restore(const QString& conversation, const QStringList& ids,
                                               const QString& text) {
    return runTask(repository.restore(conversation, ids, text));
  }
  // Reads the saved value without going through the repository. A missing key parses to nothing
  // and gives an empty array.
  QJsonArray stored(const QString& conversation) const {
    return QJsonDocument::fromJson(prefs.getString(u"chat.translation."_s + conversation).value_or(QString()).toUtf8())
        .array();
  }

  QTemporaryDir dir;
  PreferenceStore prefs;
  std::shared_ptr<PreferencesChatTranslationStore> store;
  ChatTranslationRepository repository;
};

}  // namespace

class ChatTranslationRepositoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void saveReplacesMatchingRecordsAndRestoreTrims() {
    Fixture fixture;
    // The blanks around the conversation id are dropped, so this record and the next ones share a
    // single conversation.
    runTask(fixture.repository.save(u" friend-1 "_s, record(u"hello"_s, u"你好"_s, u"s1"_s, u"c1"_s)));
    // One shared id is enough to replace the first record. The new one is not merged with it: the
    // old client id c1 is gone, as the exact comparison below shows.
    runTask(fixture.repository.save(u"friend-1"_s, record(u"hello"_s, u"哈喽"_s, u"s1"_s)));
    // No ids: removes nothing, appended.
    runTask(fixture.repository.save(u"friend-1"_s, record(u"hello"_s, u"您好"_s)));
    runTask(fixture.repository.save(u"friend-1"_s, record(u"bye"_s, u"再见"_s, std::nullopt, u"local-2"_s)));

    const QJsonArray stored = fixture.stored(u"friend-1"_s);
    // Four saves with one replacement leave three records, in the order they were saved.
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(0).toObject(), (QJsonObject{{u"sourceText"_s, u"hello"_s},
                                                   {u"translatedText"_s, u"哈喽"_s},
                                                   {u"targetLanguage"_s, u"english"_s},
                                                   {u"serverMessageId"_s, u"s1"_s}}));
    QVERIFY(!stored.at(1).toObject().contains(u"serverMessageId"_s));
    QVERIFY(!stored.at(1).toObject().contains(u"clientMessageId"_s));

    // An unknown id and an empty one are passed over, and the padded s1 matches. The record
    // without ids has the same source text but is not the one returned.
    const auto restored = fixture.restore(u"friend-1"_s, {u"local-1"_s, u""_s, u"  s1 "_s}, u" hello\n"_s);
    QVERIFY(restored);
    QCOMPARE(restored->translatedText, u"哈喽"_s);
    QCOMPARE(fixture.restore(u"friend-1"_s, {u"local-2"_s}, u"bye"_s)->translatedText, u"再见"_s);
    // The id matches but the text does not, so an edited message does not get the translation of
    // its old text.
    QVERIFY(!fixture.restore(u"friend-1"_s, {u"s1"_s}, u"hello again"_s));
    QVERIFY(!fixture.restore(u"friend-2"_s, {u"s1"_s}, u"hello"_s));
  }

  // A corrupt value reads as empty; the next save replaces it with the new record alone.
  void corruptValuesReadAsEmpty_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("readable");
    const QString good =
        uR"({"sourceText":"hello","translatedText":"你好","targetLanguage":"english","serverMessageId":"s1"})"_s;
    QTest::newRow("not JSON") << u"[{"_s << false;
    // A complete record that is not inside an array is not accepted.
    QTest::newRow("object") << good << false;
    // An id of the wrong type makes the whole value unreadable, while the next row shows that
    // entries which are not objects or lack fields are merely skipped.
    QTest::newRow("number where a text belongs")
        << uR"([{"sourceText":"hello","translatedText":"你好","targetLanguage":"english","serverMessageId":7}])"_s
        << false;
    QTest::newRow("non-objects and incomplete records dropped")
        << u"[1, \"x\", {\"sourceText\":\"hello\"}, "_s + good + u"]"_s << true;
    QTest::newRow("null ids are absent")
        << uR"([{"sourceText":"hello","translatedText":"你好","targetLanguage":"english","serverMessageId":"s1","clientMessageId":null}])"_s
        << true;
  }

  void corruptValuesReadAsEmpty() {
    QFETCH(QString, value);
    QFETCH(bool, readable);
    Fixture fixture;
    // Written straight to the preference store, as the repository itself would not produce such
    // values.
    QVERIFY(fixture.prefs.write(u"chat.translation.group-9"_s, value));
    QCOMPARE(fixture.restore(u"group-9"_s, {u"s1"_s}, u"hello"_s).has_value(), readable);

    runTask(fixture.repository.save(u"group-9"_s, record(u"bye"_s, u"再见"_s, u"s2"_s)));
    // A readable value keeps its one good record and gains the new one, giving 2. An unreadable
    // one is replaced, giving 1.
    QCOMPARE(fixture.stored(u"group-9"_s).size(), readable ? 2 : 1);
  }

  // Saves started together all land, whatever the store's write latency.
  void overlappingSavesLoseNoRecord() {
    Fixture fixture;
    // These tasks start running when they are created, so the saves overlap before the first is
    // waited for. Each has to read, extend and write back the same array, and without some
    // ordering between them a later write would drop earlier records.
    std::vector<QCoro::Task<void>> saves;
    for (int i = 0; i < 20; ++i) {
      saves.push_back(
          fixture.repository.save(u"friend-1"_s, record(u"text %1"_s.arg(i), u"译 %1"_s.arg(i), u"s%1"_s.arg(i))));
    }
    for (QCoro::Task<void>& save : saves) runTask(std::move(save));
    const QJsonArray stored = fixture.stored(u"friend-1"_s);
    QCOMPARE(stored.size(), 20);
    // The records also have to land in the order in which the saves were started.
    for (int i = 0; i < 20; ++i) QCOMPARE(stored.at(i)[u"serverMessageId"_s].toString(), u"s%1"_s.arg(i));
  }

  // Past the bound the conversations saved to longest ago go whole; a save makes a conversation the newest.
  void oldestConversationsDroppedPastTheBound() {
    Fixture fixture;
    const int max = ChatTranslationRepository::kMaxConversations;
    for (int i = 0; i < max; ++i) {
      runTask(fixture.repository.save(u"friend-%1"_s.arg(i), record(u"hi"_s, u"嗨"_s, u"s%1"_s.arg(i))));
    }
    // friend-0 was the oldest and becomes the newest. The two new conversations then go two past
    // the limit, which pushes out friend-1 and friend-2 instead.
    runTask(fixture.repository.save(u"friend-0"_s, record(u"again"_s, u"又"_s, u"t0"_s)));
    runTask(fixture.repository.save(u"friend-new-1"_s, record(u"hi"_s, u"嗨"_s, u"n1"_s)));
    runTask(fixture.repository.save(u"friend-new-2"_s, record(u"hi"_s, u"嗨"_s, u"n2"_s)));

    // The prefix ends in a dot, so the bookkeeping keys chat.translation_order and
    // chat.translation_owner are not counted as conversations.
    QCOMPARE(fixture.store->keysWithPrefix(u"chat.translation."_s).size(), max);
    QVERIFY(fixture.restore(u"friend-0"_s, {u"s0"_s}, u"hi"_s));
    QVERIFY(!fixture.restore(u"friend-1"_s, {u"s1"_s}, u"hi"_s));
    QVERIFY(!fixture.restore(u"friend-2"_s, {u"s2"_s}, u"hi"_s));
    QVERIFY(fixture.restore(u"friend-3"_s, {u"s3"_s}, u"hi"_s));
    QVERIFY(fixture.restore(u"friend-new-2"_s, {u"n2"_s}, u"hi"_s));
  }

  void oldestRecordsDroppedPastTheBound() {
    Fixture fixture;
    const int max = ChatTranslationRepository::kMaxRecordsPerConversation;
    QJsonArray full;
    // Fills the conversation to its limit with one raw write instead of that many saves.
    for (int i = 0; i < max; ++i) full.append(record(u"t%1"_s.arg(i), u"x"_s, u"s%1"_s.arg(i)).toJson());
    QVERIFY(fixture.prefs.write(u"chat.translation.friend-1"_s,
                                QString::fromUtf8(QJsonDocument(full).toJson(QJsonDocument::Compact))));
    runTask(fixture.repository.save(u"friend-1"_s, record(u"new"_s, u"新"_s, u"s-new"_s)));
    const QJsonArray stored = fixture.stored(u"friend-1"_s);
    QCOMPARE(stored.size(), max);
    // The save makes one record too many, so s0 at the front is dropped and s1 moves up.
    QCOMPARE(stored.first()[u"serverMessageId"_s].toString(), u"s1"_s);
    QCOMPARE(stored.last()[u"serverMessageId"_s].toString(), u"s-new"_s);
  }

  // Wiping the account's chat cache (sign-out wipe, cancellation, another account) takes every cached translation
  // and nothing else; a local data reset takes them with every other key.
  void wipedWithTheChatCache() {
    Fixture fixture;
    // A neighbouring chat setting that has to survive the wipe, to show that the wipe does not
    // take all chat keys.
    QVERIFY(fixture.prefs.write(u"chat.composer.friend-1.mode"_s, u"automatic"_s));
    runTask(fixture.repository.save(u"friend-1"_s, record(u"hi"_s, u"嗨"_s, u"s1"_s)));
    runTask(fixture.repository.save(u"group-2"_s, record(u"hi"_s, u"嗨"_s, u"s2"_s)));

    ChatCacheLifecycleObserver& observer = fixture.repository;
    runTask(observer.onAccountCacheCleared());
    QVERIFY(!fixture.restore(u"friend-1"_s, {u"s1"_s}, u"hi"_s));
    QVERIFY(!fixture.restore(u"group-2"_s, {u"s2"_s}, u"hi"_s));
    // The prefix has no dot here, so leftover bookkeeping keys would be caught as well.
    for (const QString& key : fixture.prefs.keys()) QVERIFY2(!key.startsWith(u"chat.translation"_s), qPrintable(key));
    QVERIFY(fixture.prefs.containsKey(u"chat.composer.friend-1.mode"_s));

    // The wipe left nothing to restore, so the reset needs a new record to remove.
    runTask(fixture.repository.save(u"friend-1"_s, record(u"hi"_s, u"嗨"_s, u"s1"_s)));
    InMemoryCredentialStore credentials;
    LocalAppDataResetService::Operations operations;
    PreferenceStore* prefs = &fixture.prefs;
    operations.openPreferenceStore = [prefs]() -> QCoro::Task<PreferenceStore*> { co_return prefs; };
    // Both directories lie inside the fixture's temporary one, which keeps the reset away from the
    // real folders of whoever runs the test.
    operations.documentsDirectory = [&] { return fixture.dir.filePath(u"documents"_s); };
    operations.temporaryDirectory = [&] { return fixture.dir.filePath(u"tmp"_s); };
    operations.clearNetworkImageCache = [] {};
    // The service is a temporary that lives until the end of this statement, so its task has to be
    // run to the end within it.
    runTask(LocalAppDataResetService(operations, &credentials).clearAllLocalData());
    QVERIFY(!fixture.restore(u"friend-1"_s, {u"s1"_s}, u"hi"_s));
  }

  // The keys name no account: the cache belongs to the account that claimed it, and another account (or a cache
  // of no known owner) finds it empty. The owner's own cache survives its next sign-in.
  void anotherAccountFindsTheCacheEmpty() {
    Fixture fixture;
    // Saved before any account has claimed the cache. The claim that follows cannot tell whose
    // record it is and so empties the cache.
    runTask(fixture.repository.save(u"friend-1"_s, record(u"hi"_s, u"嗨"_s, u"s1"_s)));
    runTask(fixture.repository.claimForAccount(u"alice"_s));
    QVERIFY(!fixture.restore(u"friend-1"_s, {u"s1"_s}, u"hi"_s));

    runTask(fixture.repository.save(u"friend-1"_s, record(u"hi"_s, u"嗨"_s, u"s1"_s)));
    // The account id is compared without its blanks, so this is the same owner and the record
    // stays.
    runTask(fixture.repository.claimForAccount(u" alice "_s));
    QVERIFY(fixture.restore(u"friend-1"_s, {u"s1"_s}, u"hi"_s));

    runTask(fixture.repository.claimForAccount(u"bob"_s));
    QVERIFY(!fixture.restore(u"friend-1"_s, {u"s1"_s}, u"hi"_s));
    QCOMPARE(fixture.prefs.getString(u"chat.translation_owner"_s), u"bob"_s);
    // The list of conversation ages is removed along with the conversations, while the new owner
    // is recorded.
    QVERIFY(!fixture.prefs.containsKey(u"chat.translation_order"_s));
  }
};

QTEST_GUILESS_MAIN(ChatTranslationRepositoryTest)
#include "tst_chat_translation_repository.moc"
