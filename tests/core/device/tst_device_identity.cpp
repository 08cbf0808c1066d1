/*
 * Checks how the provider treats the stored installation id: a lower-case version 4 UUID is kept,
 * and anything else is replaced by a new id that is written back. Each row works on its own
 * database file, and a spy on the store's change signal tells a kept id from a rewritten one.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "core/device/preferences_device_identity_provider.h"
#include "core/storage/preference_store.h"
#include "task_runner.h"

using namespace tovan;
using tovan::testing::runTask;

namespace {
const QString kKey = QStringLiteral("device.installation_instance_id");
// The third group starts with the version digit 4; the "version 1" row differs from this id in
// that digit alone.
const QString kValid = QStringLiteral("0f8e2a4c-1b3d-4e5f-9a7b-6c5d4e3f2a1b");
}  // namespace

class DeviceIdentityTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void storedIdIsKeptOrReplaced_data() {
    QTest::addColumn<QString>("stored");  // null: nothing stored
    QTest::addColumn<bool>("kept");
    QTest::newRow("valid") << kValid << true;
    QTest::newRow("valid with blanks: returned trimmed, not rewritten")
        << QStringLiteral("  ") + kValid + QStringLiteral("\n") << true;
    QTest::newRow("upper case") << kValid.toUpper() << false;
    QTest::newRow("version 1") << QStringLiteral("0f8e2a4c-1b3d-1e5f-9a7b-6c5d4e3f2a1b") << false;
    QTest::newRow("other text") << QStringLiteral("device-1") << false;
    QTest::newRow("empty") << QString(QLatin1String("")) << false;
    QTest::newRow("nothing stored") << QString() << false;
  }

  void storedIdIsKeptOrReplaced() {
    QFETCH(QString, stored);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath(QStringLiteral("p.sqlite")));
    // A null string leaves the key unwritten, while an empty one that is not null is stored.
    if (!stored.isNull()) QVERIFY(store.write(kKey, stored));
    // Created after the value is planted, so that write is not counted.
    QSignalSpy writes(&store, &PreferenceStore::valueChanged);
    PreferencesDeviceIdentityProvider provider(&store);

    const DeviceIdentity identity = runTask(provider.load());
    QCOMPARE(identity.platform, QStringLiteral("windows"));
    if (kept) {
      QCOMPARE(identity.installationInstanceId, kValid);
      QCOMPARE(writes.size(), 0);
      // The blanks are still in the store; only the returned id is trimmed.
      QCOMPARE(store.getString(kKey), std::optional<QString>(stored));
    } else {
      QVERIFY(identity.installationInstanceId != stored.trimmed());
      QCOMPARE(store.getString(kKey), std::optional<QString>(identity.installationInstanceId));
      // A second load, and a reopened store, give the same id.
      QCOMPARE(runTask(provider.load()), identity);
      PreferenceStore reopened(dir.filePath(QStringLiteral("p.sqlite")));
      QCOMPARE(runTask(PreferencesDeviceIdentityProvider(&reopened).load()), identity);
    }
  }
};

QTEST_GUILESS_MAIN(DeviceIdentityTest)
#include "tst_device_identity.moc"
