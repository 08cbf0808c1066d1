/*
 * Checks how an agent is set up: the default nickname, the mode and texts chosen from the source,
 * and the pairing code with its copy text. The code tests go through the real repository and HTTP
 * client to a local fake backend, which records requests and seals its pairing answers. The view
 * model remembers the latest code together with the source and platform it was made for, and shows
 * it only while that selection is active. Tests of pure text logic pass a null repository, as they
 * request nothing.
 */
#include <QtTest>

#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "fake_agents_server.h"
#include "fake_backend.h"
#include "features/agents/data/agents_repository.h"
#include "features/agents/presentation/providers/agent_setup_copy_texts.h"
#include "features/agents/presentation/providers/agent_setup_nickname_defaults.h"
#include "features/agents/presentation/providers/agent_setup_view_model.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kPairingPath = u"/api/v1/agent-integrations/pairing-codes"_s;
// Appears in the copied texts only. Requests go to the fake backend's own address, which the
// fixture resolves.
const QString kBase = u"https://api.example.test"_s;

// The fake agents server behind a repository that shares its protection key (pairing answers come sealed).
struct Fixture {
  Fixture() {
    // The store must be installed before the repository is built, because the repository's local
    // store takes a pointer to the current instance. Its file lies in the fixture's temporary
    // directory, so tests share no preferences.
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(u"preferences.sqlite"_s)));
    // Started first, since baseUrl() is read below to build the client.
    backend.start();
    ApiDeployment settings = testDeployment();
    // Gives the client the backend's own protection settings. With others, the sealed pairing
    // answers could not be opened.
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
    server = new FakeAgentsServer(&backend, u"u1"_s, &backend);
    repository = std::make_shared<AgentsRepository>(
        AgentsApi::overHttp(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(u"token-1"_s)),
        std::make_shared<PreferencesAgentSourcesLocalStore>(&PreferenceStore::instance()));
  }
  ~Fixture() {
    // The repository points to the preference store, so it is let go before the instance is
    // replaced. Tests declare their view models after the fixture; those are destroyed earlier and
    // no longer hold the repository here.
    repository.reset();
    PreferenceStore::setInstance(nullptr);
  }

  // The two owner names differ on purpose of the checks: the nickname is built from the shorter
  // name, so a default taken from the display name would show up in the comparisons.
  std::unique_ptr<AgentSetupViewModel> viewModel(const QString& source, const QString& name = u"小满"_s) {
    return std::make_unique<AgentSetupViewModel>(repository, source, u"林小满"_s, name, kBase);
  }
  QList<RecordedRequest> pairingRequests() const { return backend.requestsTo(kPairingPath); }

  QTemporaryDir dir;
  FakeBackend backend;
  std::optional<ScopedApiDeployment> deployment;
  FakeAgentsServer* server = nullptr;
  std::shared_ptr<AgentsRepository> repository;
};

}  // namespace

class AgentSetupViewModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void nicknameDefaults_data() {
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("nickname");
    // Owner and source are trimmed, and the name goes before the display name. The last row has
    // neither, and the result is an empty nickname, not a suffix without an owner.
    QTest::newRow("name wins") << u"林小满"_s << u" 小满 "_s << u"OpenClaw"_s << u"小满的OpenClaw"_s;
    QTest::newRow("display name when the name is blank")
        << u" 林小满 "_s << u"  "_s << u" Hermes "_s << u"林小满的Hermes"_s;
    QTest::newRow("no owner, no nickname") << u" "_s << QString() << u"OpenClaw"_s << QString();
  }
  void nicknameDefaults() {
    QFETCH(QString, displayName);
    QFETCH(QString, name);
    QFETCH(QString, source);
    QFETCH(QString, nickname);
    const QString owner = AgentSetupNicknameDefaults::ownerName(displayName, name);
    // Each row is checked twice, through the helper functions and through a view model built from
    // the same input, so the two cannot drift apart.
    QCOMPARE(AgentSetupNicknameDefaults::nickname(owner, source), nickname);
    AgentSetupViewModel model(nullptr, source, displayName, name, kBase);
    QCOMPARE(model.nickname(), nickname);
  }

  void copyTextsAreLineExact() {
    const QString prompt = AgentSetupCopyTexts::agentConnectPrompt(kBase, u"482911"_s);
    const QStringList lines = prompt.split(u'\n');
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], u"配对码：482911"_s);
    QCOMPARE(lines[1], u"API Base URL："_s + kBase);
    QCOMPARE(lines[2], u"请帮我把当前智能体接入 Parlet。"_s);
    QCOMPARE(lines[3], u"请先下载这个 Skill 压缩包："_s);
    // Only the brackets and the file name are checked, not the whole download address.
    QVERIFY(lines[4].startsWith(u'<') && lines[4].endsWith(u"agent-connect.zip>"_s));
    QCOMPARE(lines[5],
             u"请下载并解压此 Skill，然后先完整读取 agent-connect/SKILL.md，再严格执行其中 Required Flow。"_s);
    // The prompt ends without a newline, while the manual text below ends with one. Both are part
    // of the exact text a user pastes.
    QVERIFY(!prompt.endsWith(u'\n'));

    const QString installer = AgentSetupCopyTexts::installerUrl(u"macOS"_s);
    QVERIFY(installer.endsWith(u"/mirto-parlet-claude-codex-provider-setup.dmg"_s));
    QVERIFY(
        AgentSetupCopyTexts::installerUrl(u"Windows"_s).endsWith(u"/mirto-parlet-claude-codex-provider-setup.exe"_s));
    const QString manual = AgentSetupCopyTexts::manualInstallCopyText(kBase, installer, u"482911"_s, u"macOS"_s);
    QCOMPARE(manual, u"智能体接入信息\n\n配对码：482911\nAPI Base URL："_s + kBase +
                         u"\n安装平台：macOS\n下载地址："_s + installer +
                         u"\n安装后执行：\n开始配对：mirto-parlet-claude-codex-provider --start\n"
                         u"查看说明：mirto-parlet-claude-codex-provider --help\n"_s);
  }

  void sourcesDecideModeTextsAndProviderType_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("providerType");
    QTest::addColumn<int>("platforms");
    // As ints the modes fit a plain table column, and QCOMPARE prints both values on a mismatch.
    const int quick = int(AgentSetupMode::quickAccess);
    const int manual = int(AgentSetupMode::manualInstall);
    const int unknown = int(AgentSetupMode::unknown);
    QTest::newRow("OpenClaw") << u"OpenClaw"_s << quick << u"快速接入"_s << u"OpenClaw"_s << 0;
    // Source names match regardless of case and surrounding spaces, and the request uses the
    // canonical spelling. The two-word source is accepted with or without its space. A source that
    // is not known keeps its own trimmed text as provider type and offers no platforms.
    QTest::newRow("hermes") << u" hermes "_s << quick << u"快速接入"_s << u"Hermes"_s << 0;
    QTest::newRow("Claude Code") << u"Claude Code"_s << manual << u"手动安装"_s << u"ClaudeCode"_s << 2;
    QTest::newRow("claudecode") << u"claudecode"_s << manual << u"手动安装"_s << u"ClaudeCode"_s << 2;
    QTest::newRow("Codex") << u"Codex"_s << manual << u"手动安装"_s << u"Codex"_s << 2;
    QTest::newRow("other") << u" Gemini CLI "_s << unknown << u"接入说明"_s << u"Gemini CLI"_s << 0;
  }
  void sourcesDecideModeTextsAndProviderType() {
    QFETCH(QString, source);
    QFETCH(int, mode);
    QFETCH(QString, title);
    QFETCH(QString, providerType);
    QFETCH(int, platforms);
    AgentSetupViewModel model(nullptr, source, QString(), u"小满"_s, kBase);
    QCOMPARE(int(model.mode()), mode);
    QCOMPARE(model.title(), title);
    QCOMPARE(model.providerTypeForRequest(), providerType);
    QCOMPARE(model.availablePlatforms().size(), platforms);
    QCOMPARE(model.generateButtonLabel(), u"生成配对码"_s);
  }

  // A code for OpenClaw: the request, the sealed answer opened, the prompt; switching away hides it and coming
  // back shows it again without a request.
  void aGeneratedCodeFollowsItsSelection() {
    Fixture fixture;
    auto model = fixture.viewModel(u"OpenClaw"_s);
    QCOMPARE(model->description(), u"点击生成配对码后发送给 OpenClaw，按照指引完成接入。"_s);
    // Attached before generating, to count the notifications: one when the work starts and one
    // when it ends with the code.
    QSignalSpy changes(model.get(), &AgentSetupViewModel::changed);
    QVERIFY(runTask(model->generateCode()));
    QCOMPARE(changes.size(), 2);  // generating, then the code
    const QList<RecordedRequest> requests = fixture.pairingRequests();
    QCOMPARE(requests.size(), 1);
    // The opened request body is compared as a whole, so an extra or missing field fails the test.
    // The nickname travels as "remark".
    QCOMPARE(requests[0].plainJson().toObject(),
             (QJsonObject{{u"provider_type"_s, u"OpenClaw"_s}, {u"remark"_s, u"小满的OpenClaw"_s}}));
    // The code comes from the fake server, so the test reads it here and compares against it
    // later. Only the pairing id has a fixed value.
    const QString code = model->pairingCode().value_or(QString());
    QVERIFY(!code.isEmpty());
    QCOMPARE(model->pairingId(), std::optional<QString>(u"pair-1"_s));
    QCOMPARE(model->copyText(), std::optional<QString>(AgentSetupCopyTexts::agentConnectPrompt(kBase, code)));
    QCOMPARE(model->copySuccessMessage(), std::optional<QString>(u"已复制 OpenClaw 接入提示词"_s));
    QCOMPARE(model->generateButtonLabel(), u"重新生成配对码"_s);

    // The code is hidden, not forgotten: coming back shows the same one, and the request count
    // stays at 1.
    model->updateSource(u"Hermes"_s);
    QVERIFY(!model->hasCode());
    QVERIFY(!model->copyText());
    QCOMPARE(model->generateButtonLabel(), u"生成配对码"_s);
    QCOMPARE(model->nickname(), u"小满的Hermes"_s);
    model->updateSource(u"OpenClaw"_s);
    QCOMPARE(model->pairingCode(), std::optional<QString>(code));
    QCOMPARE(model->generateButtonLabel(), u"重新生成配对码"_s);
    QCOMPARE(fixture.pairingRequests().size(), 1);

    // A code for another selection forgets the first one.
    model->updateSource(u"Hermes"_s);
    // Only one code is remembered. This one takes the place of the first, so going back to the
    // first source finds nothing.
    QVERIFY(runTask(model->generateCode()));
    model->updateSource(u"OpenClaw"_s);
    QVERIFY(!model->hasCode());
  }

  void manualInstallNeedsAPlatform() {
    Fixture fixture;
    auto model = fixture.viewModel(u"Claude Code"_s);
    QVERIFY(!model->canGenerateCode());
    QSignalSpy changes(model.get(), &AgentSetupViewModel::changed);
    // Refused before any request. The single notification reports the missing-platform mark that
    // the page has to show.
    QVERIFY(!runTask(model->generateCode()));
    QVERIFY(model->isPlatformMissing());
    QCOMPARE(changes.size(), 1);
    QVERIFY(fixture.pairingRequests().isEmpty());

    model->selectPlatform(u"macOS"_s);
    QVERIFY(!model->isPlatformMissing());
    QVERIFY(runTask(model->generateCode()));
    // The request carries the source without its space, while the success message below keeps the
    // displayed spelling.
    QCOMPARE(fixture.pairingRequests().value(0).plainJson().toObject().value(u"provider_type"_s).toString(),
             u"ClaudeCode"_s);
    const QString code = *model->pairingCode();
    QCOMPARE(model->copyText(), std::optional<QString>(AgentSetupCopyTexts::manualInstallCopyText(
                                    kBase, AgentSetupCopyTexts::installerUrl(u"macOS"_s), code, u"macOS"_s)));
    QCOMPARE(model->copySuccessMessage(), std::optional<QString>(u"已复制 Claude Code macOS 安装包与配对码"_s));
    // The code belongs to the platform it was made for.
    model->selectPlatform(u"Windows"_s);
    QVERIFY(!model->hasCode());
    model->selectPlatform(u"macOS"_s);
    QCOMPARE(model->pairingCode(), std::optional<QString>(code));
    // A source change clears the platform.
    model->updateSource(u"Codex"_s);
    QVERIFY(!model->platform());
  }

  void aBlankNicknameIsRefusedAndTheNicknameFollowsTheSourceOnlyWhileUntouched() {
    Fixture fixture;
    // Both owner names are blank, so no default nickname can be formed and generating is refused
    // without a request.
    auto owner = std::make_unique<AgentSetupViewModel>(fixture.repository, u"OpenClaw"_s, u" "_s, u" "_s, kBase);
    QCOMPARE(owner->nickname(), QString());
    QVERIFY(!runTask(owner->generateCode()));
    QVERIFY(owner->isNicknameMissing());
    QVERIFY(fixture.pairingRequests().isEmpty());
    // Blank input is still a missing nickname; only visible text clears the mark.
    owner->updateNickname(u"  "_s);
    QVERIFY(owner->isNicknameMissing());
    owner->updateNickname(u"编程助手"_s);
    QVERIFY(!owner->isNicknameMissing());

    // Typed: survives a source change.
    owner->updateSource(u"Hermes"_s);
    QCOMPARE(owner->nickname(), u"编程助手"_s);
    // Cleared: the next source change brings the default back.
    auto model = fixture.viewModel(u"OpenClaw"_s);
    model->updateNickname(u"我的助手"_s);
    model->updateSource(u"Hermes"_s);
    QCOMPARE(model->nickname(), u"我的助手"_s);
    // Emptying the field ends the typed state, so the nickname follows the source again. Up to
    // here the typed text had survived the switch.
    model->updateNickname(QString());
    QVERIFY(model->nicknameFollowsSource());
    model->updateSource(u"OpenClaw"_s);
    QCOMPARE(model->nickname(), u"小满的OpenClaw"_s);
  }

  void aFailedRequestShowsItsErrorAndKeepsTheLatestCode() {
    Fixture fixture;
    auto model = fixture.viewModel(u"OpenClaw"_s);
    QVERIFY(runTask(model->generateCode()));
    const QString code = *model->pairingCode();
    // Replaces just the next answer with a failure, after one code has been made normally.
    fixture.backend.scriptOnce("POST", kPairingPath, ScriptedResponse::envelope(QJsonValue::Null, 500, u"boom"_s));
    QVERIFY(!runTask(model->generateCode()));
    QVERIFY(!model->hasCode());
    // The server's "boom" is not shown; the user gets the fixed message. The earlier code is
    // hidden meanwhile and the button offers a first generation again.
    QCOMPARE(model->generationError(), std::optional<QString>(u"配对码生成失败，请稍后重试"_s));
    QCOMPARE(model->generateButtonLabel(), u"生成配对码"_s);
    QVERIFY(!model->isGenerating());
    // The remembered code is still the one made for this selection.
    model->updateSource(u"Hermes"_s);
    // Leaving and returning clears the error and shows the first code again, so a failed attempt
    // must not overwrite the remembered code.
    model->updateSource(u"OpenClaw"_s);
    QCOMPARE(model->pairingCode(), std::optional<QString>(code));
    QVERIFY(!model->generationError());
  }

  void anUnknownSourceGetsACodeButNoCopyText() {
    Fixture fixture;
    auto model = fixture.viewModel(u" Gemini CLI "_s);
    // No platform is needed for a source that is not known, and the code is made. There are just
    // no instructions to copy with it, so both copy values stay unset.
    QVERIFY(runTask(model->generateCode()));
    QCOMPARE(fixture.pairingRequests().value(0).plainJson().toObject().value(u"provider_type"_s).toString(),
             u"Gemini CLI"_s);
    QVERIFY(model->hasCode());
    QVERIFY(!model->copyText());
    QVERIFY(!model->copySuccessMessage());
  }

  void aSecondGenerationWaitsForTheFirst() {
    Fixture fixture;
    auto model = fixture.viewModel(u"OpenClaw"_s);
    // The task starts running when called and sets isGenerating before it first suspends, so the
    // busy state can be checked without the event loop.
    QCoro::Task<bool> first = model->generateCode();
    QVERIFY(model->isGenerating());
    QCOMPARE(model->generateButtonLabel(), u"生成中..."_s);
    // Returns false at once without a request; the count of 1 at the end confirms it. The first
    // task is then moved into runTask, as a QCoro task cannot be copied.
    QVERIFY(!runTask(model->generateCode()));
    QVERIFY(runTask(std::move(first)));
    QCOMPARE(fixture.pairingRequests().size(), 1);
  }

  // The fake backend completes a pending code as the agent program would; a replaced code no longer completes.
  void thePairingCompletesOnTheServer() {
    Fixture fixture;
    auto model = fixture.viewModel(u"Hermes"_s);
    QVERIFY(runTask(model->generateCode()));
    const QString first = *model->pairingId();
    // Generating again for the same selection replaces the pending pairing on the server, so the
    // first id is refused below and the second completes exactly once.
    QVERIFY(runTask(model->generateCode()));
    const QString second = *model->pairingId();
    QVERIFY(!fixture.server->completePairing(first));
    QVERIFY(fixture.server->completePairing(second));
    QVERIFY(!fixture.server->completePairing(second));
    const QList<AgentConnection> agents = runTask(fixture.repository->listAvailableConnections());
    QCOMPARE(agents.size(), 1);
    // The connection carries the name sent as "remark" in the pairing request, which ties the
    // nickname in the view model to the agent listed in the end.
    QCOMPARE(agents[0].displayName, u"小满的Hermes"_s);
    QCOMPARE(agents[0].source, u"Hermes"_s);
  }
};

QTEST_MAIN(AgentSetupViewModelTest)
#include "tst_agent_setup_view_model.moc"
