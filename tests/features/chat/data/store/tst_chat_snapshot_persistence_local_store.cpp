#include <QTemporaryDir>
#include <QtTest>

#include "chat_message_fixtures.h"
#include "core/storage/preference_store.h"
#include "features/chat/data/store/preferences_chat_local_store.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

class ChatSnapshotLocalStoreTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    QVERIFY(m_dir.isValid());
    m_prefs = std::make_unique<PreferenceStore>(m_dir.filePath(u"prefs-%1.sqlite"_s.arg(++m_files)));
    m_store = std::make_unique<PreferencesChatLocalStore>(*m_prefs);
  }
  void cleanup() {
    m_store.reset();
    m_prefs.reset();
  }

  void savesReadsAndClearsPerUser() {
    QCOMPARE(PreferencesChatLocalStore::keyForUser(u"u1"_s), u"chat.friend_dm.u1.snapshot"_s);
    const DmMessage message = chatMessage({.messageId = u"m1"_s, .clientMessageId = u"c-m1"_s, .content = u"你好"_s});
    const FriendDmSnapshot snapshot({.conversations = {DmConversationSummary({.conversationId = u"c1"_s})},
                                     .messagesByConversation = {{u"c1"_s, {message}}},
                                     .updatedAt = atSecond(5),
                                     .retainedAt = atSecond(4),
                                     .retentionReason = u"logout"_s});
    runTask(m_store->save(snapshot, u"u1"_s));
    QVERIFY(m_prefs->getString(u"chat.friend_dm.u1.snapshot"_s).has_value());

    // What is stored survives a reopen of the preference file.
    const QString path = m_prefs->filePath();
    m_store.reset();
    m_prefs = std::make_unique<PreferenceStore>(path);
    m_store = std::make_unique<PreferencesChatLocalStore>(*m_prefs);
    QVERIFY(runTask(m_store->read(u"u1"_s)) == snapshot);
    QVERIFY(!runTask(m_store->read(u"u2"_s)));
    // The list saved beside it: the same conversations and retention, no messages.
    const std::optional<FriendDmSnapshot> list = runTask(m_store->readList(u"u1"_s));
    QVERIFY(list);
    QVERIFY(*list == snapshot.copyWith({.messagesByConversation = FriendDmSnapshot::MessagesByConversation()}));
    QVERIFY(!runTask(m_store->readList(u"u2"_s)));

    runTask(m_store->clear(u"u1"_s));
    QVERIFY(!m_prefs->containsKey(u"chat.friend_dm.u1.snapshot"_s));
    QVERIFY(!m_prefs->containsKey(PreferencesChatLocalStore::listKeyForUser(u"u1"_s)));
    QVERIFY(!runTask(m_store->read(u"u1"_s)));
    QVERIFY(!runTask(m_store->readList(u"u1"_s)));
  }

  // A damaged snapshot goes with the list saved beside it: no list of conversations whose messages are lost.
  void damagedSnapshotTakesItsListAlong() {
    const FriendDmSnapshot snapshot(
        {.conversations = {DmConversationSummary({.conversationId = u"c1"_s})}, .updatedAt = atSecond(5)});
    runTask(m_store->save(snapshot, u"u1"_s));
    QVERIFY(runTask(m_store->readList(u"u1"_s)));
    QVERIFY(m_prefs->write(PreferencesChatLocalStore::keyForUser(u"u1"_s), u"{not json"_s));
    QVERIFY(!runTask(m_store->read(u"u1"_s)));
    QVERIFY(!m_prefs->containsKey(PreferencesChatLocalStore::listKeyForUser(u"u1"_s)));
  }

  void unreadableValueIsRemoved_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("removed");
    QTest::newRow("empty text") << QVariant(QString()) << false;
    QTest::newRow("a list") << QVariant(u"[]"_s) << true;
    QTest::newRow("not JSON") << QVariant(u"{not json"_s) << true;
    QTest::newRow("a text") << QVariant(u"\"snapshot\""_s) << true;
    QTest::newRow("object without the snapshot keys") << QVariant(u"{}"_s) << true;
    QTest::newRow("wrong field type")
        << QVariant(u"{\"conversations\":{},\"messages_by_conversation\":{},\"updated_at\":\"2026-01-05T08:30:00Z\"}"_s)
        << true;
    // Stored values of another type than text read as none and go too.
    QTest::newRow("an integer") << QVariant(qint64(42)) << true;
    QTest::newRow("a flag") << QVariant(true) << true;
    QTest::newRow("a real") << QVariant(1.5) << true;
    QTest::newRow("a list of texts") << QVariant(QStringList{u"{}"_s}) << true;
  }

  void unreadableValueIsRemoved() {
    QFETCH(QVariant, stored);
    QFETCH(bool, removed);
    const QString key = PreferencesChatLocalStore::keyForUser(u"u1"_s);
    PreferenceStore::Value value;
    switch (stored.typeId()) {
      case QMetaType::LongLong: value = stored.toLongLong(); break;
      case QMetaType::Bool: value = stored.toBool(); break;
      case QMetaType::Double: value = stored.toDouble(); break;
      case QMetaType::QStringList: value = stored.toStringList(); break;
      default: value = stored.toString(); break;
    }
    QVERIFY(m_prefs->write(key, value));
    QVERIFY(!runTask(m_store->read(u"u1"_s)));
    QCOMPARE(m_prefs->containsKey(key), !removed);
  }

 private:
  QTemporaryDir m_dir;
  int m_files = 0;
  std::unique_ptr<PreferenceStore> m_prefs;
  std::unique_ptr<PreferencesChatLocalStore> m_store;
};

QTEST_GUILESS_MAIN(ChatSnapshotLocalStoreTest)
#include "tst_chat_snapshot_persistence_local_store.moc"
