/*
 * Tests the view model behind the developer settings screen, from loading stored values through
 * editing to saving or wiping local data. Edits change only the view model's state; a save writes
 * them to the store and applies the log switches to the running process, while a new server waits
 * for the next start. Loading has to come first, since saves are ignored before it. The tests
 * share a process-wide deployment table and runtime settings, which init() resets. Wiping goes
 * through two callbacks, a reset and a completion, and gates hold the reset open so that a test
 * can act in the middle of it.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

#include "async_gate.h"
#include "core/network/api_config.h"
#include "core/network/api_deployment.h"
#include "core/storage/credential_keys.h"
#include "core/storage/preference_store.h"
#include "features/dev_debug/data/dev_debug_runtime_settings.h"
#include "features/dev_debug/data/preferences_dev_debug_settings_store.h"
#include "features/dev_debug/domain/dev_debug_save_snapshot.h"
#include "features/dev_debug/domain/dev_debug_settings_view_model.h"
#include "in_memory_credential_store.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

using Selection = DevDebugEnvironmentSelection;
using Store = PreferencesDevDebugSettingsStore;

// Shared by the deployment table and the expectations, so a match depends on the same text in
// both.
const QString kProduction = QStringLiteral("https://api.example.test");
const QString kTestServer = QStringLiteral("http://10.0.0.5:8080");
const QString kDevA = QStringLiteral("http://10.0.0.6:8080");
const QString kDevB = QStringLiteral("http://10.0.0.7:9090");

// Row order matters, because tests pick rows by index and each row maps to its own selection.
// Production has no socket port, while the second development row differs from the others in both
// ports, 9090 and 9091, so a mix-up of rows shows.
ApiDeployment deployment() {
  ApiDeployment d;
  d.productionBaseUrl = kProduction;
  d.environments = {{QStringLiteral("生产环境"), kProduction, std::nullopt},
                    {QStringLiteral("测试环境"), kTestServer, 8081},
                    {QStringLiteral("开发环境 1"), kDevA, 8081},
                    {QStringLiteral("开发环境 2"), kDevB, 9091}};
  return d;
}

// Reads the table through ApiConfig, so it works only after init() has installed the deployment.
ApiEnvironment row(int index) { return ApiConfig::environments().at(index); }

// A developer view model over a temporary key-value store that also holds the data of a signed-in account.
struct Fixture {
  // With the default empty callbacks a fixture can load and save, but clearLocalData() would end
  // in its failure message.
  explicit Fixture(DevDebugSettingsViewModel::Callback clearAll = {}, DevDebugSettingsViewModel::Callback done = {})
      : prefs(new PreferenceStore(dir.filePath(QStringLiteral("p.sqlite")))),
        store(std::make_shared<Store>(prefs, &credentials)),
        viewModel(store, std::move(clearAll), std::move(done)) {
    prefs->write(QStringLiteral("auth.persisted_state"), QStringLiteral("{}"));
    prefs->write(QStringLiteral("chat.friend_dm.u1.snapshot"), QStringLiteral("{}"));
    credentials.entries.insert(authAccessTokenCredentialKey(), QStringLiteral("token"));
  }
  // Runs before the members are destroyed, so the preferences are gone before dir removes their
  // file. Deleting null does nothing, which lets a test delete them early.
  ~Fixture() { delete prefs; }

  // Lists what a server change has to wipe: a fresh fixture gives two keys, and the developer's
  // own settings are left out.
  QStringList accountKeys() const {
    QStringList keys = prefs->keys();
    keys.removeIf([](const QString& key) { return key.startsWith(QStringLiteral("dev_debug.")); });
    return keys;
  }
  void save() { runTask(viewModel.save()); }

  QTemporaryDir dir;
  // Owned by the fixture but held as a plain pointer, so that one test can destroy it while the
  // view model is still alive.
  PreferenceStore* prefs;
  InMemoryCredentialStore credentials;
  std::shared_ptr<Store> store;
  DevDebugSettingsViewModel viewModel;
};

}  // namespace

class DevDebugSettingsViewModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls this before each test function and each data row, so a server or switch left by
  // one case cannot reach the next.
  void init() {
    ApiDeployment::setCurrent(deployment());
    DevDebugRuntimeSettings::setSettings({});
  }
  // Takes the test table out of the process-wide slot once the last test is done.
  void cleanupTestCase() { ApiDeployment::setCurrent(std::nullopt); }

  void selectionForBaseUrl_data() {
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<Selection>("selection");
    QTest::newRow("production") << kProduction << Selection::production;
    QTest::newRow("blanks and one slash")
        << (QStringLiteral("  ") + kDevA + QStringLiteral("/ ")) << Selection::devServerA;
    QTest::newRow("second development row") << kDevB << Selection::devServerB;
    // Only one trailing slash is dropped, so the address still ends in a slash and matches no row.
    QTest::newRow("two slashes") << (kTestServer + QStringLiteral("//")) << Selection::custom;
    // The comparison is case-sensitive, even for the scheme.
    QTest::newRow("case differs") << QStringLiteral("HTTPS://api.example.test") << Selection::custom;
    QTest::newRow("unknown") << QStringLiteral("http://192.168.1.9:1") << Selection::custom;
  }
  void selectionForBaseUrl() {
    QFETCH(QString, baseUrl);
    QFETCH(Selection, selection);
    QCOMPARE(devDebugSelectionForBaseUrl(baseUrl), selection);
  }

  void firstStartShowsProductionWithEverythingOff() {
    Fixture fixture;
    // Nothing may be saved before load(), or defaults could overwrite what is stored.
    QVERIFY(!fixture.viewModel.canSave());
    fixture.viewModel.load();
    const auto& state = fixture.viewModel.state();
    QVERIFY(state.loaded);
    QCOMPARE(state.selection, Selection::production);
    QCOMPARE(state.customBaseUrl, QString());
    QCOMPARE(state.customWebSocketPort, QString());
    QCOMPARE(state.settings, DevDebugSettings());
    QVERIFY(fixture.viewModel.canSave());
    // The https address gives wss, and no port appears because the production row has none and no
    // override is stored.
    QCOMPARE(fixture.viewModel.pendingWebSocketUri(),
             std::optional(QStringLiteral("wss://api.example.test/api/v1/ws")));
  }

  void loadShowsTheStoredServer_data() {
    QTest::addColumn<QString>("override");
    QTest::addColumn<int>("overridePort");       // 0: none
    QTest::addColumn<QString>("customBaseUrl");  // null: none stored
    QTest::addColumn<Selection>("selection");
    QTest::addColumn<QString>("customText");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<bool>("remembered");
    QTest::newRow("table row") << kTestServer << 8081 << QString() << Selection::testServer << QString() << QString()
                               << false;
    // An address outside the table fills the custom fields and is remembered, so that choosing
    // another row does not lose it.
    QTest::newRow("unmatched override") << QStringLiteral("http://192.168.1.9:7000") << 7001 << QString()
                                        << Selection::custom << QStringLiteral("http://192.168.1.9:7000")
                                        << QStringLiteral("7001") << true;
    // A stored custom endpoint wins over the override for the text fields. They show its address
    // and port 7002, and the override is not remembered.
    QTest::newRow("unmatched with a stored endpoint")
        << QStringLiteral("http://192.168.1.9:7000") << 7001 << QStringLiteral("http://172.16.0.2:80")
        << Selection::custom << QStringLiteral("http://172.16.0.2:80") << QStringLiteral("7002") << false;
  }
  void loadShowsTheStoredServer() {
    QFETCH(QString, override);
    QFETCH(int, overridePort);
    QFETCH(QString, customBaseUrl);
    QFETCH(Selection, selection);
    QFETCH(QString, customText);
    QFETCH(QString, portText);
    QFETCH(bool, remembered);
    Fixture fixture;
    fixture.prefs->write(Store::baseUrlKey(), override);
    if (overridePort) fixture.prefs->write(Store::webSocketPortKey(), qint64(overridePort));
    if (!customBaseUrl.isNull()) {
      fixture.prefs->write(Store::customBaseUrlKey(), customBaseUrl);
      // The port is fixed, so a row with a stored endpoint must expect "7002" in its port field.
      fixture.prefs->write(Store::customWebSocketPortKey(), qint64(7002));
    }
    fixture.viewModel.load();
    const auto& state = fixture.viewModel.state();
    QCOMPARE(state.selection, selection);
    QCOMPARE(state.customBaseUrl, customText);
    QCOMPARE(state.customWebSocketPort, portText);
    QCOMPARE(state.unmatchedBaseUrl.has_value(), remembered);
  }

  void savingALanRowClearsTheAccountDataOnce() {
    Fixture fixture;
    fixture.viewModel.load();
    // The row brings its own socket port, 8081, which the save stores next to the address.
    fixture.viewModel.selectEnvironment(row(1));
    QCOMPARE(fixture.viewModel.state().selection, Selection::testServer);
    fixture.save();

    QCOMPARE(fixture.viewModel.state().message, std::optional(QStringLiteral("已清除本地数据，重启 App 后生效")));
    QVERIFY(!fixture.viewModel.state().saving);
    QCOMPARE(fixture.prefs->getString(Store::baseUrlKey()), std::optional(kTestServer));
    QCOMPARE(fixture.prefs->getInt(Store::webSocketPortKey()), std::optional<qint64>(8081));
    QVERIFY(fixture.accountKeys().isEmpty());
    QVERIFY(fixture.credentials.entries.isEmpty());
    // The running process keeps its server until the next start.
    QCOMPARE(DevDebugRuntimeSettings::settings().baseUrlOverride, std::nullopt);

    // Puts account data back as if the user had signed in again. Saving the same server a second
    // time is no change, so this key must survive and the message must not speak of clearing.
    fixture.prefs->write(QStringLiteral("auth.persisted_state"), QStringLiteral("{}"));
    fixture.save();
    QCOMPARE(fixture.viewModel.state().message, std::optional(QStringLiteral("已保存，重启 App 后生效")));
    QCOMPARE(fixture.accountKeys(), QStringList{QStringLiteral("auth.persisted_state")});
  }

  void savingProductionDropsTheOverrideAndKeepsTheTypedPort() {
    Fixture fixture;
    fixture.prefs->write(Store::baseUrlKey(), kDevA);
    fixture.prefs->write(Store::webSocketPortKey(), qint64(8081));
    fixture.viewModel.load();
    fixture.viewModel.selectCustom();
    // Typed while the custom choice is active, then carried over to production, whose row has no
    // port to replace it. The blanks are trimmed, so 7100 takes the place of the stored 8081.
    fixture.viewModel.updateCustomWebSocketPort(QStringLiteral(" 7100 "));
    fixture.viewModel.selectEnvironment(row(0));
    fixture.save();
    // Production is stored as the absence of an override, not as its address. Removing the old one
    // is still a server change, so the account data goes.
    QVERIFY(!fixture.prefs->containsKey(Store::baseUrlKey()));
    QCOMPARE(fixture.prefs->getInt(Store::webSocketPortKey()), std::optional<qint64>(7100));
    QVERIFY(fixture.accountKeys().isEmpty());
    QCOMPARE(fixture.viewModel.state().message, std::optional(QStringLiteral("已清除本地数据，重启 App 后生效")));
  }

  void anUnmatchedOverrideIsRememberedAsTheCustomEndpoint() {
    Fixture fixture;
    fixture.prefs->write(Store::baseUrlKey(), QStringLiteral("http://192.168.1.9:7000"));
    fixture.prefs->write(Store::webSocketPortKey(), qint64(7001));
    fixture.viewModel.load();
    fixture.viewModel.selectEnvironment(row(2));
    // The snapshot is worked out from the state alone, so what will be persisted can be checked
    // before anything is written.
    QCOMPARE(DevDebugSaveSnapshot::fromState(fixture.viewModel.state()).customBaseUrlToPersist,
             std::optional(QStringLiteral("http://192.168.1.9:7000")));
    fixture.save();
    QCOMPARE(fixture.prefs->getString(Store::customBaseUrlKey()),
             std::optional(QStringLiteral("http://192.168.1.9:7000")));
    // The old socket port moves along with the address: 7001 becomes the custom port, while the
    // override takes the row's address.
    QCOMPARE(fixture.prefs->getInt(Store::customWebSocketPortKey()), std::optional<qint64>(7001));
    QCOMPARE(fixture.prefs->getString(Store::baseUrlKey()), std::optional(kDevA));
    // Once stored as the custom endpoint, the address no longer needs remembering in the state.
    QVERIFY(!fixture.viewModel.state().unmatchedBaseUrl);
  }

  void customEndpointIsValidatedBeforeSaving_data() {
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baseUrlError");
    QTest::addColumn<QString>("portError");
    QTest::addColumn<QString>("pendingUri");  // empty: none
    const QString badUrl = QStringLiteral("请输入合法的 BaseUrl");
    const QString badPort = QStringLiteral("请输入 1-65535 的 WS 端口");
    QTest::newRow("valid") << QStringLiteral(" http://192.168.1.9:7000/ ") << QStringLiteral(" 7001 ") << QString()
                           << QString() << QStringLiteral("ws://192.168.1.9:7001/api/v1/ws");
    // The socket address keeps only host and port: "/base" is dropped, and 443 is written out
    // although it is the default for wss.
    QTest::newRow("https gives wss") << QStringLiteral("https://dev.example.test/base") << QStringLiteral("443")
                                     << QString() << QString()
                                     << QStringLiteral("wss://dev.example.test:443/api/v1/ws");
    QTest::newRow("no host") << QStringLiteral("http://") << QStringLiteral("7001") << badUrl << QString() << QString();
    QTest::newRow("other scheme") << QStringLiteral("ftp://h") << QStringLiteral("7001") << badUrl << QString()
                                  << QString();
    QTest::newRow("port zero") << QStringLiteral("http://h") << QStringLiteral("0") << QString() << badPort
                               << QString();
    QTest::newRow("port too large") << QStringLiteral("http://h") << QStringLiteral("65536") << QString() << badPort
                                    << QString();
    QTest::newRow("port with letters") << QStringLiteral("http://h") << QStringLiteral("80a") << QString() << badPort
                                       << QString();
    // Empty fields show no error, yet there is no address to connect to, so saving is still
    // refused.
    QTest::newRow("empty fields") << QStringLiteral("  ") << QString() << QString() << QString() << QString();
  }
  void customEndpointIsValidatedBeforeSaving() {
    QFETCH(QString, baseUrl);
    QFETCH(QString, port);
    QFETCH(QString, baseUrlError);
    QFETCH(QString, portError);
    QFETCH(QString, pendingUri);
    Fixture fixture;
    fixture.viewModel.load();
    fixture.viewModel.selectCustom();
    fixture.viewModel.updateCustomBaseUrl(baseUrl);
    fixture.viewModel.updateCustomWebSocketPort(port);
    // A reference, so the checks after the save see the updated state.
    const auto& vm = fixture.viewModel;
    // No error is compared as an empty string, which is why an empty error column means that the
    // field is accepted.
    QCOMPARE(vm.customBaseUrlError().value_or(QString()), baseUrlError);
    QCOMPARE(vm.customWebSocketPortError().value_or(QString()), portError);
    QCOMPARE(vm.pendingWebSocketUri().value_or(QString()), pendingUri);
    // A save is possible exactly when a socket address can be built from the fields.
    QCOMPARE(vm.canSave(), !pendingUri.isEmpty());

    // Saving is attempted for bad rows too, to show that save() itself refuses and does not rely
    // on the caller asking canSave() first.
    const QStringList before = fixture.prefs->keys();
    fixture.save();
    if (pendingUri.isEmpty()) {
      QCOMPARE(fixture.prefs->keys(), before);
      QCOMPARE(vm.state().message, std::nullopt);
    } else {
      // Only blanks and one slash are removed. The "/base" path, missing from the socket address,
      // is kept in the stored one.
      QString stored = baseUrl.trimmed();
      if (stored.endsWith(QLatin1Char('/'))) stored.chop(1);
      QCOMPARE(fixture.prefs->getString(Store::baseUrlKey()), std::optional(stored));
      QCOMPARE(fixture.prefs->getString(Store::customBaseUrlKey()), std::optional(stored));
      // A custom save writes the pair twice, as the active override and as the remembered
      // endpoint, and the two must agree.
      QCOMPARE(fixture.prefs->getInt(Store::webSocketPortKey()),
               fixture.prefs->getInt(Store::customWebSocketPortKey()));
      QCOMPARE(vm.state().customBaseUrl, stored);
      // Dereferencing is fine because only rows with a valid port get here. For " 7001 " the field
      // is rewritten as "7001".
      QCOMPARE(vm.state().customWebSocketPort, QString::number(*ApiConfig::parseWebSocketPort(port)));
    }
  }

  void logSwitchesTakeEffectAtOnceWithoutClearing() {
    Fixture fixture;
    // The running server is deliberately not the stored one, so the checks can tell whether a save
    // swaps it under the live process.
    DevDebugSettings running;
    running.baseUrlOverride = kTestServer;
    running.webSocketPortOverride = 8081;
    DevDebugRuntimeSettings::setSettings(running);
    fixture.prefs->write(Store::baseUrlKey(), kDevA);
    fixture.prefs->write(Store::webSocketPortKey(), qint64(8081));
    fixture.viewModel.load();
    // Attached after load(), so that only the three setters are counted, one signal each.
    QSignalSpy changed(&fixture.viewModel, &DevDebugSettingsViewModel::changed);
    fixture.viewModel.setHttpLogEnabled(true);
    fixture.viewModel.setWebSocketPresenceLogEnabled(true);
    fixture.viewModel.setChatSendLogEnabled(true);
    QCOMPARE(changed.size(), 3);
    QVERIFY(!DevDebugRuntimeSettings::settings().httpLogEnabled);  // nothing applies before the save

    fixture.save();
    const DevDebugSettings now = DevDebugRuntimeSettings::settings();
    QVERIFY(now.httpLogEnabled && now.webSocketPresenceLogEnabled && now.chatSendLogEnabled);
    QVERIFY(!now.parsedLogEnabled && !now.webSocketLogEnabled);
    // Only the switches are merged into the running settings. Taking over the stored address as
    // well would move a live process to another server.
    QCOMPARE(now.baseUrlOverride, running.baseUrlOverride);
    QCOMPARE(now.webSocketPortOverride, running.webSocketPortOverride);
    // The loaded row equals the stored address and port, so this save is no server change and both
    // account keys stay.
    QCOMPARE(fixture.accountKeys().size(), 2);
    QCOMPARE(fixture.viewModel.state().message, std::optional(QStringLiteral("已保存，重启 App 后生效")));
  }

  void aFailedSaveReportsAndKeepsTheRunningSettings() {
    Fixture fixture;
    fixture.viewModel.load();
    fixture.viewModel.setParsedLogEnabled(true);
    delete fixture.prefs;  // the store is gone: every write fails
    // Keeps the fixture's destructor from deleting the same object again.
    fixture.prefs = nullptr;
    fixture.save();
    QCOMPARE(fixture.viewModel.state().message, std::optional(QStringLiteral("保存失败，请稍后重试")));
    QVERIFY(!fixture.viewModel.state().saving);
    // The switch is on in the view model's state, but it must not reach the running process when
    // it could not be stored.
    QCOMPARE(DevDebugRuntimeSettings::settings(), DevDebugSettings());
  }

  void saveDoesNothingBeforeLoadOrWhileBusy() {
    AsyncGate gate;
    // The reset waits at the gate, which keeps the view model in its clearing state for as long as
    // the test needs.
    Fixture fixture([&]() -> QCoro::Task<void> { co_await gate.wait(); }, []() -> QCoro::Task<void> { co_return; });
    fixture.viewModel.setHttpLogEnabled(true);
    // Ignored because load() has not run, even though a switch was changed.
    fixture.save();
    QVERIFY(!fixture.prefs->containsKey(Store::httpLogKey()));

    fixture.viewModel.load();
    // Asked for again, so that the save refused below has a value it could have written.
    fixture.viewModel.setHttpLogEnabled(true);
    // The task starts running at the call and stops at the gate, so the clearing flag is already
    // set when the next line reads it.
    auto clearing = fixture.viewModel.clearLocalData();
    QVERIFY(fixture.viewModel.state().clearing);
    QVERIFY(!fixture.viewModel.canSave());
    fixture.save();
    QVERIFY(!fixture.prefs->containsKey(Store::httpLogKey()));
    // Must come before runTask, since the suspended reset cannot finish while the gate is shut.
    gate.open();
    runTask(std::move(clearing));
  }

  void clearingRunsTheResetThenItsCompletion() {
    QStringList calls;
    AsyncGate gate;
    Fixture fixture(
        [&]() -> QCoro::Task<void> {
          calls.append(QStringLiteral("reset"));
          co_await gate.wait();
        },
        [&]() -> QCoro::Task<void> {
          calls.append(QStringLiteral("complete"));
          co_return;
        });
    fixture.viewModel.load();
    fixture.viewModel.selectCustom();  // leaves no message behind
    auto first = fixture.viewModel.clearLocalData();
    auto second = fixture.viewModel.clearLocalData();  // ignored while clearing
    QVERIFY(fixture.viewModel.state().clearing);
    gate.open();
    runTask(std::move(first));
    runTask(std::move(second));
    // Shows two rules at once: the completion follows the reset, and the second request adds no
    // calls of its own.
    QCOMPARE(calls, (QStringList{QStringLiteral("reset"), QStringLiteral("complete")}));
    QCOMPARE(fixture.viewModel.state().message, std::optional(QStringLiteral("已清除本地数据")));
    QVERIFY(!fixture.viewModel.state().clearing);
  }

  void clearingFailures_data() {
    QTest::addColumn<bool>("hasReset");
    QTest::addColumn<bool>("hasCompletion");
    QTest::addColumn<bool>("resetFails");
    QTest::addColumn<QStringList>("calls");
    // The completion callback is present here but must not be called, as the wipe did not succeed.
    QTest::newRow("reset fails") << true << true << true << QStringList{QStringLiteral("reset")};
    QTest::newRow("no reset") << false << true << false << QStringList();
    QTest::newRow("no completion: nothing is wiped") << true << false << false << QStringList();
  }
  void clearingFailures() {
    QFETCH(bool, hasReset);
    QFETCH(bool, hasCompletion);
    QFETCH(bool, resetFails);
    QFETCH(QStringList, calls);
    // Declared before the fixture because both callbacks hold a reference to it.
    QStringList made;
    // Left empty when the row has no reset, which is how a missing callback is represented.
    DevDebugSettingsViewModel::Callback reset;
    if (hasReset) {
      reset = [&made, resetFails]() -> QCoro::Task<void> {
        made.append(QStringLiteral("reset"));
        // Thrown inside a coroutine, so it surfaces where the view model awaits the task, not at
        // the call.
        if (resetFails) throw std::runtime_error("disk full");
        co_return;
      };
    }
    DevDebugSettingsViewModel::Callback complete;
    if (hasCompletion) {
      complete = [&made]() -> QCoro::Task<void> {
        made.append(QStringLiteral("complete"));
        co_return;
      };
    }
    Fixture fixture(reset, complete);
    fixture.viewModel.load();
    runTask(fixture.viewModel.clearLocalData());
    QCOMPARE(made, calls);
    // All three rows end in the same message. A missing callback is reported as a failure, not
    // silently skipped.
    QCOMPARE(fixture.viewModel.state().message, std::optional(QStringLiteral("清除失败，请稍后重试")));
    QVERIFY(!fixture.viewModel.state().clearing);
  }

  void aViewModelGoneDuringTheResetStillCompletesIt() {
    AsyncGate gate;
    bool completed = false;
    QTemporaryDir dir;
    PreferenceStore prefs(dir.filePath(QStringLiteral("p.sqlite")));
    InMemoryCredentialStore credentials;
    // Held by a plain pointer because it is deleted while its own task is still suspended.
    auto* viewModel = new DevDebugSettingsViewModel(
        std::make_shared<Store>(&prefs, &credentials), [&]() -> QCoro::Task<void> { co_await gate.wait(); },
        [&]() -> QCoro::Task<void> {
          completed = true;
          co_return;
        });
    viewModel->load();
    QSignalSpy changed(viewModel, &DevDebugSettingsViewModel::changed);
    auto clearing = viewModel->clearLocalData();
    viewModel->dispose();
    delete viewModel;
    gate.open();
    // The task resumes after its view model is gone, so it needs its own hold on the completion
    // callback and must not touch members. Skipping the completion would leave a finished wipe
    // without its follow-up.
    runTask(std::move(clearing));
    QVERIFY(completed);
  }

  void disposeStopsNotifications() {
    Fixture fixture;
    fixture.viewModel.load();
    QSignalSpy changed(&fixture.viewModel, &DevDebugSettingsViewModel::changed);
    fixture.viewModel.dispose();
    // Would normally emit a change, as would a save. After dispose() both must stay silent,
    // although the object still exists.
    fixture.viewModel.selectCustom();
    fixture.save();
    QCOMPARE(changed.size(), 0);
    QVERIFY(fixture.viewModel.isDisposed());
  }

  void createOpensTheProcessWideStore() {
    QTemporaryDir dir;
    InMemoryCredentialStore credentials;
    // The factory is given no stores, so the process-wide ones have to be in place before it is
    // called.
    setDefaultCredentialStore(&credentials);
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("p.sqlite"))));
    PreferenceStore::instance().write(Store::baseUrlKey(), kDevB);
    // The returned view model is already loaded, so the caller does not call load() itself.
    const auto viewModel = runTask(createDevDebugSettingsViewModel({}, {}));
    QVERIFY(viewModel->state().loaded);
    QCOMPARE(viewModel->state().selection, Selection::devServerB);
    // No port override is stored, so 9091 comes from the table row that matches the address, and
    // http gives ws.
    QCOMPARE(viewModel->pendingWebSocketUri(), std::optional(QStringLiteral("ws://10.0.0.7:9091/api/v1/ws")));
    // Both process-wide slots are emptied before the local directory and credential store they
    // depend on go out of scope.
    PreferenceStore::setInstance(nullptr);
    setDefaultCredentialStore(nullptr);
  }
};

// Provides a main function with a core application and no GUI, which is enough for signals and
// coroutines.
QTEST_GUILESS_MAIN(DevDebugSettingsViewModelTest)
#include "tst_dev_debug_settings_view_model.moc"
