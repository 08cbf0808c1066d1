/*
 * Drives the agent setup page the way a user would, by clicks on a shown window over a fake HTTP
 * backend, and compares the sheet, its view model, the toast and the requests that reached the
 * server. A Fixture wires preferences, backend, repository and window together; open() returns
 * while the source list is still loading, openLoaded() once the flow is there. An answer travels
 * from the backend through the repository into the sheet on later turns of the event loop, so
 * results are waited for rather than read at once. The preference store, the current toast and the
 * appearance belong to the whole process and must not leak from one case into the next.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "app/src/overlays/agent_setup_sheet.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "fake_agents_server.h"
#include "fake_backend.h"
#include "features/agents/data/agents_repository.h"
#include "features/agents/domain/agent_pairing_alert.h"
#include "features/agents/domain/agent_source_choices.h"
#include "features/agents/presentation/providers/agent_setup_view_model.h"
#include "features/agents/presentation/widgets/agent_nickname_edit_dialog.h"
#include "features/agents/presentation/widgets/agent_nickname_field.h"
#include "features/agents/presentation/widgets/agent_nickname_input.h"
#include "features/agents/presentation/widgets/agent_pairing_alert_dialog.h"
#include "features/agents/presentation/widgets/agent_setup_flow.h"
#include "features/agents/presentation/widgets/agent_source_selector.h"
#include "features/agents/presentation/widgets/manual_install_guide.h"
#include "scoped_network_settings.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kPairingPath = u"/api/v1/agent-integrations/pairing-codes"_s;
const QString kSourcesPath = u"/api/v1/agents/sources"_s;
const QString kBase = u"https://api.example.test"_s;

// Takes the pointer by value, so the coroutine frame holds its own reference. Nothing is awaited,
// so the task needs no further turn of the event loop.
QCoro::Task<std::shared_ptr<AgentsRepository>> repositoryTask(std::shared_ptr<AgentsRepository> repository) {
  co_return repository;
}

// The fake agents server, a repository sharing its key, and a shown window with an overlay for the page.
struct Fixture {
  // The order matters: the repository's local store takes the address of the current preference
  // store, and the backend must be started before its base URL and protection are read.
  Fixture() {
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(u"preferences.sqlite"_s)));
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    // Put in place before ApiConfig::resolve() runs below, with the protection taken from the
    // backend so that both ends agree on it.
    deployment.emplace(settings);
    server = new FakeAgentsServer(&backend, u"u1"_s, &backend);
    repository = std::make_shared<AgentsRepository>(
        AgentsApi::overHttp(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(u"token-1"_s)),
        std::make_shared<PreferencesAgentSourcesLocalStore>(&PreferenceStore::instance()));
    window.resize(480, 900);
    overlay = new OverlayLayer(&window);
  }
  // The page goes first because its services hold another reference to the repository. The
  // repository goes before the preference store, whose address its local store was given. Deleting
  // a page that was never opened does nothing.
  ~Fixture() {
    delete page;
    repository.reset();
    PreferenceStore::setInstance(nullptr);
  }

  AgentSetupSheet* open() {
    AgentSetupSheetServices services;
    // The resolver captures a copy of the shared pointer, not the fixture, so the page keeps the
    // repository alive by itself.
    const std::shared_ptr<AgentsRepository> shared = repository;
    services.resolveAgentsRepository = [shared] { return repositoryTask(shared); };
    services.ownerDisplayName = u"林小满"_s;
    services.ownerName = u"小满"_s;
    services.apiBaseUrl = kBase;
    // The built-in sources are what the sheet lists until the server's answer is in.
    page = new AgentSetupPage(services, AgentSourceChoices::kBuiltInSources, {}, &window);
    page->setGeometry(window.rect());
    // The page became a child of the window after the overlay did and would otherwise cover its
    // dialogs and toasts.
    overlay->raise();
    window.show();
    window.activateWindow();
    return page->sheet();
  }
  // Waits for two things, since the end of loading and the appearance of the flow are separate
  // steps.
  AgentSetupSheet* openLoaded() {
    AgentSetupSheet* sheet = open();
    waitUntil([sheet] { return !sheet->isLoading() && sheet->flow(); });
    return sheet;
  }
  // Needs an open page. The source is spelled as the server lists it, so "Hermes" looks up
  // "agentSourceTile-Hermes"; an unknown one gives null.
  AgentSourceTile* tile(const QString& source) const {
    return page->findChild<AgentSourceTile*>(u"agentSourceTile-"_s + source);
  }
  // Searches the whole window and not just the page, which also reaches dialogs shown in the
  // overlay.
  QWidget* find(const QString& key) const { return window.findChild<QWidget*>(key); }
  // Without a toast the text is empty, so a case can check for no toast by comparing with an empty
  // string.
  static QString toastText() { return AppToast::current() ? AppToast::current()->accessibleName() : QString(); }

  // Members are destroyed from the bottom up: the window with its children, then the repository,
  // the deployment and the backend. The folder with the preferences file is removed last.
  QTemporaryDir dir;
  FakeBackend backend;
  std::optional<ScopedApiDeployment> deployment;
  FakeAgentsServer* server = nullptr;
  std::shared_ptr<AgentsRepository> repository;
  QWidget window;
  OverlayLayer* overlay = nullptr;
  // The window owns the page as well, so this pointer clears itself if the page is deleted
  // elsewhere. It is null until open().
  QPointer<AgentSetupPage> page;
};

}  // namespace

class AgentSetupPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs this after each test function. A toast left over would be read by the next case's
  // toastText().
  void cleanup() {
    if (auto* toast = AppToast::current()) delete toast;
  }

  void theSourceListLoadsAndKeepsTheSelection() {
    Fixture fixture;
    fixture.server->setSources({u"Hermes"_s, u"OpenClaw"_s, u"Codex"_s});
    AgentSetupSheet* sheet = fixture.open();
    // Holds just because open() does not run the event loop; a wait before this line could let the
    // answer in.
    QVERIFY(sheet->isLoading());
    QCOMPARE(sheet->sources(), AgentSourceChoices::kBuiltInSources);
    QVERIFY(waitUntil([&] { return !sheet->isLoading(); }));
    QCOMPARE(sheet->sources(), (QStringList{u"Hermes"_s, u"OpenClaw"_s, u"Codex"_s}));
    // The list starts with Hermes, yet OpenClaw stays selected because the loaded list still
    // contains it.
    QCOMPARE(sheet->selectedSource(), u"OpenClaw"_s);
    QVERIFY(!sheet->sourcesNotice());
    QVERIFY(!sheet->findChild<QProgressBar*>()->isVisible());
    QVERIFY(waitUntil([&] { return sheet->flow() != nullptr; }));
    // The suggested nickname is the owner's name, 的 and the source. It uses ownerName (小满), not
    // ownerDisplayName (林小满).
    QCOMPARE(sheet->flow()->nicknameField()->lineEdit()->text(), u"小满的OpenClaw"_s);
    QVERIFY(fixture.tile(u"OpenClaw"_s)->isSelected());
    QVERIFY(!Fixture::toastText().size());

    // A tap selects; the rows in development do not react.
    QTest::mouseClick(fixture.tile(u"Hermes"_s), Qt::LeftButton);
    QCOMPARE(sheet->selectedSource(), u"Hermes"_s);
    QCOMPARE(sheet->viewModel()->source(), u"Hermes"_s);
    // An untouched nickname follows the source, so 小满的OpenClaw becomes 小满的Hermes.
    QCOMPARE(sheet->flow()->nicknameField()->lineEdit()->text(), u"小满的Hermes"_s);
    QVERIFY(!fixture.tile(u"Codex"_s)->isEnabledSource());
    QTest::mouseClick(fixture.tile(u"Codex"_s), Qt::LeftButton);
    QCOMPARE(sheet->selectedSource(), u"Hermes"_s);
  }

  void aCachedListShowsItsNoticeWithoutAToast() {
    Fixture fixture;
    // A first successful listing through the repository the page will use leaves a stored list for
    // the failing load to fall back on.
    runTask(fixture.repository->listSources());
    fixture.backend.scriptOnce("GET", kSourcesPath, ScriptedResponse::envelope(QJsonValue::Null, 500, u"忙"_s));
    AgentSetupSheet* sheet = fixture.openLoaded();
    // The notice says that the list is from the last successful sync; the server's own message 忙
    // is not shown.
    QCOMPARE(sheet->sourcesNotice(), std::optional<QString>(u"当前显示的是上次成功同步的接入来源。"_s));
    QVERIFY(fixture.find(u"agentSetupSourcesNotice"_s)->isVisible());
    QCOMPARE(Fixture::toastText(), QString());
  }

  // The fresh preference store holds no earlier list, so the sheet drops to the built-in sources.
  // Unlike the cached case, this one is also announced by a toast.
  void aFailedListFallsBackWithANoticeAndAToast() {
    Fixture fixture;
    // Without any answer (a one-off broken connection is sent again by the network layer).
    fixture.backend.script("GET", kSourcesPath, ScriptedResponse::broken());
    AgentSetupSheet* sheet = fixture.openLoaded();
    QCOMPARE(sheet->sources(), AgentSourceChoices::kBuiltInSources);
    QCOMPARE(sheet->sourcesNotice(), std::optional<QString>(u"来源列表加载失败，已切换到内置兜底选项。"_s));
    QCOMPARE(Fixture::toastText(), u"来源列表加载失败，已切换到内置兜底选项。"_s);
  }

  // The selection is not offered and the list starts with a source in development: it is selected anyway
  // and the flow shows the manual install. Generating without a platform is refused where the user looks.
  void manualInstallWithoutAPlatformIsRefused() {
    Fixture fixture;
    fixture.server->setSources({u"Claude Code"_s, u"Hermes"_s});
    AgentSetupSheet* sheet = fixture.openLoaded();
    // The old selection is missing from the list, so the first entry takes over; the wait allows
    // this to happen after loading has ended.
    QVERIFY(waitUntil([&] { return sheet->selectedSource() == u"Claude Code"_s; }));
    QCOMPARE(sheet->viewModel()->mode(), AgentSetupMode::manualInstall);
    QVERIFY(fixture.find(u"agentSetupPlatformSelector"_s)->isVisible());
    QVERIFY(!fixture.find(u"agentSetupPlatformMissing"_s)->isVisible());
    QTest::mouseClick(sheet->flow()->generateButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return fixture.find(u"agentSetupPlatformMissing"_s)->isVisible(); }));
    QCOMPARE(Fixture::toastText(), u"请选择安装平台"_s);
    // A refusal also moves the focus to the nickname field. A widget has focus only in an active
    // window, which is why open() activates it.
    QVERIFY(waitUntil([&] { return sheet->flow()->nicknameField()->lineEdit()->hasFocus(); }, 2000));
    // The platform is checked before anything is sent, so the server has seen no pairing request.
    QVERIFY(fixture.backend.requestsTo(kPairingPath).isEmpty());

    // Choosing a platform is enough to take the refusal away and bring up the guide for it;
    // Generate need not be pressed again.
    QTest::mouseClick(fixture.find(u"agentSetupPlatform-Windows"_s), Qt::LeftButton);
    QCOMPARE(sheet->viewModel()->platform(), std::optional<QString>(u"Windows"_s));
    QVERIFY(!fixture.find(u"agentSetupPlatformMissing"_s)->isVisible());
    QVERIFY(waitUntil([&] { return sheet->flow()->installGuide() != nullptr; }));
    QCOMPARE(sheet->flow()->installGuide()->platform(), u"Windows"_s);
  }

  // Generating, copying exactly the prompt, and asking before a shown code is replaced.
  void generateCopyAndRegenerate() {
    Fixture fixture;
    AgentSetupSheet* sheet = fixture.openLoaded();
    AgentSetupFlow* flow = sheet->flow();
    // The copy card exists from the start and stays hidden until there is a code.
    QVERIFY(!flow->copyCard()->isVisible());
    QTest::mouseClick(flow->generateButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return sheet->viewModel()->hasCode(); }));
    QVERIFY(flow->copyCard()->isVisible());
    // The optional may be dereferenced here because hasCode() was awaited above.
    const QString text = *sheet->viewModel()->copyText();
    QCOMPARE(flow->copyCard()->text(), text);
    QCOMPARE(flow->generateButton()->text(), u"重新生成配对码"_s);

    QTest::mouseClick(flow->copyCard(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    QCOMPARE(Fixture::toastText(), u"已复制 OpenClaw 接入提示词"_s);

    // Kept for two comparisons: cancelling must leave this code in place and confirming must
    // replace it.
    const QString code = *sheet->viewModel()->pairingCode();
    QTest::mouseClick(flow->generateButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return fixture.find(u"agentPairingCodeRegenerateDialog"_s) != nullptr; }));
    QTest::mouseClick(fixture.find(u"agentPairingCodeRegenerateDialog-cancel"_s), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return fixture.find(u"agentPairingCodeRegenerateDialog"_s) == nullptr; }));
    // The answer is taken on a later turn of the event loop; a tap comes through it too.
    QVERIFY(waitUntil([&] { return !flow->isConfirming(); }));
    QCOMPARE(sheet->viewModel()->pairingCode(), std::optional<QString>(code));
    // Still the one request of the first generation: asking and cancelling sent nothing.
    QCOMPARE(fixture.backend.requestsTo(kPairingPath).size(), 1);

    QTest::mouseClick(flow->generateButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return fixture.find(u"agentPairingCodeRegenerateDialog-confirm"_s) != nullptr; }));
    QTest::mouseClick(fixture.find(u"agentPairingCodeRegenerateDialog-confirm"_s), Qt::LeftButton);
    // Both conditions are needed. The backend records the second request before the view model has
    // its answer, so the count alone could let the old code be read below.
    QVERIFY(waitUntil(
        [&] { return fixture.backend.requestsTo(kPairingPath).size() == 2 && !sheet->viewModel()->isGenerating(); }));
    QVERIFY(sheet->viewModel()->pairingCode() != std::optional<QString>(code));
  }

  void aFailedGenerationIsShownAndToasted() {
    Fixture fixture;
    // Scripts the pairing path alone, so the source list still loads normally and the button can
    // be reached.
    fixture.backend.scriptOnce("POST", kPairingPath, ScriptedResponse::envelope(QJsonValue::Null, 500, u"忙"_s));
    AgentSetupSheet* sheet = fixture.openLoaded();
    QTest::mouseClick(sheet->flow()->generateButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return Fixture::toastText() == u"配对码生成失败，请稍后重试"_s; }));
    QVERIFY(fixture.find(u"agentSetupGenerationError"_s)->isVisible());
    // The text becomes 重新生成配对码 once a code is shown. After a failure there is none, so it keeps
    // its first wording.
    QCOMPARE(sheet->flow()->generateButton()->text(), u"生成配对码"_s);
  }

  void backClosesThroughTheGivenAction() {
    Fixture fixture;
    int backs = 0;
    AgentSetupSheetServices services;
    // Built by hand instead of through open(), because the case needs its own back action, empty
    // services and no sources.
    auto* page = new AgentSetupPage(
        services, {}, [&backs] { ++backs; }, &fixture.window);
    QTest::mouseClick(page->findChild<QWidget*>(u"agentSetupPageBack"_s), Qt::LeftButton);
    QCOMPARE(backs, 1);
    // Without sources or a repository nothing is selected and the flow stays hidden.
    QVERIFY(waitUntil([&] { return !page->sheet()->isLoading(); }));
    QVERIFY(!page->sheet()->flow());
    // The back action refers to the local counter, which is destroyed before the fixture and its
    // window, so the page is deleted while the counter still exists.
    delete page;
  }
  // Pictures for review: set TOVAN_AGENT_SETUP_GRAB_DIR (and QT_SCALE_FACTOR=2 for the 2x ones).
  void pictures() {
    const QString dir = qEnvironmentVariable("TOVAN_AGENT_SETUP_GRAB_DIR");
    if (dir.isEmpty()) QSKIP("TOVAN_AGENT_SETUP_GRAB_DIR is not set");
    QDir().mkpath(dir);
    for (const bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      // The dark theme at a scale factor of 2 gives "_dark_dpr2.png". An unset variable reads as 0
      // and gives dpr1; larger factors than 2 also give dpr2.
      const QString suffix = u"_%1_dpr%2.png"_s.arg(dark ? u"dark"_s : u"light"_s)
                                 .arg(qEnvironmentVariableIntValue("QT_SCALE_FACTOR") > 1 ? 2 : 1);
      const auto save = [&](QWidget& window, const QString& name) {
        // Lets the event loop run so that pending layout, answers and painting are done before the
        // window is grabbed.
        QTest::qWait(200);
        window.grab().save(dir + QLatin1Char('/') + name + suffix);
      };
      {
        // The block ends this fixture before the next one starts; both install the process-wide
        // preference store.
        Fixture fixture;
        fixture.window.resize(480, 1000);
        AgentSetupSheet* sheet = fixture.openLoaded();
        save(fixture.window, u"quick_access"_s);
        QTest::mouseClick(sheet->flow()->generateButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return sheet->viewModel()->hasCode(); }));
        save(fixture.window, u"quick_access_code"_s);
      }
      {
        Fixture fixture;
        fixture.server->setSources({u"Claude Code"_s, u"Hermes"_s});
        fixture.window.resize(480, 1200);
        AgentSetupSheet* sheet = fixture.openLoaded();
        QVERIFY(waitUntil([&] { return sheet->viewModel()->mode() == AgentSetupMode::manualInstall; }));
        // No platform is chosen yet, so this click produces the refusal that the next picture
        // shows.
        QTest::mouseClick(sheet->flow()->generateButton(), Qt::LeftButton);
        save(fixture.window, u"manual_refused"_s);
        sheet->viewModel()->selectPlatform(u"macOS"_s);
        QTest::mouseClick(sheet->flow()->generateButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return sheet->viewModel()->hasCode(); }));
        save(fixture.window, u"manual_code"_s);
      }
      {
        QWidget window;
        window.resize(480, 600);
        auto* overlay = new OverlayLayer(&window);
        window.show();
        std::optional<QString> answer;
        // The lambda captures nothing and takes pointers as parameters, which are copied into the
        // coroutine frame and so do not depend on the closure.
        auto editing = [](QWidget* context, std::optional<QString>* out) -> QCoro::Task<void> {
          *out = co_await showAgentNicknameEditDialog(context, u"小满的OpenClaw"_s);
        };
        QCoro::Task<void> shown = editing(&window, &answer);
        save(window, u"nickname_dialog"_s);
        auto* dialog = overlay->findChild<AgentNicknameEditDialog*>();
        QVERIFY(dialog);
        // An empty name is not accepted, so the dialog stays open for the second picture and has
        // to be cancelled afterwards.
        dialog->input()->lineEdit()->clear();
        dialog->submit();
        save(window, u"nickname_dialog_empty"_s);
        dialog->cancel();
        for (const bool success : {true, false}) {
          const AgentPairingAlert alert =
              success ? AgentPairingAlert::success(u"k"_s) : AgentPairingAlert::failure(u"k"_s);
          auto* shownAlert = new AgentPairingAlertDialog(overlay, alert, {});
          save(window, success ? u"pairing_alert_success"_s : u"pairing_alert_failure"_s);
          // Confirmed before the next alert is made, so that the two do not share a picture.
          shownAlert->confirm();
        }
      }
    }
    // The loop ends with the dark theme, and the appearance outlives this case.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

// The test class is declared in this source file, so the code moc generates for it has to be
// included here, after the class.
QTEST_MAIN(AgentSetupPageTest)
#include "tst_agent_setup_page.moc"
