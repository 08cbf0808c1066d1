#include <sys/wait.h>
#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "core/storage/preference_store.h"
#include "task_runner.h"

using tovan::PreferenceStore;
using tovan::testing::runTask;

class PreferenceStoreTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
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
    const QList<PreferenceStore::Value> values{
        QStringLiteral("聊天 \"quoted\" '; DROP TABLE preferences; --"),
        QString(),
        true,
        qint64(9007199254740993LL),
        0.1 + 0.2,
        QStringList{QStringLiteral("一"), QString(), QStringLiteral("[\"x\"]")},
    };
    {
      PreferenceStore store(path);
      QVERIFY(store.write(key, values[kind]));
    }
    PreferenceStore reopened(path);
    const auto read = reopened.value(key);
    QVERIFY(read.has_value());
    QCOMPARE(read->index(), values[kind].index());
    QVERIFY(*read == values[kind]);
    // A value never reads back as another type.
    if (kind != 0 && kind != 1) QVERIFY(!reopened.getString(key).has_value());
  }

  void removeKeysAndContains() {
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath(QStringLiteral("p.sqlite")));
    QVERIFY(runTask(store.setString(QStringLiteral("b"), QStringLiteral("x"))));
    QVERIFY(runTask(store.setBool(QStringLiteral("a"), false)));
    QCOMPARE(store.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(store.containsKey(QStringLiteral("a")));
    QCOMPARE(store.getBool(QStringLiteral("a")), std::optional<bool>(false));
    QVERIFY(runTask(store.remove(QStringLiteral("a"))));
    QVERIFY(runTask(store.remove(QStringLiteral("missing"))));
    QVERIFY(!store.containsKey(QStringLiteral("a")));
    PreferenceStore reopened(dir.filePath(QStringLiteral("p.sqlite")));
    QCOMPARE(reopened.keys(), QStringList{QStringLiteral("b")});
  }

  void damagedFileStartsEmptyAndIsKeptAside() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(4096, 'x'));
    }
    PreferenceStore store(path);
    QVERIFY(store.keys().isEmpty());
    QVERIFY(!store.quarantinedPath().isEmpty());
    QVERIFY(QFile::exists(store.quarantinedPath()));
    QVERIFY(store.write(QStringLiteral("k"), QStringLiteral("v")));
    PreferenceStore reopened(path);
    QCOMPARE(reopened.getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
  }

  void killBetweenWritesKeepsTheFirst() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      PreferenceStore store(path);
      store.write(QStringLiteral("first"), QStringLiteral("written"));
      // Die without any clean-up between the two writes.
      kill(getpid(), SIGKILL);
      store.write(QStringLiteral("second"), QStringLiteral("never"));
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    QVERIFY(WIFSIGNALED(status));
    PreferenceStore store(path);
    QCOMPARE(store.getString(QStringLiteral("first")), std::optional<QString>(QStringLiteral("written")));
    QVERIFY(!store.containsKey(QStringLiteral("second")));
    QVERIFY(store.quarantinedPath().isEmpty());
  }
};

QTEST_GUILESS_MAIN(PreferenceStoreTest)
#include "tst_preference_store.moc"
