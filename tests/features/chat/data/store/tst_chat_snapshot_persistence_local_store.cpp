#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "chat_message_fixtures.h"
#include "core/json/json_text.h"
#include "core/storage/preference_store.h"
#include "core/storage/preference_write_exception.h"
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
    QVERIFY(runTask(m_store->readWhole(u"u1"_s)) == snapshot);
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

  // The stored key names stay as they were written by earlier saves, whatever the id holds.
  void conversationKeysKeepTheirNames_data() {
    QTest::addColumn<QString>("conversationId");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("letters, digits, - and _") << u"conv-12_aB"_s << u"~conv-12_aB"_s;
    QTest::newRow("dot and tilde") << u"c.1~x"_s << u"~c%2E1%7Ex"_s;
    QTest::newRow("percent and space") << u"a%b c"_s << u"~a%25b%20c"_s;
    QTest::newRow("not ASCII") << u"会话"_s << u"~%E4%BC%9A%E8%AF%9D"_s;
    QTest::newRow("empty") << QString() << u"~"_s;
  }
  void conversationKeysKeepTheirNames() {
    QFETCH(QString, conversationId);
    QFETCH(QString, encoded);
    QCOMPARE(PreferencesChatLocalStore::conversationKeyForUser(u"u1"_s, conversationId),
             u"chat.friend_dm.u1.conversation."_s + encoded);
    QCOMPARE(PreferencesChatLocalStore::messagesKeyForUser(u"u1"_s, conversationId),
             u"chat.friend_dm.u1.messages."_s + encoded);
  }

  // A save after one new message writes that conversation's keys and the update time, nothing of the others;
  // dropping a conversation rewrites the layout and removes its keys after.
  void saveWritesOnlyWhatChanged() {
    const FriendDmSnapshot before = twoConversations();
    runTask(m_store->save(before, u"u1"_s));
    QVERIFY(m_prefs->isKeptOnDisk(PreferencesChatLocalStore::messagesKeyForUser(u"u1"_s, u"c.1"_s)));
    QSignalSpy written(m_prefs.get(), &PreferenceStore::valueChanged);

    const FriendDmSnapshot grown = withMessage(before, u"c.1"_s, message(u"c.1"_s, u"m3"_s), atSecond(9));
    runTask(m_store->save(grown, u"u1"_s));
    QCOMPARE(spiedKeys(written), (QStringList{PreferencesChatLocalStore::messagesKeyForUser(u"u1"_s, u"c.1"_s),
                                              PreferencesChatLocalStore::conversationKeyForUser(u"u1"_s, u"c.1"_s),
                                              PreferencesChatLocalStore::updatedAtKeyForUser(u"u1"_s)}));

    written.clear();
    const FriendDmSnapshot dropped = grown.copyWith(
        {.conversations = QList<DmConversationSummary>{grown.conversations().at(0), grown.conversations().at(2)},
         .messagesByConversation =
             FriendDmSnapshot::MessagesByConversation{{u"c.1"_s, grown.messagesByConversation().value(u"c.1"_s)}}});
    runTask(m_store->save(dropped, u"u1"_s));
    QCOMPARE(spiedKeys(written), (QStringList{PreferencesChatLocalStore::listPreviewKeyForUser(u"u1"_s),
                                              PreferencesChatLocalStore::keyForUser(u"u1"_s),
                                              PreferencesChatLocalStore::messagesKeyForUser(u"u1"_s, u"c2"_s),
                                              PreferencesChatLocalStore::conversationKeyForUser(u"u1"_s, u"c2"_s)}));
    QVERIFY(readReopened(u"u1"_s) == dropped);
  }

  // Summaries are kept on disk; one a former build kept in memory is written again by the first save after a read,
  // and then no more.
  void summariesKeptInMemoryMoveToDiskOnce() {
    const FriendDmSnapshot snapshot = twoConversations();
    runTask(m_store->save(snapshot, u"u1"_s));
    const QString key = PreferencesChatLocalStore::conversationKeyForUser(u"u1"_s, u"c2"_s);
    QVERIFY(m_prefs->isKeptOnDisk(key));
    QVERIFY(m_prefs->write(key, *m_prefs->getString(key)));
    QVERIFY(!m_prefs->isKeptOnDisk(key));
    reopen();
    QVERIFY(!m_prefs->isKeptOnDisk(key));
    QVERIFY(runTask(m_store->readWhole(u"u1"_s)) == snapshot);
    QSignalSpy written(m_prefs.get(), &PreferenceStore::valueChanged);
    runTask(m_store->save(snapshot, u"u1"_s));
    QCOMPARE(spiedKeys(written), QStringList{key});
    QVERIFY(m_prefs->isKeptOnDisk(key));
    written.clear();
    runTask(m_store->save(snapshot, u"u1"_s));
    QVERIFY(written.isEmpty());
  }

  // A save cut off at any step leaves every conversation as last saved or as newly saved, in the layout of one of
  // the two; the next save and read leave exactly the new keys.
  void saveCutOffAtAnyStepLosesNothing() {
    const FriendDmSnapshot before = twoConversations();
    FriendDmSnapshot after = withMessage(before, u"c.1"_s, message(u"c.1"_s, u"m3"_s), atSecond(9));
    after = after.copyWith(
        {.conversations = QList<DmConversationSummary>{summary(u"c3"_s, u"新会话"_s), after.conversations().at(0)},
         .messagesByConversation =
             FriendDmSnapshot::MessagesByConversation{{u"c.1"_s, after.messagesByConversation().value(u"c.1"_s)},
                                                      {u"c3"_s, {message(u"c3"_s, u"m9"_s)}}},
         .retainedAt = atSecond(10),
         .retentionReason = u"logout"_s});
    bool finished = false;
    for (int cut = 0; !finished; ++cut) {
      QVERIFY2(cut < 20, "the save never finished");
      init();
      runTask(m_store->save(before, u"u1"_s));
      m_store->setWriteGate([cut](int step) { return step < cut; });
      try {
        runTask(m_store->save(after, u"u1"_s));
        finished = true;
      } catch (const PreferenceWriteException&) {
      }
      const std::optional<FriendDmSnapshot> read = readReopened(u"u1"_s);
      QVERIFY(read);
      const FriendDmSnapshot& layout = conversationIds(*read) == conversationIds(before) ? before : after;
      QCOMPARE(conversationIds(*read), conversationIds(layout));
      QCOMPARE(read->messageConversationIds(), layout.messageConversationIds());
      for (const QString& id : layout.messageConversationIds()) {
        const QList<DmMessage> messages = read->messagesByConversation().value(id);
        QVERIFY2(messages == before.messagesByConversation().value(id, {message(id, u"-"_s)}) ||
                     messages == after.messagesByConversation().value(id),
                 qPrintable(u"cut %1, %2"_s.arg(cut).arg(id)));
      }
      if (finished) QVERIFY(*read == after);

      // Whatever the cut left over, the next save and read leave exactly the new keys.
      runTask(m_store->save(after, u"u1"_s));
      QVERIFY(readReopened(u"u1"_s) == after);
      QCOMPARE(userKeys(u"u1"_s), keysOf(after, u"u1"_s));
    }
  }

  // A snapshot stored whole is read, and moved into per-conversation keys on that read. A move cut off at any
  // step leaves it readable and is done again by the next read.
  void wholeSnapshotIsMovedOnce() {
    const FriendDmSnapshot whole =
        twoConversations().copyWith({.retainedAt = atSecond(4), .retentionReason = u"logout"_s});
    bool finished = false;
    for (int cut = 0; !finished; ++cut) {
      QVERIFY2(cut < 20, "the move never finished");
      init();
      storeWhole(whole, u"u1"_s);
      m_store->setWriteGate([cut](int step) { return step < cut; });
      QVERIFY(runTask(m_store->read(u"u1"_s)) == whole);
      finished = m_prefs->getString(PreferencesChatLocalStore::keyForUser(u"u1"_s))->startsWith(u"{\"layout\""_s);
      QVERIFY(readReopened(u"u1"_s) == whole);
      QCOMPARE(userKeys(u"u1"_s), keysOf(whole, u"u1"_s));
      QVERIFY(readListReopened(u"u1"_s) ==
              whole.copyWith({.messagesByConversation = FriendDmSnapshot::MessagesByConversation()}));
    }
  }

  // Keys of another user whose id extends this one's are never taken for this user's.
  void otherUsersKeysAreLeftAlone() {
    const QString other = u"u1.conversation"_s;
    runTask(m_store->save(twoConversations(), other));
    const QStringList otherKeys = userKeys(other);
    runTask(m_store->save(twoConversations(), u"u1"_s));
    QVERIFY(runTask(m_store->read(u"u1"_s)));
    runTask(m_store->clear(u"u1"_s));
    QCOMPARE(userKeys(u"u1"_s), QStringList());
    QCOMPARE(userKeys(other), otherKeys);
    QVERIFY(runTask(m_store->readWhole(other)) == twoConversations());
  }

  // A damaged snapshot goes with the list saved beside it: no list of conversations whose messages are lost.
  void damagedSnapshotTakesItsListAlong() {
    const FriendDmSnapshot snapshot(
        {.conversations = {DmConversationSummary({.conversationId = u"c1"_s})}, .updatedAt = atSecond(5)});
    runTask(m_store->save(snapshot, u"u1"_s));
    QVERIFY(runTask(m_store->readList(u"u1"_s)));
    QVERIFY(m_prefs->write(PreferencesChatLocalStore::keyForUser(u"u1"_s), u"{not json"_s));
    QVERIFY(!runTask(m_store->read(u"u1"_s)));
    QCOMPARE(userKeys(u"u1"_s), QStringList());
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

  // The start reads the layout and summaries only; each list is read on its own when asked for.
  void readLeavesTheMessageListsOnDisk() {
    runTask(m_store->save(twoConversations(), u"u1"_s));
    reopen();
    const std::optional<FriendDmSnapshot> read = runTask(m_store->read(u"u1"_s));
    QVERIFY(read);
    QVERIFY(*read == twoConversations().copyWith({.messagesByConversation = FriendDmSnapshot::MessagesByConversation(),
                                                  .unloadedMessageConversationIds = QSet{u"c.1"_s, u"c2"_s}}));
    QCOMPARE(runTask(m_store->readMessages(u"u1"_s, u"c.1"_s)),
             std::optional(twoConversations().messagesByConversation().value(u"c.1"_s)));
    QCOMPARE(runTask(m_store->readMessages(u"u1"_s, u"empty"_s)), std::optional(QList<DmMessage>()));
    // Several at once, the same lists; one without a stored list reads as empty.
    const QHash<QString, std::optional<QList<DmMessage>>> several =
        runTask(m_store->readMessagesOf(u"u1"_s, {u"c.1"_s, u"c2"_s, u"empty"_s}));
    QCOMPARE(several.size(), 3);
    QCOMPARE(several.value(u"c.1"_s), std::optional(twoConversations().messagesByConversation().value(u"c.1"_s)));
    QCOMPARE(several.value(u"c2"_s), std::optional(twoConversations().messagesByConversation().value(u"c2"_s)));
    QCOMPARE(several.value(u"empty"_s), std::optional(QList<DmMessage>()));

    // Lists read so are not written again by a save that keeps them as read.
    reopen();
    const FriendDmSnapshot summaries = runTask(m_store->read(u"u1"_s)).value();
    const auto readLists = runTask(m_store->readMessagesOf(u"u1"_s, {u"c.1"_s}));
    QSignalSpy written(m_prefs.get(), &PreferenceStore::valueChanged);
    runTask(m_store->save(
        summaries.copyWith(
            {.messagesByConversation = FriendDmSnapshot::MessagesByConversation{{u"c.1"_s, *readLists.value(u"c.1"_s)}},
             .unloadedMessageConversationIds = QSet{u"c2"_s}}),
        u"u1"_s));
    QCOMPARE(spiedKeys(written), QStringList());
    QVERIFY(readReopened(u"u1"_s) == twoConversations());
  }

  // A list holding a message still being sent stays on disk like the others and is named for the start to read
  // next. A save keeps naming it while it is unread (from this object or a new one, with news for it or not), and
  // once it is read and the send answered the next start no longer names it.
  void listWithASendInFlightIsNamedForTheStart() {
    DmMessage::Fields sending = message(u"c2"_s, u"m6"_s).fields();
    sending.status = u"sending"_s;
    const FriendDmSnapshot saved = withMessage(twoConversations(), u"c2"_s, DmMessage(sending), atSecond(6));
    runTask(m_store->save(saved, u"u1"_s));
    reopen();
    const FriendDmSnapshot read = runTask(m_store->read(u"u1"_s)).value();
    QCOMPARE(read.unloadedMessageConversationIds(), (QSet{u"c.1"_s, u"c2"_s}));
    QCOMPARE(m_store->unloadedSendsInFlight(u"u1"_s), QStringList{u"c2"_s});
    QCOMPARE(m_store->unloadedSendsInFlight(u"u2"_s), QStringList());

    const FriendDmSnapshot arrived = read.copyWith(
        {.messagesByConversation = FriendDmSnapshot::MessagesByConversation{{u"c2"_s, {message(u"c2"_s, u"m7"_s)}}},
         .updatedAt = atSecond(7)});
    runTask(m_store->save(arrived, u"u1"_s));
    reopen();
    runTask(m_store->read(u"u1"_s));
    QCOMPARE(m_store->unloadedSendsInFlight(u"u1"_s), QStringList{u"c2"_s});
    // A store object that read nothing itself takes the mark from the stored layout.
    reopen();
    runTask(m_store->save(read.copyWith({.updatedAt = atSecond(8)}), u"u1"_s));
    reopen();
    runTask(m_store->read(u"u1"_s));
    QCOMPARE(m_store->unloadedSendsInFlight(u"u1"_s), QStringList{u"c2"_s});

    QList<DmMessage> list = runTask(m_store->readMessages(u"u1"_s, u"c2"_s)).value();
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(1).status(), u"sending"_s);
    sending.status = u"sent"_s;
    list[1] = DmMessage(sending);
    runTask(m_store->save(
        read.copyWith({.messagesByConversation = FriendDmSnapshot::MessagesByConversation{{u"c2"_s, list}},
                       .unloadedMessageConversationIds = QSet{u"c.1"_s}}),
        u"u1"_s));
    reopen();
    QCOMPARE(runTask(m_store->read(u"u1"_s)).value().unloadedMessageConversationIds(), (QSet{u"c.1"_s, u"c2"_s}));
    QCOMPARE(m_store->unloadedSendsInFlight(u"u1"_s), QStringList());
  }

  // A save after such a read keeps every list it did not read: those without news are not written, news is
  // merged into the stored list, and a list the snapshot drops goes. It holds for a store object that read
  // nothing itself (the save then writes every key).
  void saveKeepsAndMergesTheListsNotRead_data() {
    QTest::addColumn<bool>("sameObject");
    QTest::newRow("the object that read") << true;
    QTest::newRow("a fresh object") << false;
  }
  void saveKeepsAndMergesTheListsNotRead() {
    QFETCH(bool, sameObject);
    runTask(m_store->save(twoConversations(), u"u1"_s));
    reopen();
    const FriendDmSnapshot read = runTask(m_store->read(u"u1"_s)).value();
    if (!sameObject) m_store = std::make_unique<PreferencesChatLocalStore>(*m_prefs);
    QSignalSpy written(m_prefs.get(), &PreferenceStore::valueChanged);
    runTask(m_store->save(read, u"u1"_s));
    if (sameObject) QCOMPARE(spiedKeys(written), QStringList());
    QVERIFY(readReopened(u"u1"_s) == twoConversations());

    // m2 again (a repeat of a stored message) and m3 arrive for c.1; c2 leaves the list.
    const FriendDmSnapshot grown = withMessage(withMessage(read, u"c.1"_s, message(u"c.1"_s, u"m2"_s), atSecond(8)),
                                               u"c.1"_s, message(u"c.1"_s, u"m3"_s), atSecond(9));
    const FriendDmSnapshot dropped =
        grown.copyWith({.conversations = QList<DmConversationSummary>{grown.conversations().at(0)},
                        .unloadedMessageConversationIds = QSet{u"c.1"_s}});
    if (!sameObject) m_store = std::make_unique<PreferencesChatLocalStore>(*m_prefs);
    runTask(m_store->save(dropped, u"u1"_s));
    const std::optional<FriendDmSnapshot> after = readReopened(u"u1"_s);
    QVERIFY(after);
    QCOMPARE(after->messagesByConversation().keys(), QStringList{u"c.1"_s});
    QCOMPARE(after->messagesByConversation().value(u"c.1"_s),
             (QList<DmMessage>{message(u"c.1"_s, u"m1"_s), message(u"c.1"_s, u"m2"_s), message(u"c.1"_s, u"m3"_s)}));
    QVERIFY(!m_prefs->containsKey(PreferencesChatLocalStore::messagesKeyForUser(u"u1"_s, u"c2"_s)));
  }

  // A list merged at a save leaves out the ids deleted while it was not read (also with nothing new arrived) and is
  // cut to the newest server messages as every saved list is.
  void saveMergesDeletionsAndCutsTheListsNotRead_data() {
    QTest::addColumn<bool>("sameObject");
    QTest::newRow("the object that read") << true;
    QTest::newRow("a fresh object") << false;
  }
  void saveMergesDeletionsAndCutsTheListsNotRead() {
    QFETCH(bool, sameObject);
    const int limit = ChatSnapshotCachePolicy::kMaxServerMessagesPerConversation;
    QList<DmMessage> full;
    for (int i = 1; i <= limit; ++i) full.append(message(u"c.1"_s, u"m%1"_s.arg(i)));
    FriendDmSnapshot::MessagesByConversation messages = twoConversations().messagesByConversation();
    messages.insert(u"c.1"_s, full);
    runTask(m_store->save(twoConversations().copyWith({.messagesByConversation = messages}), u"u1"_s));
    reopen();
    FriendDmSnapshot read = runTask(m_store->read(u"u1"_s)).value();
    if (!sameObject) m_store = std::make_unique<PreferencesChatLocalStore>(*m_prefs);

    for (int i = limit + 1; i <= limit + 3; ++i) {
      read = withMessage(read, u"c.1"_s, message(u"c.1"_s, u"m%1"_s.arg(i)), atSecond(i));
    }
    const QHash<QString, QSet<QString>> deleted{{u"c.1"_s, {u"m3"_s, u"m%1"_s.arg(limit)}}, {u"c2"_s, {u"m5"_s}}};
    runTask(m_store->save(read.copyWith({.unloadedDeletedMessageIds = deleted}), u"u1"_s));

    const FriendDmSnapshot after = readReopened(u"u1"_s).value();
    QStringList expected{u"m2"_s};
    for (int i = 4; i < limit; ++i) expected.append(u"m%1"_s.arg(i));
    for (int i = limit + 1; i <= limit + 3; ++i) expected.append(u"m%1"_s.arg(i));
    QCOMPARE(serverMessageIds(after, u"c.1"_s), expected);
    QVERIFY(serverMessageIds(after, u"c2"_s).isEmpty());
  }

  // A damaged list reads as none and takes the user's stored chat along, as a damaged layout does.
  void damagedListTakesTheStoredChatAlong_data() {
    QTest::addColumn<bool>("several");
    QTest::addColumn<QVariant>("damaged");
    QTest::newRow("one list, not JSON") << false << QVariant(u"[{"_s);
    QTest::newRow("several lists, not JSON") << true << QVariant(u"[{"_s);
    QTest::newRow("several lists, not a text") << true << QVariant(qint64(7));
  }
  void damagedListTakesTheStoredChatAlong() {
    QFETCH(bool, several);
    QFETCH(QVariant, damaged);
    runTask(m_store->save(twoConversations(), u"u1"_s));
    QVERIFY(runTask(m_store->read(u"u1"_s)));
    const PreferenceStore::Value value = damaged.typeId() == QMetaType::LongLong
                                             ? PreferenceStore::Value(damaged.toLongLong())
                                             : PreferenceStore::Value(damaged.toString());
    QVERIFY(m_prefs->write(PreferencesChatLocalStore::messagesKeyForUser(u"u1"_s, u"c2"_s), value));
    if (several) {
      const auto read = runTask(m_store->readMessagesOf(u"u1"_s, {u"c.1"_s, u"c2"_s}));
      QCOMPARE(read.size(), 2);
      QCOMPARE(read.value(u"c.1"_s), std::optional<QList<DmMessage>>());
      QCOMPARE(read.value(u"c2"_s), std::optional<QList<DmMessage>>());
    } else {
      QCOMPARE(runTask(m_store->readMessages(u"u1"_s, u"c2"_s)), std::optional<QList<DmMessage>>());
    }
    QCOMPARE(userKeys(u"u1"_s), QStringList());
  }

  // A damaged summary fails the read wherever it stands among the summaries, and takes the stored chat along.
  void damagedSummaryTakesTheStoredChatAlong_data() {
    QTest::addColumn<QString>("conversationId");
    QTest::addColumn<QString>("text");
    QTest::newRow("first, not JSON") << u"c.1"_s << u"{\"conversation_id\""_s;
    QTest::newRow("last, not an object") << u"empty"_s << u"[]"_s;
  }
  void damagedSummaryTakesTheStoredChatAlong() {
    QFETCH(QString, conversationId);
    QFETCH(QString, text);
    runTask(m_store->save(twoConversations(), u"u1"_s));
    QVERIFY(m_prefs->write(PreferencesChatLocalStore::conversationKeyForUser(u"u1"_s, conversationId), text));
    QCOMPARE(runTask(m_store->read(u"u1"_s)), std::optional<FriendDmSnapshot>());
    QCOMPARE(userKeys(u"u1"_s), QStringList());
  }

  // The start's read straight from the file answers as the store's own read, for every stored form; it removes
  // nothing, as the store's read cleans up. The list preview is read without the layout: beside a damaged layout it
  // still answers, and the store's read of the whole snapshot then finds the damage.
  void fileReadAnswersAsTheStoreRead_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("layout, beside a user whose id extends this one's") << u"layout"_s;
    QTest::newRow("no list preview (the former client's)") << u"no preview"_s;
    QTest::newRow("damaged list preview") << u"damaged preview"_s;
    QTest::newRow("list preview without a layout") << u"preview alone"_s;
    QTest::newRow("a summary kept on disk") << u"long summary"_s;
    QTest::newRow("a summary missing") << u"summary missing"_s;
    QTest::newRow("whole snapshot of the former form") << u"whole"_s;
    QTest::newRow("damaged layout") << u"damaged layout"_s;
    QTest::newRow("damaged summary") << u"damaged summary"_s;
    QTest::newRow("not a text") << u"integer"_s;
    QTest::newRow("nothing") << u"nothing"_s;
  }
  void fileReadAnswersAsTheStoreRead() {
    QFETCH(QString, stored);
    const QString user = u"u1"_s;
    const FriendDmSnapshot snapshot =
        twoConversations().copyWith({.retainedAt = atSecond(4), .retentionReason = u"logout"_s});
    runTask(m_store->save(twoConversations(), u"u1.conversation"_s));
    if (stored == u"whole"_s) {
      storeWhole(snapshot, user);
    } else if (stored == u"long summary"_s) {
      FriendDmSnapshot::Fields fields = snapshot.fields();
      fields.conversations[1] = summary(u"c2"_s, QString(PreferenceStore::kOnDemandLength + 10, u'长'));
      runTask(m_store->save(FriendDmSnapshot(std::move(fields)), user));
      QVERIFY(m_prefs->isKeptOnDisk(PreferencesChatLocalStore::conversationKeyForUser(user, u"c2"_s)));
    } else if (stored != u"nothing"_s) {
      runTask(m_store->save(snapshot, user));
    }
    const QString layoutKey = PreferencesChatLocalStore::keyForUser(user);
    if (stored == u"summary missing"_s)
      QVERIFY(m_prefs->erase(PreferencesChatLocalStore::conversationKeyForUser(user, u"c.1"_s)));
    if (stored == u"damaged layout"_s) QVERIFY(m_prefs->write(layoutKey, u"{\"layout\":2,\"conversation_ids\":{"_s));
    if (stored == u"damaged summary"_s)
      QVERIFY(m_prefs->write(PreferencesChatLocalStore::conversationKeyForUser(user, u"empty"_s), u"[]"_s));
    if (stored == u"integer"_s) QVERIFY(m_prefs->write(layoutKey, qint64(42)));
    const QString previewKey = PreferencesChatLocalStore::listPreviewKeyForUser(user);
    if (stored == u"no preview"_s) QVERIFY(m_prefs->erase(previewKey));
    if (stored == u"damaged preview"_s) QVERIFY(m_prefs->write(previewKey, u"{\"layout\":2,\"conversation_ids\":7}"_s));
    if (stored == u"preview alone"_s) QVERIFY(m_prefs->erase(layoutKey));
    const QStringList keysBefore = userKeys(user);

    const std::optional<FriendDmSnapshot> fromFile =
        PreferencesChatLocalStore::readListFromFile(m_prefs->filePath(), user);
    reopen();
    QCOMPARE(userKeys(user), keysBefore);
    const std::optional<FriendDmSnapshot> fromStore = runTask(m_store->readList(user));
    QCOMPARE(fromFile.has_value(), fromStore.has_value());
    if (fromFile) QVERIFY(*fromFile == *fromStore);
    const QStringList readableForms{u"layout"_s,          u"no preview"_s, u"damaged preview"_s, u"long summary"_s,
                                    u"summary missing"_s, u"whole"_s,      u"damaged layout"_s,  u"integer"_s};
    QCOMPARE(fromFile.has_value(), readableForms.contains(stored));
    if (fromFile && stored != u"summary missing"_s && stored != u"long summary"_s)
      QVERIFY(*fromFile == snapshot.copyWith({.messagesByConversation = FriendDmSnapshot::MessagesByConversation()}));
  }

  // A long list's preview names its first rows in the list's order (pinned first, then the latest; never the legacy
  // space) and the first two unread conversations, as the list shows them before the store's snapshot is in.
  void listPreviewNamesTheFirstRowsAndTheUnread() {
    constexpr int kCount = 100;
    QList<DmConversationSummary> conversations;
    QStringList expected;
    for (int i = 0; i < kCount; ++i) {
      DmConversationSummary::Fields fields{.conversationId = u"c%1"_s.arg(i), .title = u"会话 %1"_s.arg(i)};
      fields.updatedAt = atSecond(1000 + i);
      if (i == 0) {
        // The oldest, pinned long ago.
        fields.isPinned = true;
        fields.pinnedAt = atSecond(1);
      }
      if (i == 2 || i == 3 || i == 4) fields.unreadCount = 1;
      if (i == 1) fields.unreadCount = 5, fields.type = u"space"_s;
      if (i == kCount - 1) fields.type = u"space"_s;
      conversations.append(DmConversationSummary(std::move(fields)));
      const bool firstRows = i == 0 || i >= kCount - 1 - (PreferencesChatLocalStore::kListPreviewRows - 1);
      if ((firstRows && i != kCount - 1) || i == 2 || i == 3) expected.append(u"c%1"_s.arg(i));
    }
    const FriendDmSnapshot snapshot(
        {.conversations = conversations, .updatedAt = atSecond(5000), .retainedAt = atSecond(4000)});
    runTask(m_store->save(snapshot, u"u1"_s));

    const std::optional<FriendDmSnapshot> fromFile =
        PreferencesChatLocalStore::readListFromFile(m_prefs->filePath(), u"u1"_s);
    QVERIFY(fromFile);
    QCOMPARE(conversationIds(*fromFile), expected);
    QCOMPARE(fromFile->updatedAt(), snapshot.updatedAt());
    QCOMPARE(fromFile->retainedAt(), snapshot.retainedAt());
    const std::optional<FriendDmSnapshot> fromStore = readListReopened(u"u1"_s);
    QVERIFY(fromStore && *fromStore == *fromFile);
    // The whole read still has every conversation.
    QCOMPARE(runTask(m_store->read(u"u1"_s))->conversations().size(), kCount);
  }

 private:
  static DmMessage message(const QString& conversationId, const QString& id) {
    return chatMessage({.conversationId = conversationId,
                        .messageId = id,
                        .clientMessageId = u"c-"_s + id,
                        .content = u"消息 "_s + id,
                        .createdAt = atSecond(id.mid(1).toLongLong())});
  }
  static DmConversationSummary summary(const QString& id, const QString& preview) {
    return DmConversationSummary({.conversationId = id, .title = u"会话 "_s + id, .lastMessagePreview = preview});
  }
  // Two conversations with messages (one id with a dot) and a summary without messages.
  static FriendDmSnapshot twoConversations() {
    return FriendDmSnapshot(
        {.conversations = {summary(u"c.1"_s, u"消息 m2"_s), summary(u"c2"_s, u"消息 m5"_s),
                           summary(u"empty"_s, QString())},
         .messagesByConversation = {{u"c.1"_s, {message(u"c.1"_s, u"m1"_s), message(u"c.1"_s, u"m2"_s)}},
                                    {u"c2"_s, {message(u"c2"_s, u"m5"_s)}}},
         .updatedAt = atSecond(5)});
  }
  static FriendDmSnapshot withMessage(const FriendDmSnapshot& snapshot, const QString& conversationId,
                                      const DmMessage& added, const Instant& at) {
    FriendDmSnapshot::MessagesByConversation messages = snapshot.messagesByConversation();
    messages[conversationId].append(added);
    QList<DmConversationSummary> conversations = snapshot.conversations();
    for (DmConversationSummary& conversation : conversations) {
      if (conversation.conversationId() != conversationId) continue;
      DmConversationSummary::Fields fields = conversation.fields();
      fields.lastMessagePreview = added.content();
      conversation = DmConversationSummary(std::move(fields));
    }
    return snapshot.copyWith({.conversations = conversations, .messagesByConversation = messages, .updatedAt = at});
  }
  // The keys a snapshot is stored under.
  static QStringList keysOf(const FriendDmSnapshot& snapshot, const QString& userId) {
    QStringList keys{PreferencesChatLocalStore::keyForUser(userId),
                     PreferencesChatLocalStore::updatedAtKeyForUser(userId),
                     PreferencesChatLocalStore::listPreviewKeyForUser(userId)};
    for (const QString& id : conversationIds(snapshot)) {
      keys.append(PreferencesChatLocalStore::conversationKeyForUser(userId, id));
    }
    for (const QString& id : snapshot.messageConversationIds()) {
      keys.append(PreferencesChatLocalStore::messagesKeyForUser(userId, id));
    }
    keys.sort();
    return keys;
  }
  QStringList userKeys(const QString& userId) const {
    const QString prefix = u"chat.friend_dm."_s + userId + u'.';
    QStringList keys;
    for (const QString& key : m_prefs->keys()) {
      if (!key.startsWith(prefix)) continue;
      // "<user>.conversation." followed by anything but an encoded conversation id is a key of another user.
      const QString rest = key.mid(prefix.size());
      if (rest.startsWith(u"conversation."_s) && !rest.mid(13).startsWith(u'~')) continue;
      keys.append(key);
    }
    return keys;
  }
  static QStringList spiedKeys(const QSignalSpy& spy) {
    QStringList keys;
    for (const QList<QVariant>& arguments : spy) keys.append(arguments.at(0).toString());
    return keys;
  }
  // Stored as the former client did: the whole snapshot under one key, its list beside it.
  void storeWhole(const FriendDmSnapshot& snapshot, const QString& userId) {
    QVERIFY(m_prefs->write(PreferencesChatLocalStore::keyForUser(userId),
                           QString::fromUtf8(toJsonText(JsonValue(snapshot.toJson())))));
    const FriendDmSnapshot list =
        snapshot.copyWith({.messagesByConversation = FriendDmSnapshot::MessagesByConversation()});
    QVERIFY(m_prefs->write(PreferencesChatLocalStore::listKeyForUser(userId),
                           QString::fromUtf8(toJsonText(JsonValue(list.toJson())))));
  }
  // The preference file and the chat store opened anew, as by the next start.
  void reopen() {
    const QString path = m_prefs->filePath();
    m_store.reset();
    m_prefs = std::make_unique<PreferenceStore>(path);
    m_store = std::make_unique<PreferencesChatLocalStore>(*m_prefs);
  }
  std::optional<FriendDmSnapshot> readReopened(const QString& userId) {
    reopen();
    return runTask(m_store->readWhole(userId));
  }
  std::optional<FriendDmSnapshot> readListReopened(const QString& userId) {
    reopen();
    return runTask(m_store->readList(userId));
  }

  QTemporaryDir m_dir;
  int m_files = 0;
  std::unique_ptr<PreferenceStore> m_prefs;
  std::unique_ptr<PreferencesChatLocalStore> m_store;
};

QTEST_GUILESS_MAIN(ChatSnapshotLocalStoreTest)
#include "tst_chat_snapshot_persistence_local_store.moc"
