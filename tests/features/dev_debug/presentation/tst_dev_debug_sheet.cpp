/*
 * Drives the developer settings page with simulated mouse and key input in a real window over a
 * throwaway preference store. Host builds the stores, window, page and overlay; a case then finds
 * widgets by object name, clicks them and reads back visible text and stored values. Loading,
 * saving and clearing are asynchronous, so results are awaited with the QTRY macros, and an
 * AsyncGate holds an operation open where its busy state must be seen. Deployment, runtime
 * settings, theme and both stores are process-wide, so init() and Host set them before a page
 * exists.
 */
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <stdexcept>

#include "app/app_theme.h"
#include "app/appearance.h"
#include "app/display_shell.h"
#include "async_gate.h"
#include "core/network/api_deployment.h"
#include "core/storage/credential_store.h"
#include "core/storage/preference_store.h"
#include "features/dev_debug/data/dev_debug_runtime_settings.h"
#include "features/dev_debug/data/preferences_dev_debug_settings_store.h"
#include "features/dev_debug/presentation/dev_debug_controls.h"
#include "features/dev_debug/presentation/dev_debug_sheet.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_theme_colors.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

using Callback = DevDebugSheet::Callback;

// This address names no port, so together with the missing WebSocket port in deployment() the
// production row falls back to 443, the https default.
const QString kProduction = QStringLiteral("https://api.example.test");
// Has two roles: it is the address every Host hands to its page as the one in use, and it is also
// the second row of deployment(), so choosing that row and saving must store exactly this value.
const QString kTestServer = QStringLiteral("http://10.0.0.5:8080");

ApiDeployment deployment() {
  ApiDeployment d;
  d.productionBaseUrl = kProduction;
  // Each entry is a label, a base URL and an optional WebSocket port. The ports differ from those
  // in the URLs (8080 against 8081), so a row that showed the wrong one of the two would fail the
  // port line checks.
  d.environments = {{QStringLiteral("生产环境"), kProduction, std::nullopt},
                    {QStringLiteral("测试环境"), kTestServer, 8081},
                    {QStringLiteral("开发环境 1"), QStringLiteral("http://10.0.0.6:8080"), 8081},
                    {QStringLiteral("开发环境 2"), QStringLiteral("http://10.0.0.7:8080"), 8081}};
  return d;
}

// Removing the token waits for the gate when one is set, so that a save that clears data stays in progress.
class GatedCredentialStore final : public CredentialStore {
 public:
  // Reads find nothing and writes are dropped, so no credential is kept between steps and removal
  // is the one operation with a visible effect.
  QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
  QCoro::Task<void> write(QString, QString) override { co_return; }
  QCoro::Task<void> remove(QString) override {
    // With no gate set the coroutine finishes without suspending, which is what the cases that
    // don't look at the busy state rely on.
    if (gate) co_await gate->wait();
  }
  // Borrowed, not owned. It has to stay alive while a removal is waiting on it.
  AsyncGate* gate = nullptr;
};

// The page in a window with an overlay, over a temporary key-value store that holds an account's data.
struct Host {
  // The order matters: both stores are installed before the page is created, because the page
  // starts loading from them. The two keys written here stand for an account's data, and
  // accountKeys() reports them until a save clears them.
  explicit Host(Callback reset = {}, Callback complete = {}, DevDebugSheet::ViewModelFactory factory = {}) {
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("p.sqlite"))));
    PreferenceStore::instance().write(QStringLiteral("auth.persisted_state"), QStringLiteral("{}"));
    PreferenceStore::instance().write(QStringLiteral("chat.friend_dm.u1.snapshot"), QStringLiteral("{}"));
    setDefaultCredentialStore(&credentials);
    window.resize(720, 1100);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The back action captures this, so the page must not outlive the Host; the destructor deletes
    // it explicitly.
    page = new DevDebugSheet(
        kTestServer, std::move(reset), std::move(complete), [this] { ++backs; }, &window, std::move(factory));
    layout->addWidget(page);
    // Parented to the window, which deletes it.
    new OverlayLayer(&window);
    window.show();
  }
  // The body runs before any member is destroyed, so the page goes first, while the window,
  // credential store and folder still exist. The preference store is then taken down before the
  // temporary folder holding its file is removed. The page is a QPointer, so if a case has already
  // deleted it this deletes null, which does nothing.
  ~Host() {
    delete page;
    setDefaultCredentialStore(nullptr);
    PreferenceStore::setInstance(nullptr);
  }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    // The search starts at the window and is recursive, so it also reaches widgets that are not
    // inside the page. A wrong name or type gives null.
    return window.findChild<T*>(name);
  }
  // Both conditions are needed: the view model can only be used once it exists, and the list shows
  // that the page has replaced its loading state.
  bool loaded() const { return page->viewModel() && find(QStringLiteral("devDebugSettingsList")); }
  QPushButton* saveButton() const { return find<QPushButton>(QStringLiteral("devDebugSaveButton")); }
  QString message() const {
    auto* label = find<QLabel>(QStringLiteral("devDebugMessage"));
    // A missing label and a hidden one both read as an empty string, so comparing with QString()
    // means that no message can be seen.
    return label && label->isVisible() ? label->text() : QString();
  }
  void click(const QString& name) const {
    QWidget* widget = find(name);
    // A failed check inside a helper returns from the helper alone. The failure is recorded, but
    // the calling case runs on to its next statement.
    QVERIFY2(widget, qPrintable(name));
    // The click goes to the middle of the widget, so it suits buttons and rows but not a full-size
    // dialog whose surroundings are to be hit.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }
  QStringList accountKeys() const {
    QStringList keys = PreferenceStore::instance().keys();
    // The page's own settings survive a clearing save, so they are left out. After the Host is
    // built the two seeded keys remain in the list, and after a clearing save the list must be
    // empty.
    keys.removeIf([](const QString& key) { return key.startsWith(QStringLiteral("dev_debug.")); });
    return keys;
  }

  QTemporaryDir dir;
  GatedCredentialStore credentials;
  QWidget window;
  QPointer<DevDebugSheet> page;
  int backs = 0;
};

QStringList choiceKeys() {
  return {QStringLiteral("devDebugPublicBaseUrlChoice"), QStringLiteral("devDebugTestServerBaseUrlChoice"),
          QStringLiteral("devDebugDevServerABaseUrlChoice"), QStringLiteral("devDebugDevServerBBaseUrlChoice"),
          QStringLiteral("devDebugCustomBaseUrlChoice")};
}

QStringList switchKeys() {
  return {QStringLiteral("devDebugHttpLogSwitch"), QStringLiteral("devDebugParsedLogSwitch"),
          QStringLiteral("devDebugChatSendLogSwitch"), QStringLiteral("devDebugWebSocketLogSwitch"),
          QStringLiteral("devDebugWebSocketPresenceLogSwitch")};
}

// Makes a callback that notes its name and then, if given a gate, waits there. The name is added
// before the wait, so a callback that is blocked already shows up in the list. Both pointers are
// borrowed and must outlive the run.
Callback recorder(QStringList* calls, QString name, AsyncGate* gate = nullptr) {
  return [calls, name, gate]() -> QCoro::Task<void> {
    calls->append(name);
    if (gate) co_await gate->wait();
  };
}

}  // namespace

class DevDebugSheetTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest calls this before each case and before each row of a data-driven one, so a switch saved
  // by one case does not leak into the next.
  void init() {
    ApiDeployment::setCurrent(deployment());
    DevDebugRuntimeSettings::setSettings({});
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
  // Runs once, after the last case, and leaves no deployment set.
  void cleanupTestCase() { ApiDeployment::setCurrent(std::nullopt); }

  void showsEveryChoiceWithItsLines() {
    Host host;
    QTRY_VERIFY(host.loaded());
    // Passing the key as the message makes a failure name the missing row.
    for (const QString& key : choiceKeys()) QVERIFY2(host.find(key), qPrintable(key));
    auto* production = host.find<DevDebugEnvironmentChoice>(QStringLiteral("devDebugPublicBaseUrlChoice"));
    QCOMPARE(production->portLine(), std::optional(QStringLiteral("WS 端口 443")));
    QCOMPARE(production->baseUrlLine(), std::optional(kProduction));
    QCOMPARE(production->accessibleName(), QStringLiteral("选择生产环境"));
    // Nothing has been saved yet, so the production row is the checked one, although the page was
    // told that the test server is in use. The resolved line below shows that second value, so the
    // two are independent.
    QVERIFY(production->isChecked());
    auto* test = host.find<DevDebugEnvironmentChoice>(QStringLiteral("devDebugTestServerBaseUrlChoice"));
    QCOMPARE(test->portLine(), std::optional(QStringLiteral("WS 端口 8081")));
    QVERIFY(!test->isChecked());
    QCOMPARE(host.find<DevDebugReadonlyLine>(QStringLiteral("devDebugResolvedBaseUrl"))->value(), kTestServer);
    // The custom field exists from the start but stays hidden until the custom row is chosen.
    QVERIFY(!host.find(QStringLiteral("devDebugCustomBaseUrlField"))->isVisible());
    QCOMPARE(host.find<QLabel>(QStringLiteral("devDebugAuthData"))->text(), QStringLiteral("当前没有登录成功数据。"));
    for (const QString& key : switchKeys()) QVERIFY(!host.find<QAbstractButton>(key)->isChecked());

    host.click(QStringLiteral("devDebugBackButton"));
    QCOMPARE(host.backs, 1);
  }

  void savingALanRowClearsTheAccountDataThenJustSaves() {
    Host host;
    QTRY_VERIFY(host.loaded());
    // Moves from the default production row to another server. This change of address is what
    // makes the coming save clear the account data.
    host.click(QStringLiteral("devDebugTestServerBaseUrlChoice"));
    QTRY_VERIFY(host.find<QAbstractButton>(QStringLiteral("devDebugTestServerBaseUrlChoice"))->isChecked());
    QVERIFY(!host.find<QAbstractButton>(QStringLiteral("devDebugPublicBaseUrlChoice"))->isChecked());
    host.click(QStringLiteral("devDebugSaveButton"));
    QTRY_COMPARE(host.message(), QStringLiteral("已清除本地数据，重启 App 后生效"));
    QVERIFY(host.accountKeys().isEmpty());
    // The new address must still be there after the clearing, so the save may not wipe its own
    // result.
    QCOMPARE(PreferenceStore::instance().getString(PreferencesDevDebugSettingsStore::baseUrlKey()),
             std::optional(kTestServer));

    // The address now matches the stored one and just a log switch differs, so this save takes the
    // plain path with its other message.
    host.click(QStringLiteral("devDebugHttpLogSwitch"));
    QTRY_COMPARE(host.message(), QString());  // a change clears the message
    host.click(QStringLiteral("devDebugSaveButton"));
    QTRY_COMPARE(host.message(), QStringLiteral("已保存，重启 App 后生效"));
    // The saved switch also reaches the runtime settings in this process, not just the store.
    QVERIFY(DevDebugRuntimeSettings::settings().httpLogEnabled);
  }

  void invalidCustomInputBlocksSaving() {
    Host host;
    QTRY_VERIFY(host.loaded());
    host.click(QStringLiteral("devDebugCustomBaseUrlChoice"));
    auto* baseUrl = host.find<QLineEdit>(QStringLiteral("devDebugCustomBaseUrlField"));
    auto* port = host.find<QLineEdit>(QStringLiteral("devDebugWebSocketPortField"));
    // The fields become visible after the choice has been handled; typing starts once they can be
    // seen.
    QTRY_VERIFY(baseUrl->isVisible());
    auto* baseUrlError = host.find<QLabel>(QStringLiteral("devDebugCustomBaseUrlFieldError"));
    auto* portError = host.find<QLabel>(QStringLiteral("devDebugWebSocketPortFieldError"));
    auto* pending = host.find<DevDebugReadonlyLine>(QStringLiteral("devDebugPendingWebSocketUri"));
    // Empty fields show no error yet cannot be saved.
    QVERIFY(!baseUrlError->isVisible() && !portError->isVisible());
    QVERIFY(!host.saveButton()->isEnabled());

    // Two different faults: a scheme that is not accepted, and a port one below the lowest valid
    // value, 1. Each field has to report its own error.
    QTest::keyClicks(baseUrl, QStringLiteral("ftp://10.1.1.1"));
    QTest::keyClicks(port, QStringLiteral("0"));
    QTRY_VERIFY(baseUrlError->isVisible());
    QCOMPARE(baseUrlError->text(), QStringLiteral("请输入合法的 BaseUrl"));
    QTRY_VERIFY(portError->isVisible());
    QCOMPARE(portError->text(), QStringLiteral("请输入 1-65535 的 WS 端口"));
    // No WebSocket address can be built from invalid parts, so the preview line is hidden rather
    // than left with an old value.
    QVERIFY(!pending->isVisible());
    QVERIFY(!host.saveButton()->isEnabled());

    // keyClicks() adds to the text already in the field, so without clear() the new address would
    // follow the rejected one.
    baseUrl->clear();
    QTest::keyClicks(baseUrl, QStringLiteral("http://10.1.1.1:7000"));
    port->clear();
    QTest::keyClicks(port, QStringLiteral("7001"));
    QTRY_VERIFY(pending->isVisible());
    // The preview takes the host from the base URL, turns http into ws and swaps port 7000 for the
    // separately typed 7001, then adds the fixed path.
    QCOMPARE(pending->value(), QStringLiteral("ws://10.1.1.1:7001/api/v1/ws"));
    QVERIFY(!baseUrlError->isVisible() && !portError->isVisible());
    QVERIFY(host.saveButton()->isEnabled());
    auto* custom = host.find<DevDebugEnvironmentChoice>(QStringLiteral("devDebugCustomBaseUrlChoice"));
    QCOMPARE(custom->baseUrlLine(), std::optional(QStringLiteral("http://10.1.1.1:7000")));
    QCOMPARE(custom->portLine(), std::optional(QStringLiteral("WS 端口 7001")));
  }

  void everyControlIsDisabledWhileSaving() {
    Host host;
    AsyncGate gate;
    // Set before the save, so the removal of the token stops at the gate and the page stays in its
    // saving state.
    host.credentials.gate = &gate;
    QTRY_VERIFY(host.loaded());
    // Choosing the custom row brings its two text fields into play, so they can be checked
    // together with the other controls. The new address also makes this a clearing save, which is
    // the kind that reaches the gate.
    host.click(QStringLiteral("devDebugCustomBaseUrlChoice"));
    QTest::keyClicks(host.find(QStringLiteral("devDebugCustomBaseUrlField")), QStringLiteral("http://10.1.1.1"));
    QTest::keyClicks(host.find(QStringLiteral("devDebugWebSocketPortField")), QStringLiteral("7001"));
    QTRY_VERIFY(host.saveButton()->isEnabled());
    host.click(QStringLiteral("devDebugSaveButton"));
    QTRY_COMPARE(host.saveButton()->text(), QStringLiteral("保存中..."));
    QVERIFY(!host.saveButton()->isEnabled());
    QStringList controls = choiceKeys() + switchKeys();
    controls << QStringLiteral("devDebugCustomBaseUrlField") << QStringLiteral("devDebugWebSocketPortField")
             << QStringLiteral("devDebugClearAllLocalDataButton");
    // The same list is checked before and after the gate opens, which proves that each control was
    // disabled by the save and came back after it.
    for (const QString& key : std::as_const(controls)) QVERIFY2(!host.find(key)->isEnabled(), qPrintable(key));

    // Lets the waiting removal continue; the save then ends and the message appears.
    gate.open();
    QTRY_COMPARE(host.message(), QStringLiteral("已清除本地数据，重启 App 后生效"));
    QCOMPARE(host.saveButton()->text(), QStringLiteral("保存配置"));
    for (const QString& key : std::as_const(controls)) QVERIFY2(host.find(key)->isEnabled(), qPrintable(key));
  }

  void aFailedSaveShowsTheFailureInTheDangerColour() {
    Host host;
    QTRY_VERIFY(host.loaded());
    host.click(QStringLiteral("devDebugParsedLogSwitch"));
    PreferenceStore::setInstance(nullptr);  // the store goes away: the save cannot write
    host.click(QStringLiteral("devDebugSaveButton"));
    QTRY_COMPARE(host.message(), QStringLiteral("保存失败，请稍后重试"));
    // The label is drawn into an image, so the check covers the colour that is really painted and
    // not a property of the widget.
    const QImage picture = host.find(QStringLiteral("devDebugMessage"))->grab().toImage();
    const QColor danger = V4ThemeColors::of().danger;
    bool found = false;
    for (int y = 0; y < picture.height() && !found; ++y) {
      // Glyph edges are blended with the background, so one pixel of the exact colour is enough.
      // The loop conditions stop both loops at the first match.
      for (int x = 0; x < picture.width() && !found; ++x) found = picture.pixelColor(x, y) == danger;
    }
    QVERIFY(found);
  }

  // The answer column holds the object name of the widget to click. The dialog's own name stands
  // for a click beside its panel, and an empty string for the Escape key.
  void clearConfirmation_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("confirm") << QStringLiteral("appDialogConfirmButton") << true;
    QTest::newRow("cancel") << QStringLiteral("appDialogCancelButton") << false;
    QTest::newRow("barrier") << QStringLiteral("devDebugClearConfirmDialog") << false;
    QTest::newRow("escape") << QString() << false;
  }
  void clearConfirmation() {
    QFETCH(QString, answer);
    QFETCH(bool, cleared);
    QStringList calls;
    AsyncGate gate;
    // The gate holds the reset callback, so the clearing label can be observed before the complete
    // callback gets its turn. The gate and the list are declared earlier and so outlive the Host.
    Host host(recorder(&calls, QStringLiteral("reset"), &gate), recorder(&calls, QStringLiteral("complete")));
    QTRY_VERIFY(host.loaded());
    host.click(QStringLiteral("devDebugClearAllLocalDataButton"));
    auto* dialog = host.find(QStringLiteral("devDebugClearConfirmDialog"));
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->findChild<QLabel*>());
    if (answer.isEmpty()) {
      QTest::keyClick(dialog, Qt::Key_Escape);
    } else if (answer == QStringLiteral("devDebugClearConfirmDialog")) {
      // A point near the corner lands on the barrier; host.click() would hit the centre instead.
      QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
    } else {
      host.click(answer);
    }
    // Each of the four answers has to close the dialog, whatever happens after it.
    QTRY_VERIFY(!host.find(QStringLiteral("devDebugClearConfirmDialog")));
    if (!cleared) {
      // Gives queued events a chance to run first. A reset started by mistake would then be in the
      // list, even while blocked at the gate.
      QCoreApplication::processEvents();
      QVERIFY(calls.isEmpty());
      QCOMPARE(host.message(), QString());
      return;
    }
    auto* clear = host.find<QPushButton>(QStringLiteral("devDebugClearAllLocalDataButton"));
    QTRY_COMPARE(clear->text(), QStringLiteral("清除中..."));
    QVERIFY(!clear->isEnabled() && !host.saveButton()->isEnabled());
    // Until now the list could hold just the reset; opening the gate lets it finish, and the
    // complete callback must follow it.
    gate.open();
    QTRY_COMPARE(host.message(), QStringLiteral("已清除本地数据"));
    QCOMPARE(calls, (QStringList{QStringLiteral("reset"), QStringLiteral("complete")}));
    QCOMPARE(clear->text(), QStringLiteral("清除所有本地数据"));
  }

  void aFailedResetIsReported() {
    // This lambda contains no co_ keyword, so it is a plain function and throws out of the call
    // itself, before any task exists. The page has to turn that into its failure message too.
    Host host([]() -> QCoro::Task<void> { throw std::runtime_error("disk"); }, {});
    QTRY_VERIFY(host.loaded());
    host.click(QStringLiteral("devDebugClearAllLocalDataButton"));
    host.click(QStringLiteral("appDialogConfirmButton"));
    QTRY_COMPARE(host.message(), QStringLiteral("清除失败，请稍后重试"));
  }

  void onlyTheProgressIndicatorShowsWhileLoading() {
    AsyncGate gate;
    QPointer<DevDebugSettingsViewModel> made;
    bool disposed = false;
    DevDebugSheet::ViewModelFactory factory =
        [&](Callback reset, Callback complete) -> QCoro::Task<std::unique_ptr<DevDebugSettingsViewModel>> {
      // Holds the load open, so the page stays in its loading state until the case opens the gate.
      co_await gate.wait();
      auto viewModel = co_await createDevDebugSettingsViewModel(std::move(reset), std::move(complete));
      made = viewModel.get();
      // Disposal drops every listener of changed(); destroyed() is emitted before the object's own
      // connections are torn down, so a listener already gone by then shows disposal came first.
      auto listener = std::make_shared<QMetaObject::Connection>(
          QObject::connect(viewModel.get(), &DevDebugSettingsViewModel::changed, [] {}));
      // If the view model were destroyed without being disposed, the connection would still be
      // live here, disposed would stay false and the wait at the end would fail.
      QObject::connect(viewModel.get(), &QObject::destroyed, [&disposed, listener] { disposed = !*listener; });
      co_return viewModel;
    };
    {
      // The inner scope ends the Host before the gate and the flags that the factory refers to.
      Host host({}, {}, factory);
      QVERIFY(host.find(QStringLiteral("devDebugLoadingIndicator"))->isVisible());
      QVERIFY(!host.find(QStringLiteral("devDebugSettingsList")));
      QVERIFY(!host.find(QStringLiteral("devDebugHeader")));
      delete host.page;  // closed during loading
      // The view model is created after its page has gone, so no page can take it over. It must
      // still be disposed and then destroyed, which the null pointer and the flag confirm
      // together.
      gate.open();
      QTRY_VERIFY(made.isNull() && disposed);
    }
  }

  void aLoadFailureIsShown() {
    Host host({}, {}, [](Callback, Callback) -> QCoro::Task<std::unique_ptr<DevDebugSettingsViewModel>> {
      // The co_return below is never reached, but it makes this lambda a coroutine, so the
      // exception arrives through the awaited task and not from the call.
      throw std::runtime_error("store damaged");
      co_return std::unique_ptr<DevDebugSettingsViewModel>();
    });
    QTRY_VERIFY(host.find(QStringLiteral("devDebugLoadError")));
    QCOMPARE(host.find<QLabel>(QStringLiteral("devDebugLoadError"))->text(), QStringLiteral("加载开发调试配置失败"));
    // The page shows a fixed text; the exception's own wording does not reach the user.
    QCOMPARE(host.page->loadError(), std::optional(QStringLiteral("加载开发调试配置失败")));
    QVERIFY(!host.page->viewModel());
  }

  // Renders the page in the display shell, light and dark, for checking the look by eye. The files go to
  // $TOVAN_GALLERY_DIR when it is set, else to a temporary folder.
  void rendersInBothThemes() {
    QTemporaryDir temp;
    // Without the variable the pictures go to a folder that is deleted when the case ends, so just
    // the checks remain.
    const QString out =
        qEnvironmentVariableIsSet("TOVAN_GALLERY_DIR") ? qEnvironmentVariable("TOVAN_GALLERY_DIR") : temp.path();
    QDir().mkpath(out);
    for (const bool dark : {false, true}) {
      // Each theme gets its own folder and store, so nothing saved in the light round shows in the
      // dark one.
      QTemporaryDir dir;
      PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("p.sqlite"))));
      // This address belongs to no row of deployment(), so the page opens on the custom row and
      // its text fields are part of the picture.
      PreferenceStore::instance().write(PreferencesDevDebugSettingsStore::baseUrlKey(),
                                        QStringLiteral("http://192.168.31.20:18080"));
      PreferenceStore::instance().write(PreferencesDevDebugSettingsStore::webSocketLogKey(), true);
      QWidget window;
      window.resize(760, 1500);
      auto* layout = new QVBoxLayout(&window);
      layout->setContentsMargins(0, 0, 0, 0);
      auto* shell = new DisplayShell(nullptr, &window);
      layout->addWidget(shell);
      ShellDisplayInputs inputs;
      inputs.themeMode = dark ? ShellThemeMode::dark : ShellThemeMode::light;
      shell->setDisplayInputs(inputs);
      auto* page = new DevDebugSheet(kTestServer, {}, {}, {});
      shell->navigator()->setFirstRoute(page);
      window.show();
      shell->build();
      QTRY_VERIFY(page->viewModel());
      // Port 0 is out of range and puts the error line into the picture.
      page->viewModel()->updateCustomWebSocketPort(QStringLiteral("0"));
      page->viewModel()->setHttpLogEnabled(true);
      QTRY_VERIFY(window.findChild<QWidget*>(QStringLiteral("devDebugWebSocketPortFieldError"))->isVisible());
      const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
      const QImage picture = window.grab().toImage();
      QVERIFY(!picture.isNull());
      QVERIFY(picture.save(QDir(out).filePath(QStringLiteral("dev_debug_sheet_") + suffix + QStringLiteral(".png"))));

      auto* list = window.findChild<QScrollArea*>(QStringLiteral("devDebugSettingsList"));
      // Scrolls to the end, so the second picture shows the part of the list that did not fit.
      list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
      QVERIFY(window.grab().toImage().save(
          QDir(out).filePath(QStringLiteral("dev_debug_sheet_end_") + suffix + QStringLiteral(".png"))));

      // click() acts on the button directly and does not depend on where it lies on the screen.
      window.findChild<QPushButton*>(QStringLiteral("devDebugClearAllLocalDataButton"))->click();
      QTRY_VERIFY(window.findChild<QWidget*>(QStringLiteral("devDebugClearConfirmDialog")));
      QVERIFY(window.grab().toImage().save(
          QDir(out).filePath(QStringLiteral("dev_debug_confirm_") + suffix + QStringLiteral(".png"))));
      // The store is dropped before the folder with its file goes out of scope.
      PreferenceStore::setInstance(nullptr);
    }
    // The last round ran in the dark theme, which is process-wide, so light is put back.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

// The class is declared in a .cpp file, so the code moc generates for it has to be included below
// for Q_OBJECT to link.
QTEST_MAIN(DevDebugSheetTest)
#include "tst_dev_debug_sheet.moc"
