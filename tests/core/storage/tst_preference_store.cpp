/*
 * Exercises PreferenceStore on real SQLite files: a test writes through one store, then usually
 * opens another on the same path to see what reached the disk rather than what memory holds.
 * Asynchronous calls give tasks that runTask carries to a result, while write and erase answer
 * directly. Some tests reach the file from outside, through a side connection or raw bytes, to
 * plant triggers, rows or damage. A store sits in a block of its own where the file must be closed
 * before the next step.
 */
#include <sys/wait.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <vector>

#include "core/storage/preference_store.h"
#include "task_runner.h"

using tovan::PreferenceStore;
using tovan::testing::runTask;
using tovan::testing::waitUntil;

namespace {

// Runs one statement on the file through a connection of its own.
bool execOn(const QString& path, const QString& statement) {
  // One fixed name serves every call, since the connection is removed again before the function
  // returns; two calls must not overlap.
  const QString name = QStringLiteral("tst-prefs-side");
  bool ok = false;
  {
    // The handle lives in an inner block because Qt wants every QSqlDatabase and QSqlQuery on a
    // connection gone before removeDatabase. The query is a temporary and ends with its own
    // statement.
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // If the file does not open, the statement is not tried, so either failure comes back as
    // false.
    ok = db.open() && QSqlQuery(db).exec(statement);
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

// Makes the file refuse to store the value "refused" and to delete the key "kept".
bool installRefusals(const QString& path) {
  // Triggers are kept in the database file, so they also bind the connection the store already has
  // open. RAISE(ABORT) undoes the statement and hands it an error. The first trigger watches
  // INSERT alone: it catches an overwrite only as long as the store replaces values with an
  // inserting statement, not a plain UPDATE.
  return execOn(path, QStringLiteral("CREATE TRIGGER refuse_value BEFORE INSERT ON preferences "
                                     "WHEN NEW.value = 'refused' BEGIN SELECT RAISE(ABORT, 'refused'); END")) &&
         execOn(path, QStringLiteral("CREATE TRIGGER keep_key BEFORE DELETE ON preferences "
                                     "WHEN OLD.key = 'kept' BEGIN SELECT RAISE(ABORT, 'kept'); END"));
}

}  // namespace

// Each slot makes its own temporary directory, and the slots that change process-wide settings put
// them back through scope guards, so no test depends on another having run.
class PreferenceStoreTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The kind column is a position in the list of values inside the test: kind 3 picks the integer.
  // A new row needs an entry at the matching position there.
  void typedValuesSurviveReopen_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("kind");
    QTest::newRow("text") << QStringLiteral("a.text") << 0;
    QTest::newRow("empty text") << QStringLiteral("a.empty") << 1;
    QTest::newRow("flag") << QStringLiteral("a.flag") << 2;
    QTest::newRow("integer") << QStringLiteral("a.int") << 3;
    QTest::newRow("real") << QStringLiteral("a.real") << 4;
    QTest::newRow("text list") << QStringLiteral("a.list") << 5;
  }

  void typedValuesSurviveReopen() {
    QFETCH(QString, key);
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    // These values show up lossy storage. 9007199254740993 is 2^53 + 1, which a double would round
    // to ...992; 0.1 + 0.2 needs 17 significant digits to read back equal; the quotes would break
    // a statement that had the text pasted into it; the list holds an empty entry and one that
    // itself looks like a list.
    const QList<PreferenceStore::Value> values{
        QStringLiteral("聊天 \"quoted\" '; DROP TABLE preferences; --"),
        QString(),
        true,
        qint64(9007199254740993LL),
        0.1 + 0.2,
        QStringList{QStringLiteral("一"), QString(), QStringLiteral("[\"x\"]")},
    };
    {
      // Closing this store first means the reopened one can answer only from the file.
      PreferenceStore store(path);
      QVERIFY(store.write(key, values[kind]));
    }
    PreferenceStore reopened(path);
    const auto read = reopened.value(key);
    // An empty text counts as a stored value, so it must not read back as absent.
    QVERIFY(read.has_value());
    // Comparing the variant index apart from the content tells a changed type from a changed value
    // when the test fails.
    QCOMPARE(read->index(), values[kind].index());
    QVERIFY(*read == values[kind]);
    // A value never reads back as another type.
    if (kind != 0 && kind != 1) QVERIFY(!reopened.getString(key).has_value());
  }

  // Opened on a worker, the process-wide store belongs to the thread that asked: it holds what the file holds, and
  // its writes reach memory and the change signal there. Replaced while it opens, it goes.
  void openedInBackgroundServesTheAskingThread() {
    QTemporaryDir dir;
    // Test mode redirects Qt's per-user locations. It has to be on before the default path is
    // asked for, because the files at that path are deleted below.
    QStandardPaths::setTestModeEnabled(true);
    const QString path = PreferenceStore::defaultFilePath();
    const auto removeFiles = [path] {
      // SQLite keeps its log and shared-memory index beside the database. The three go together,
      // so that no old log is left next to a new file.
      for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    };
    // The checks return from the function when they fail, so the clean-up sits in a guard. The
    // instance is cleared before its files are removed, and test mode is switched off last.
    const auto cleanup = qScopeGuard([removeFiles] {
      PreferenceStore::setInstance(nullptr);
      removeFiles();
      QStandardPaths::setTestModeEnabled(false);
    });
    removeFiles();
    {
      PreferenceStore seeded(path);
      QVERIFY(seeded.write(QStringLiteral("kept"), QStringLiteral("值")));
    }
    PreferenceStore::setInstance(nullptr);
    PreferenceStore::openInBackground();
    // openInBackground only starts the work; open gives the store once it is ready, and instance()
    // must then be the same object.
    PreferenceStore* store = runTask(PreferenceStore::open());
    QCOMPARE(store, &PreferenceStore::instance());
    // A QObject belongs to the thread that created it until it is moved, so this checks that the
    // store was handed over from the worker.
    QCOMPARE(store->thread(), QThread::currentThread());
    QCOMPARE(store->getString(QStringLiteral("kept")), std::optional(QStringLiteral("值")));
    QSignalSpy changed(store, &PreferenceStore::valueChanged);
    QVERIFY(runTask(store->setBool(QStringLiteral("flag"), true)));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store->getBool(QStringLiteral("flag")), std::optional(true));

    PreferenceStore::setInstance(nullptr);
    PreferenceStore::openInBackground();
    // Installed while the background opening may still be running: both instance() and a later
    // open() must give this store, whichever finishes first. The guard was declared after dir, so
    // it clears this store before the directory with its file goes.
    auto* replacement = new PreferenceStore(dir.filePath(QStringLiteral("p.sqlite")));
    PreferenceStore::setInstance(replacement);
    QCOMPARE(&PreferenceStore::instance(), replacement);
    QCOMPARE(runTask(PreferenceStore::open()), replacement);
  }

  void removeKeysAndContains() {
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath(QStringLiteral("p.sqlite")));
    QVERIFY(runTask(store.setString(QStringLiteral("b"), QStringLiteral("x"))));
    QVERIFY(runTask(store.setBool(QStringLiteral("a"), false)));
    // Written as b, then a, but listed in sorted order.
    QCOMPARE(store.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(store.containsKey(QStringLiteral("a")));
    // A stored false is present and equal to false, which is not the same as having no value.
    QCOMPARE(store.getBool(QStringLiteral("a")), std::optional<bool>(false));
    QVERIFY(runTask(store.remove(QStringLiteral("a"))));
    // Removing a key that does not exist succeeds.
    QVERIFY(runTask(store.remove(QStringLiteral("missing"))));
    QVERIFY(!store.containsKey(QStringLiteral("a")));
    PreferenceStore reopened(dir.filePath(QStringLiteral("p.sqlite")));
    QCOMPARE(reopened.keys(), QStringList{QStringLiteral("b")});
  }

  void longValuesStayOnDisk() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    // One repeat has 14 characters, so the text is about 14 / 8 = 1.75 times kOnDemandLength.
    const QString longText = QStringLiteral("聊天记录 snapshot ").repeated(PreferenceStore::kOnDemandLength / 8);
    QStringList longList;
    // The entries add up to 128,890 characters: 2 * 20,000 for the words and 88,890 digits. The
    // list is long although no single entry is.
    for (int i = 0; i < 20000; ++i) longList.append(QStringLiteral("条目%1").arg(i));
    {
      PreferenceStore store(path);
      QSignalSpy changed(&store, &PreferenceStore::valueChanged);
      QVERIFY(store.write(QStringLiteral("big"), longText));
      QVERIFY(store.write(QStringLiteral("list"), longList));
      QVERIFY(store.write(QStringLiteral("small"), QStringLiteral("x")));
      // Values that stay on disk are announced like the others, once per write.
      QCOMPARE(changed.count(), 3);
      QVERIFY(store.isKeptOnDisk(QStringLiteral("big")));
      QVERIFY(store.isKeptOnDisk(QStringLiteral("list")));
      QVERIFY(!store.isKeptOnDisk(QStringLiteral("small")));
      // Where a value is kept does not show in the result: the plain getter still returns the
      // whole text.
      QCOMPARE(store.getString(QStringLiteral("big")), std::optional<QString>(longText));
    }
    {
      PreferenceStore store(path);
      // A key whose value was left on disk is listed with the rest, and the new store still knows
      // which ones those are.
      QCOMPARE(store.keys(), (QStringList{QStringLiteral("big"), QStringLiteral("list"), QStringLiteral("small")}));
      QVERIFY(store.isKeptOnDisk(QStringLiteral("big")));
      QCOMPARE(store.getString(QStringLiteral("big")), std::optional<QString>(longText));
      QCOMPARE(runTask(store.getStringAsync(QStringLiteral("big"))), std::optional<QString>(longText));
      QCOMPARE(runTask(store.getStringAsync(QStringLiteral("small"))), std::optional<QString>(QStringLiteral("x")));
      // As stored UTF-8, on disk or in memory; a list is not a text.
      QCOMPARE(runTask(store.getUtf8Async(QStringLiteral("big"))), std::optional<QByteArray>(longText.toUtf8()));
      QCOMPARE(runTask(store.getUtf8Async(QStringLiteral("small"))), std::optional<QByteArray>("x"));
      QVERIFY(!runTask(store.getUtf8Async(QStringLiteral("list"))));
      QVERIFY(!runTask(store.getUtf8Async(QStringLiteral("missing"))));
      QCOMPARE(store.getStringList(QStringLiteral("list")), std::optional<QStringList>(longList));
      // Types are checked for values on disk too: a text asked for as a flag gives nothing.
      QVERIFY(!store.getBool(QStringLiteral("big")).has_value());
      // Shortened: back in memory; removed: gone.
      QVERIFY(runTask(store.setString(QStringLiteral("big"), QStringLiteral("short"))));
      QVERIFY(!store.isKeptOnDisk(QStringLiteral("big")));
      QCOMPARE(store.getString(QStringLiteral("big")), std::optional<QString>(QStringLiteral("short")));
      QVERIFY(runTask(store.remove(QStringLiteral("list"))));
      QVERIFY(!store.containsKey(QStringLiteral("list")));
    }
    PreferenceStore reopened(path);
    QCOMPARE(reopened.keys(), (QStringList{QStringLiteral("big"), QStringLiteral("small")}));
    // A length left over from the long text would mark the key as on disk again, so this also
    // shows that shortening the value cleared it.
    QVERIFY(!reopened.isKeptOnDisk(QStringLiteral("big")));
    QCOMPARE(reopened.getString(QStringLiteral("big")), std::optional<QString>(QStringLiteral("short")));
  }

  // A short value asked to stay on disk does so across a reopen; reading several at once mixes memory and disk.
  void shortValuesKeptOnDiskOnRequest() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    {
      PreferenceStore store(path);
      // This text and "in memory" both take 9 bytes in UTF-8, and the second stays in memory, so
      // it is the request and not the length that keeps this one on disk.
      QVERIFY(runTask(store.setStringOnDisk(QStringLiteral("a"), QStringLiteral("磁盘上"))));
      QVERIFY(runTask(store.setString(QStringLiteral("b"), QStringLiteral("in memory"))));
      QVERIFY(store.write(QStringLiteral("flag"), true));
      QVERIFY(store.isKeptOnDisk(QStringLiteral("a")));
      QVERIFY(!store.isKeptOnDisk(QStringLiteral("b")));
    }
    PreferenceStore store(path);
    QVERIFY(store.isKeptOnDisk(QStringLiteral("a")));
    QCOMPARE(store.getString(QStringLiteral("a")), std::optional<QString>(QStringLiteral("磁盘上")));
    // The flag is not a text and the last key has no value. Both are left out of the result rather
    // than returned empty, so a caller has to look for the key.
    const QHash<QString, QByteArray> read = runTask(store.getUtf8ManyAsync(
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("flag"), QStringLiteral("missing")}));
    const QHash<QString, QByteArray> expected{{QStringLiteral("a"), QStringLiteral("磁盘上").toUtf8()},
                                              {QStringLiteral("b"), QByteArray("in memory")}};
    QCOMPARE(read, expected);
    // Written again the plain way, a short value goes back to memory.
    QVERIFY(runTask(store.setString(QStringLiteral("a"), QStringLiteral("x"))));
    QVERIFY(!store.isKeptOnDisk(QStringLiteral("a")));
  }

  // A long value is moved out of the write-ahead log once written: read from there it costs a lookup per page,
  // and the next start would rebuild the log's index from all of it.
  void longValueLeavesTheWriteAheadLog() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    PreferenceStore store(path);
    // The character takes 3 bytes in UTF-8, so the value has 12 times kOnDemandLength bytes.
    QVERIFY(store.write(QStringLiteral("big"), QStringLiteral("长").repeated(PreferenceStore::kOnDemandLength * 4)));
    // The store stays open during the wait, because SQLite empties and deletes the log itself when
    // the last connection closes. QFileInfo gives size 0 for a missing file as well, so a
    // truncated log and a deleted one both pass.
    QVERIFY(waitUntil([&] { return QFileInfo(path + QStringLiteral("-wal")).size() == 0; }));
    QVERIFY(store.isKeptOnDisk(QStringLiteral("big")));
  }

  // Short writes leave the log once the writer is idle: a process killed afterwards leaves the next start no log
  // to rebuild an index from. The values stay readable.
  void writesLeaveTheWriteAheadLogWhenIdle() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    PreferenceStore store(path);
    for (int i = 0; i < 20; ++i) QVERIFY(store.write(QStringLiteral("k%1").arg(i), QStringLiteral("值%1").arg(i)));
    QVERIFY(runTask(store.setString(QStringLiteral("last"), QStringLiteral("最后"))));
    // Shows that the writes did go through the log, without which the wait below would prove
    // nothing. It must run before the writer counts as idle, so nothing slow belongs between the
    // last write and this line.
    QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
    QVERIFY(waitUntil([&] { return QFileInfo(path + QStringLiteral("-wal")).size() == 0; }));
    // The first store is still open, so this one reads the file beside it over a second
    // connection.
    PreferenceStore reopened(path);
    QCOMPARE(reopened.getString(QStringLiteral("k7")), std::optional<QString>(QStringLiteral("值7")));
    QCOMPARE(reopened.getString(QStringLiteral("last")), std::optional<QString>(QStringLiteral("最后")));
  }

  // Files written without recorded lengths (older builds) load whole; a length left behind for a value that was
  // replaced later only makes that value read on demand.
  void valuesWithoutOrWithStaleLengthsReadRight() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    { PreferenceStore store(path); }
    // The store opened and closed above has created the tables that the statements below fill. The
    // text is one character past the limit, yet without a recorded length it is loaded into
    // memory.
    const QString longText = QStringLiteral("x").repeated(PreferenceStore::kOnDemandLength + 1);
    QVERIFY(execOn(path,
                   QStringLiteral("INSERT INTO preferences (key, type, value) VALUES ('old', 0, '%1')").arg(longText)));
    QVERIFY(
        execOn(path, QStringLiteral("INSERT INTO preferences (key, type, value) VALUES ('stale', 0, 'now short')")));
    // The recorded length contradicts the 9 characters actually stored; a read must return what
    // the row holds.
    QVERIFY(execOn(path, QStringLiteral("INSERT INTO preference_lengths (key, length) VALUES ('stale', 99999999)")));
    // This length has no matching value. Keys come from the values, so it must not make one
    // appear.
    QVERIFY(execOn(path, QStringLiteral("INSERT INTO preference_lengths (key, length) VALUES ('gone', 99999999)")));
    PreferenceStore store(path);
    QCOMPARE(store.keys(), (QStringList{QStringLiteral("old"), QStringLiteral("stale")}));
    QVERIFY(!store.isKeptOnDisk(QStringLiteral("old")));
    QCOMPARE(store.getString(QStringLiteral("old")), std::optional<QString>(longText));
    QCOMPARE(store.getString(QStringLiteral("stale")), std::optional<QString>(QStringLiteral("now short")));
    QVERIFY(!store.containsKey(QStringLiteral("gone")));
  }

  void damagedFileStartsEmptyAndIsKeptAside() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      // An SQLite file starts with a fixed header text, so a block of x is refused as not being a
      // database.
      file.write(QByteArray(4096, 'x'));
    }
    PreferenceStore store(path);
    QVERIFY(store.keys().isEmpty());
    // The damaged file is moved, not deleted. A fresh file takes over the old path, which the
    // write and the reopening below confirm.
    QVERIFY(!store.quarantinedPath().isEmpty());
    QVERIFY(QFile::exists(store.quarantinedPath()));
    QVERIFY(store.write(QStringLiteral("k"), QStringLiteral("v")));
    PreferenceStore reopened(path);
    QCOMPARE(reopened.getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
  }

  // A file too long for the full check at every opening: damage the load passes over moves it aside at once;
  // damage only in a long value's pages is found by the check after the start, and the next opening moves it
  // aside.
  void longFileDamageIsFoundWithoutTheFullCheck_data() {
    QTest::addColumn<bool>("inLongValue");
    QTest::newRow("a page of the table") << false;
    QTest::newRow("a page of a long value") << true;
  }
  void longFileDamageIsFoundWithoutTheFullCheck() {
    QFETCH(bool, inLongValue);
    // With both at 0, even this small file counts as too long for the full check, and the later
    // check is not held back.
    PreferenceStore::setOpeningCheck({.fullCheckBytes = 0, .deferredCheckMs = 0});
    // The setting is shared by all stores in the process. An empty initialiser brings back the
    // defaults, also when a failed check returns early.
    const auto restore = qScopeGuard([] { PreferenceStore::setOpeningCheck({}); });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    {
      PreferenceStore store(path);
      for (int i = 0; i < 300; ++i) QVERIFY(store.write(QStringLiteral("k%1").arg(i), QString(200, u'v')));
      // Far larger than a page, this value spills into a chain of overflow pages; it is written
      // last, after the short rows have taken theirs.
      QVERIFY(store.write(QStringLiteral("big"), QString(500'000, u'b')));
    }
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadWrite));
      const QByteArray header = file.read(100);
      // The SQLite header holds the page size in bytes 16 and 17, high byte first: 0x10 and 0x00
      // give (16 << 8) | 0 = 4096. The casts keep a byte above 127 from turning negative.
      const qint64 pageSize = (quint8(header[16]) << 8) | quint8(header[17]);
      // With 4096-byte pages the long value alone fills about 500,000 / 4,092 = 122 pages, as each
      // gives 4 bytes to its link.
      QVERIFY(file.size() > 100 * pageSize);
      // The page holding the last row of the table (its key and value side by side, not as in the key's index),
      // or one of the long value's pages, which come after the table's: breaking the page's type, or the link of
      // a value's page to the next, is what the full check finds.
      const QByteArray bytes = file.readAll();
      // The header has been read already, so readAll starts at byte 100 and the index is shifted
      // by that much to give a file offset. A text that is not found gives 100 - 1 = 99, which the
      // next check rejects.
      const qint64 lastRow = 100 + bytes.indexOf(QByteArrayLiteral("k299vvvv"));
      QVERIFY(lastRow > pageSize);
      // Both targets are the start of a page. The integer division drops the remainder: with
      // 4096-byte pages, offset 70,000 gives page 17 and 17 * 4096 = 69,632. Twenty pages before
      // the end lies well inside the long value's chain.
      QVERIFY(file.seek(inLongValue ? (file.size() / pageSize - 20) * pageSize : lastRow / pageSize * pageSize));
      // 0x7f is not a valid page type, and as a link the four bytes name page 0x7f7f7f7f, far past
      // the end of the file.
      QVERIFY(file.write(QByteArray(4, '\x7f')) == 4);
    }
    if (!inLongValue) {
      PreferenceStore store(path);
      QVERIFY(!store.quarantinedPath().isEmpty());
      QVERIFY(store.keys().isEmpty());
      return;
    }
    {
      PreferenceStore store(path);
      QVERIFY(store.quarantinedPath().isEmpty());
      QCOMPARE(store.getString(QStringLiteral("k7")), std::optional<QString>(QString(200, u'v')));
      // The opening itself saw nothing wrong; the later check leaves this marker file for the next
      // one. QTRY_VERIFY keeps the event loop running while it waits.
      QTRY_VERIFY(QFile::exists(path + QStringLiteral("-recheck")));
    }
    PreferenceStore reopened(path);
    QVERIFY(!reopened.quarantinedPath().isEmpty());
    QVERIFY(reopened.keys().isEmpty());
    // The marker must be gone once an opening has acted on it, so that it does not apply to the
    // fresh file.
    QVERIFY(!QFile::exists(path + QStringLiteral("-recheck")));
  }

  void writesLandInTheOrderAsked() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    PreferenceStore store(path);
    QVERIFY(store.write(QStringLiteral("k"), QStringLiteral("old")));
    QSignalSpy changes(&store, &PreferenceStore::valueChanged);
    // The tasks are held rather than awaited, so these writes are only queued when memory is read
    // below.
    auto first = store.setString(QStringLiteral("k"), QStringLiteral("a"));
    auto second = store.setString(QStringLiteral("k"), QStringLiteral("b"));
    auto doomed = store.setBool(QStringLiteral("gone"), true);
    // Memory changes only once a write is on disk.
    QCOMPARE(store.getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("old")));
    // A synchronous write comes after the asynchronous ones asked for before it, and so does its memory.
    QVERIFY(store.write(QStringLiteral("k"), QStringLiteral("c")));
    QVERIFY(store.erase(QStringLiteral("gone")));
    QCOMPARE(store.getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("c")));
    QVERIFY(!store.containsKey(QStringLiteral("gone")));
    // The five signals are a, b, the flag set, c and the flag erased; "old" was written before the
    // spy existed. Index 2 is therefore the flag, between b and c.
    QCOMPARE(changes.count(), 5);
    QCOMPARE(changes.at(2).at(0).toString(), QStringLiteral("gone"));
    // Tasks finished after a later write still report success, and finishing them must not put an
    // older value back into memory.
    QVERIFY(runTask(std::move(first)));
    QVERIFY(runTask(std::move(second)));
    QVERIFY(runTask(std::move(doomed)));
    QCOMPARE(store.getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("c")));
    PreferenceStore reopened(path);
    QCOMPARE(reopened.keys(), QStringList{QStringLiteral("k")});
    QCOMPARE(reopened.getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("c")));
  }

  void failedWriteKeepsThePreviousValue_data() {
    QTest::addColumn<bool>("removal");
    QTest::addColumn<bool>("synchronous");
    QTest::newRow("set") << false << false;
    QTest::newRow("write") << false << true;
    QTest::newRow("remove") << true << false;
    QTest::newRow("erase") << true << true;
  }

  void failedWriteKeepsThePreviousValue() {
    QFETCH(bool, removal);
    QFETCH(bool, synchronous);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    PreferenceStore store(path);
    QVERIFY(store.write(QStringLiteral("kept"), QStringLiteral("before")));
    // SQLite itself refuses the statements, so the failure reaches the store as a real database
    // error.
    QVERIFY(installRefusals(path));
    QSignalSpy changes(&store, &PreferenceStore::valueChanged);
    // The two flags choose one of four calls, so that the same expectations hold for each of them.
    auto refusedWrite = [&]() -> bool {
      if (synchronous) {
        return removal ? store.erase(QStringLiteral("kept"))
                       : store.write(QStringLiteral("kept"), QStringLiteral("refused"));
      }
      return removal ? runTask(store.remove(QStringLiteral("kept")))
                     : runTask(store.setString(QStringLiteral("kept"), QStringLiteral("refused")));
    };
    QVERIFY(!refusedWrite());
    QCOMPARE(store.getString(QStringLiteral("kept")), std::optional<QString>(QStringLiteral("before")));
    // Nothing changed, so nothing is announced.
    QCOMPARE(changes.count(), 0);
    // The queue goes on after a failure.
    QVERIFY(runTask(store.setString(QStringLiteral("next"), QStringLiteral("x"))));
    // A second store shows that the file kept the old value too, not just the first store's
    // memory.
    PreferenceStore reopened(path);
    QCOMPARE(reopened.getString(QStringLiteral("kept")), std::optional<QString>(QStringLiteral("before")));
    QCOMPARE(reopened.getString(QStringLiteral("next")), std::optional<QString>(QStringLiteral("x")));
  }

  void destroyingTheStoreFinishesQueuedWrites() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    auto* store = new PreferenceStore(path);
    // These tasks outlive the store and are awaited after it is deleted, so their results must not
    // depend on the object.
    std::vector<QCoro::Task<bool>> writes;
    for (int i = 0; i < 20; ++i) writes.push_back(store->setInt(QStringLiteral("n%1").arg(i), i));
    // Writing two million characters takes time, so the delete most likely meets a queue that is
    // not yet empty.
    writes.push_back(store->setString(QStringLiteral("big"), QString(2'000'000, QLatin1Char('z'))));
    writes.push_back(store->remove(QStringLiteral("n0")));
    delete store;
    // The waiters still learn that their writes reached the disk.
    for (auto& write : writes) QVERIFY(runTask(std::move(write)));
    PreferenceStore reopened(path);
    // 20 numbers and the long text make 21 keys, less the removed one. The count also shows that
    // the removal ran after the write of the same key.
    QCOMPARE(reopened.keys().size(), 20);
    QVERIFY(!reopened.containsKey(QStringLiteral("n0")));
    QCOMPARE(reopened.getInt(QStringLiteral("n19")), std::optional<qint64>(19));
    QCOMPARE(reopened.getString(QStringLiteral("big"))->size(), 2'000'000);
  }

  void killBetweenWritesKeepsTheFirst() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    // The store is opened only after the fork, in the child, because an SQLite connection must not
    // be carried into a forked process.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      PreferenceStore store(path);
      store.write(QStringLiteral("first"), QStringLiteral("written"));
      // Die without any clean-up between the two writes.
      kill(getpid(), SIGKILL);
      store.write(QStringLiteral("second"), QStringLiteral("never"));
      // Reached only if the signal did not end the process. _exit keeps the child from going on
      // with the remaining tests.
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // True only if a signal ended the child; an ordinary exit fails here.
    QVERIFY(WIFSIGNALED(status));
    PreferenceStore store(path);
    QCOMPARE(store.getString(QStringLiteral("first")), std::optional<QString>(QStringLiteral("written")));
    QVERIFY(!store.containsKey(QStringLiteral("second")));
    // A log left by a killed process is recovered on opening and does not count as damage.
    QVERIFY(store.quarantinedPath().isEmpty());
  }
};

// The tasks and waits need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(PreferenceStoreTest)
#include "tst_preference_store.moc"
