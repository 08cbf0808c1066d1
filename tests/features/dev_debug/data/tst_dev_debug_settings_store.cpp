/*
 * Exercises the developer settings store against a PreferenceStore on a temporary file and an
 * in-memory credential store. The tests write raw keys, call the store, then look at both backends
 * to see what was saved and what was wiped. The central rule is that changing the server address
 * or the socket port deletes the keys outside the dev_debug prefix, while log switches and the
 * custom endpoint leave them alone. Save calls return tasks, which runTask drives to their result.
 * Stored data lives in locals of each test, so none passes from one to the next.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "core/storage/credential_keys.h"
#include "core/storage/preference_store.h"
#include "features/dev_debug/data/dev_debug_runtime_settings.h"
#include "features/dev_debug/data/preferences_dev_debug_settings_store.h"
#include "in_memory_credential_store.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

using Store = PreferencesDevDebugSettingsStore;

// A key-value store holding one developer key and the data of the current server.
struct Fixture {
  Fixture() : prefs(dir.filePath(QStringLiteral("p.sqlite"))), store(&prefs, &credentials) {
    prefs.write(Store::baseUrlKey(), QStringLiteral("http://10.0.0.5:8080"));
    prefs.write(Store::httpLogKey(), true);
    prefs.write(QStringLiteral("auth.persisted_state"), QStringLiteral("{\"token\":\"\"}"));
    prefs.write(QStringLiteral("device.installation_instance_id"), QStringLiteral("id"));
    prefs.write(QStringLiteral("chat.friend_dm.u1.snapshot"), QStringLiteral("{}"));
    credentials.entries.insert(authAccessTokenCredentialKey(), QStringLiteral("secret"));
  }
  // Treats every key outside the dev_debug prefix as server data. A fresh fixture yields three
  // keys, and a full wipe yields an empty list even though the log switch is still stored.
  QStringList serverData() const {
    QStringList keys = prefs.keys();
    keys.removeIf([](const QString& key) { return key.startsWith(QStringLiteral("dev_debug.")); });
    return keys;
  }

  // Must stay ahead of prefs, whose path is built from it during construction. Reverse destruction
  // then also drops prefs before the directory is removed.
  QTemporaryDir dir;
  PreferenceStore prefs;
  InMemoryCredentialStore credentials;
  Store store;
};

}  // namespace

class DevDebugSettingsStoreTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void emptyStoreReadsDefaults() {
    QTemporaryDir dir;
    PreferenceStore prefs(dir.filePath(QStringLiteral("p.sqlite")));
    InMemoryCredentialStore credentials;
    QCOMPARE(Store(&prefs, &credentials).read(), DevDebugSettings());
    QCOMPARE(DevDebugRuntimeSettings::settings(), DevDebugSettings());
  }

  void readsEveryKey() {
    Fixture fixture;
    fixture.prefs.write(Store::baseUrlKey(), QStringLiteral("  http://h:1/ "));
    fixture.prefs.write(Store::webSocketPortKey(), qint64(7001));
    // A key that holds only blanks reads as no value, not as an empty address.
    fixture.prefs.write(Store::customBaseUrlKey(), QStringLiteral("   "));
    fixture.prefs.write(Store::customWebSocketPortKey(), qint64(7002));
    fixture.prefs.write(Store::chatSendLogKey(), true);
    const DevDebugSettings settings = fixture.store.read();
    QCOMPARE(settings.baseUrlOverride, std::optional<QString>(QStringLiteral("http://h:1")));
    QCOMPARE(settings.webSocketPortOverride, std::optional<int>(7001));
    QCOMPARE(settings.customBaseUrl, std::nullopt);
    QCOMPARE(settings.customWebSocketPort, std::optional<int>(7002));
    QVERIFY(settings.httpLogEnabled);
    // The one switch checked here that nobody wrote, so it falls back to off. The HTTP switch is
    // on because the fixture stored it.
    QVERIFY(!settings.parsedLogEnabled);
    QVERIFY(settings.chatSendLogEnabled);
  }

  void serverChangeClearsTheOldServersData_data() {
    QTest::addColumn<QString>("baseUrl");  // null: none
    QTest::addColumn<bool>("changed");
    QTest::newRow("same after trimming and one slash") << QStringLiteral(" http://10.0.0.5:8080/ ") << false;
    QTest::newRow("another server") << QStringLiteral("https://other.test") << true;
    QTest::newRow("cleared") << QString() << true;
    QTest::newRow("blank is cleared") << QStringLiteral("   ") << true;
  }

  void serverChangeClearsTheOldServersData() {
    QFETCH(QString, baseUrl);
    QFETCH(bool, changed);
    Fixture fixture;
    const QStringList before = fixture.serverData();
    // Guards the comparisons below, which would prove nothing if there were no server data to
    // lose.
    QVERIFY(!before.isEmpty());
    // A null column becomes nullopt, an explicit request to clear, while "   " is passed on as
    // text and the store itself has to treat it as blank.
    QCOMPARE(
        runTask(fixture.store.saveBaseUrlOverride(baseUrl.isNull() ? std::nullopt : std::optional<QString>(baseUrl))),
        changed);
    QCOMPARE(fixture.serverData(), changed ? QStringList() : before);
    QCOMPARE(fixture.credentials.entries.contains(authAccessTokenCredentialKey()), !changed);
    // The wipe must spare the developer's own switches, even when the server changes.
    QVERIFY(fixture.prefs.getBool(Store::httpLogKey()).value_or(false));
    const auto expected = baseUrl.trimmed().isEmpty()
                              ? std::nullopt
                              : std::optional<QString>(changed ? baseUrl : QStringLiteral("http://10.0.0.5:8080"));
    QCOMPARE(fixture.prefs.getString(Store::baseUrlKey()), expected);
  }

  void portOverrideIsSanitised_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");  // 0: key removed
    QTest::addColumn<bool>("changed");
    QTest::newRow("valid") << QStringLiteral(" 8081 ") << 8081 << true;
    QTest::newRow("same as stored") << QStringLiteral("7000") << 7000 << false;
    // Text that is not a port from 1 to 65535 removes the override instead of being refused. Going
    // from 7000 to no override counts as a change, so the server data goes too.
    QTest::newRow("zero") << QStringLiteral("0") << 0 << true;
    QTest::newRow("too large") << QStringLiteral("65536") << 0 << true;
    QTest::newRow("letters") << QStringLiteral("80a") << 0 << true;
  }

  void portOverrideIsSanitised() {
    QFETCH(QString, text);
    QFETCH(int, stored);
    QFETCH(bool, changed);
    Fixture fixture;
    // Written straight to the preferences, so setting up the old port does not itself trigger a
    // wipe.
    fixture.prefs.write(Store::webSocketPortKey(), qint64(7000));
    QCOMPARE(runTask(fixture.store.saveWebSocketPortOverride(text)), changed);
    QCOMPARE(fixture.prefs.getInt(Store::webSocketPortKey()), stored ? std::optional<qint64>(stored) : std::nullopt);
    QCOMPARE(fixture.serverData().isEmpty(), changed);

    // Nothing stored and nothing asked for is no change.
    Fixture empty;
    QVERIFY(!runTask(empty.store.saveWebSocketPortOverride(QStringLiteral("x"))));
    QVERIFY(!empty.serverData().isEmpty());
  }

  void customEndpointIsValidatedBeforeWriting_data() {
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("valid");
    QTest::newRow("valid, slash dropped") << QStringLiteral(" https://custom.test/ ") << 443 << true;
    // The socket scheme is accepted as well as the web one, and port 1 is the lowest valid value.
    QTest::newRow("websocket scheme") << QStringLiteral("wss://custom.test") << 1 << true;
    QTest::newRow("no host") << QStringLiteral("http://") << 80 << false;
    QTest::newRow("other scheme") << QStringLiteral("ftp://custom.test") << 21 << false;
    QTest::newRow("not an address") << QStringLiteral("custom.test") << 80 << false;
    QTest::newRow("blank") << QStringLiteral("  ") << 80 << false;
    QTest::newRow("port zero") << QStringLiteral("https://custom.test") << 0 << false;
    QTest::newRow("port too large") << QStringLiteral("https://custom.test") << 65536 << false;
  }

  void customEndpointIsValidatedBeforeWriting() {
    QFETCH(QString, baseUrl);
    QFETCH(int, port);
    QFETCH(bool, valid);
    Fixture fixture;
    if (valid) {
      runTask(fixture.store.saveCustomEndpoint(baseUrl, port));
      QCOMPARE(fixture.store.read().customBaseUrl,
               std::optional<QString>(baseUrl.trimmed().chopped(baseUrl.trimmed().endsWith(QLatin1Char('/')) ? 1 : 0)));
      QCOMPARE(fixture.store.read().customWebSocketPort, std::optional<int>(port));
    } else {
      try {
        runTask(fixture.store.saveCustomEndpoint(baseUrl, port));
        QFAIL("expected a refusal");
      } catch (const std::invalid_argument& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Invalid custom endpoint"));
      }
      QVERIFY(!fixture.prefs.containsKey(Store::customBaseUrlKey()));
      QVERIFY(!fixture.prefs.containsKey(Store::customWebSocketPortKey()));
    }
    // Remembering a custom endpoint does not switch the current server, so its data stays in both
    // branches.
    QVERIFY(!fixture.serverData().isEmpty());
  }

  void logSwitchesAreSavedWithoutClearing() {
    Fixture fixture;
    DevDebugSettings wanted;
    // The arguments are positional: HTTP, parsed, socket, presence, chat send. The fixture stored
    // the HTTP switch as on, so false here proves that a save can also turn one off.
    wanted = wanted.copyWith(false, true, true, false, true);
    runTask(fixture.store.saveLogSettings(wanted));
    DevDebugSettings read = fixture.store.read();
    QVERIFY(!read.httpLogEnabled);
    QVERIFY(read.parsedLogEnabled);
    QVERIFY(read.webSocketLogEnabled);
    QVERIFY(!read.webSocketPresenceLogEnabled);
    QVERIFY(read.chatSendLogEnabled);
    runTask(fixture.store.saveWebSocketPresenceLogEnabled(true));
    runTask(fixture.store.saveHttpLogEnabled(true));
    read = fixture.store.read();
    QVERIFY(read.webSocketPresenceLogEnabled && read.httpLogEnabled);
    QVERIFY(!fixture.serverData().isEmpty());
  }

  void settingsValueSemantics() {
    DevDebugSettings a;
    a.baseUrlOverride = QStringLiteral("http://h");
    DevDebugSettings b = a.copyWith(true);
    QVERIFY(a != b);
    QCOMPARE(b.baseUrlOverride, a.baseUrlOverride);
    // Only the first switch was altered, so setting it back must restore equality, and equal
    // values must hash alike.
    QCOMPARE(b.copyWith(false), a);
    QCOMPARE(qHash(b.copyWith(false)), qHash(a));
    DevDebugSettings emptyText;
    // An optional that holds a null string is still engaged, so it differs from having no
    // override.
    emptyText.baseUrlOverride = QString();
    QVERIFY(emptyText != DevDebugSettings());
  }
};

QTEST_GUILESS_MAIN(DevDebugSettingsStoreTest)
#include "tst_dev_debug_settings_store.moc"
