#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include "core/storage/credential_store.h"
#include "private_keyring.h"
#include "task_runner.h"

using tovan::CredentialStoreException;
using tovan::KeychainCredentialStore;
using tovan::testing::PrivateKeyring;
using tovan::testing::runTask;

namespace {

// Set in the child that runs a case against the bus its parent started.
constexpr char kChildVariable[] = "TOVAN_TEST_KEYCHAIN_CHILD";

bool inChild() { return qEnvironmentVariableIsSet(kChildVariable); }

// Runs a task on the keyring store and answers the thread it resumed on with what it produced.
template <typename T>
QCoro::Task<std::pair<QThread*, T>> resumedOn(QCoro::Task<T> task) {
  T value = co_await std::move(task);
  co_return std::pair(QThread::currentThread(), std::move(value));
}

QCoro::Task<QThread*> resumedOn(QCoro::Task<void> task) {
  co_await std::move(task);
  co_return QThread::currentThread();
}

// Runs the test function again in a program of its own on the given bus. The process's connection to a session bus
// ends the process when the bus goes, so the bus outlives the program that used it.
int runInChild(const QString& function, const QString& busAddress) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(), {function});
  if (!child.waitForFinished(60000)) {
    child.kill();
    child.waitForFinished();
    return -1;
  }
  return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// Runs the test function again in a program of its own against a private keyring in a scratch home; -1 when that
// keyring did not start.
int runInChildWithKeyring(const QString& function) {
  const QTemporaryDir home;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home.path());
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
  PrivateKeyring keyring;
  const QString failure = keyring.start(environment, "test");
  if (!failure.isEmpty()) {
    qWarning().noquote() << failure;
    return -1;
  }
  return runInChild(function, keyring.address());
}

}  // namespace

class KeychainCredentialStoreTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Every call fails as the store's own error and resumes its caller on the caller's thread.
  void withoutAKeyringEveryCallFails() {
    if (!inChild()) {
      const QTemporaryDir scratch;
      QCOMPARE(runInChild(QString::fromLatin1(QTest::currentTestFunction()),
                          QStringLiteral("unix:path=%1").arg(scratch.filePath(QStringLiteral("no-bus")))),
               0);
      return;
    }
    KeychainCredentialStore store(QStringLiteral("TovanTest"));
    QVERIFY_THROWS_EXCEPTION(CredentialStoreException, runTask(store.read(QStringLiteral("token")), 20000));
    QVERIFY_THROWS_EXCEPTION(CredentialStoreException,
                             runTask(store.write(QStringLiteral("token"), QStringLiteral("secret")), 20000));
    QVERIFY_THROWS_EXCEPTION(CredentialStoreException, runTask(store.remove(QStringLiteral("token")), 20000));
  }

  // Written, read, replaced and removed through the keyring's thread; answers come back on the caller's thread.
  void keepsSecretsInTheKeyring() {
    if (!inChild()) {
      if (!PrivateKeyring::available()) QSKIP("needs dbus-daemon and gnome-keyring-daemon");
      QCOMPARE(runInChildWithKeyring(QString::fromLatin1(QTest::currentTestFunction())), 0);
      return;
    }
    KeychainCredentialStore store(QStringLiteral("TovanTest"));
    const QString key = QStringLiteral("token");
    QThread* const main = QThread::currentThread();

    const auto [missingOn, missing] = runTask(resumedOn(store.read(key)), 20000);
    QCOMPARE(missingOn, main);
    QCOMPARE(missing, std::nullopt);
    // Removing a missing entry succeeds.
    QCOMPARE(runTask(resumedOn(store.remove(key)), 20000), main);

    QCOMPARE(runTask(resumedOn(store.write(key, QStringLiteral("first"))), 20000), main);
    QCOMPARE(runTask(store.read(key), 20000), std::optional(QStringLiteral("first")));
    runTask(store.write(key, QStringLiteral("第二")), 20000);
    QCOMPARE(runTask(store.read(key), 20000), std::optional(QStringLiteral("第二")));
    // Other keys of the service are apart.
    QCOMPARE(runTask(store.read(QStringLiteral("other")), 20000), std::nullopt);

    runTask(store.remove(key), 20000);
    QCOMPARE(runTask(store.read(key), 20000), std::nullopt);
  }

  // A locked keyring finds nothing and takes nothing: qtkeychain reads no entry, a write fails.
  void lockedKeyringReadsNothingAndRefusesWrites() {
    if (!inChild()) {
      if (!PrivateKeyring::available()) QSKIP("needs dbus-daemon and gnome-keyring-daemon");
      QCOMPARE(runInChildWithKeyring(QString::fromLatin1(QTest::currentTestFunction())), 0);
      return;
    }
    KeychainCredentialStore store(QStringLiteral("TovanTest"));
    const QString key = QStringLiteral("token");
    runTask(store.write(key, QStringLiteral("stored")), 20000);
    QProcess lock;
    lock.start(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.secrets"),
         QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service.Lock"),
         QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")});
    QVERIFY(lock.waitForFinished(10000));
    QCOMPARE(lock.exitCode(), 0);

    QCOMPARE(runTask(store.read(key), 20000), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(CredentialStoreException, runTask(store.write(key, QStringLiteral("newer")), 20000));
  }

  // A read begun from another thread answers the next read of its key, unless that key was written meanwhile.
  void prefetchedReadAnswersTheNextRead() {
    if (!inChild()) {
      if (!PrivateKeyring::available()) QSKIP("needs dbus-daemon and gnome-keyring-daemon");
      QCOMPARE(runInChildWithKeyring(QString::fromLatin1(QTest::currentTestFunction())), 0);
      return;
    }
    KeychainCredentialStore store(QStringLiteral("TovanTest"));
    const QString key = QStringLiteral("token");
    runTask(store.write(key, QStringLiteral("stored")), 20000);

    QtConcurrent::run([&store, key] { store.prefetch(key); }).waitForFinished();
    QCOMPARE(runTask(store.read(key), 20000), std::optional(QStringLiteral("stored")));

    // Written after the prefetch: the read starts again and sees the new secret.
    store.prefetch(key);
    runTask(store.write(key, QStringLiteral("newer")), 20000);
    QCOMPARE(runTask(store.read(key), 20000), std::optional(QStringLiteral("newer")));

    store.prefetch(key);
    runTask(store.remove(key), 20000);
    QCOMPARE(runTask(store.read(key), 20000), std::nullopt);
  }
};

QTEST_GUILESS_MAIN(KeychainCredentialStoreTest)
#include "tst_keychain_credential_store.moc"
