/*
 * Runs the whole application root in process over a fake backend, a private preference store and
 * credentials in memory, and follows a session from the splash through restore, sign-in, renewal,
 * expiry, sign-out, reset and account cancellation. A case prepares RootFixture with a stored
 * login, scripted answers or held credential operations, calls start(), and waits for the first
 * screen by its object name. A stored login has two halves, the token in the credential store and
 * the rest as JSON in the preferences, so cases check both. The recorders watch events and catch
 * what appears only briefly between two checks. Preference store, credential store and deployment
 * are process-wide; the fixture installs them and takes them out again.
 */
#include <QChildEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

#include "features/display_settings/presentation/display_settings_pages.h"
#include "features/home/presentation/me_tab.h"

#include "app/app.h"
#include "app/display_shell.h"
#include "app/src/home/home_screen.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "app/src/overlays/agent_setup_sheet.h"
#include "app/startup_reads.h"
#include "core/async/event_loop.h"
#include "core/json/json_text.h"
#include "core/storage/app_local_paths.h"
#include "core/storage/credential_keys.h"
#include "core/storage/credential_store.h"
#include "core/storage/preference_store.h"
#include "core/theme/appearance.h"
#include "desktop/linux_text_scale_service.h"
#include "fake_agents_server.h"
#include "fake_auth_service.h"
#include "fake_backend.h"
#include "fake_chat_conversations.h"
#include "fake_friends_server.h"
#include "fake_notifications_server.h"
#include "fake_realtime_server.h"
#include "features/agents/presentation/providers/agent_pairing_alert_presenter.h"
#include "features/agents/presentation/providers/agent_setup_view_model.h"
#include "features/agents/presentation/widgets/agent_pairing_alert_dialog.h"
#include "features/agents/presentation/widgets/agent_setup_flow.h"
#include "features/auth/data/preferences_auth_local_store.h"
#include "features/dev_debug/data/preferences_dev_debug_settings_store.h"
#include "features/dev_debug/presentation/dev_debug_controls.h"
#include "features/dev_debug/presentation/dev_debug_sheet.h"
#include "features/display_settings/data/preferences_display_preferences_store.h"
#include "features/invitations/presentation/providers/invitation_feature_scope.h"
#include "scoped_network_settings.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_theme_colors.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

// Needed to use the enum as a test data column. It has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(SessionInvalidationReason)

namespace {

// The preference key of the login's JSON half. The token is kept under
// authAccessTokenCredentialKey() in the credential store.
const QString kStoredKey = PreferencesAuthLocalStore::kStorageKey;

// Credential storage in memory that counts its writes and removals and can hold writes back.
class TestCredentialStore final : public CredentialStore {
 public:
  // The read is counted before it is held or fails, so reads tells how many were begun. An unknown
  // key is answered with nullopt; only failReads makes it throw.
  QCoro::Task<std::optional<QString>> read(QString key) override {
    ++reads;
    while (holdReads) co_await nextEventLoopTurn();
    if (failReads) throw CredentialStoreException("keyring locked");
    if (!entries.contains(key)) co_return std::nullopt;
    co_return entries.value(key);
  }
  // A held write changes neither the entries nor the count until it is released, so its effect can
  // be made to land after a later operation.
  QCoro::Task<void> write(QString key, QString secret) override {
    while (holdWrites) co_await nextEventLoopTurn();
    entries.insert(key, secret);
    ++writes;
  }
  // Counts attempts, failed ones included. With failRemovals at 1, the first call throws and keeps
  // the entry, the second removes it, and removals ends at 2.
  QCoro::Task<void> remove(QString key) override {
    while (holdRemovals) co_await nextEventLoopTurn();
    ++removals;
    if (failRemovals > 0) {
      --failRemovals;
      throw std::runtime_error("keyring locked");
    }
    entries.remove(key);
  }

  // Looks into the map directly, so a check does not count as a read and is not held up by
  // holdReads.
  std::optional<QString> token() const {
    const QString key = authAccessTokenCredentialKey();
    return entries.contains(key) ? std::optional(entries.value(key)) : std::nullopt;
  }

  QHash<QString, QString> entries;
  int reads = 0;
  bool failReads = false;
  // The hold flags are polled once per turn of the event loop. An operation held by one stays
  // suspended until the flag is cleared, and then continues by itself.
  bool holdReads = false;
  int writes = 0;
  int removals = 0;
  bool holdWrites = false;
  bool holdRemovals = false;
  int failRemovals = 0;  // removals that fail before one succeeds
};

// Turns each window call into a short text and completes it without touching a real window. The
// list belongs to the fixture and must outlive the port.
class RecordingPort final : public DesktopWindowLayoutPort {
 public:
  explicit RecordingPort(QStringList* calls) : m_calls(calls) {}
  // The flag is written as a number, so true becomes "resizable:1".
  QCoro::Task<void> setResizable(bool r) override { return step(QStringLiteral("resizable:%1").arg(r)); }
  QCoro::Task<void> setMinimumSize(int w, int h) override { return step(QStringLiteral("min:%1x%2").arg(w).arg(h)); }
  QCoro::Task<void> setMaximumSize(int w, int h) override { return step(QStringLiteral("max:%1x%2").arg(w).arg(h)); }
  // A login-sized window gives "size:390x844", the text the sign-out case looks for.
  QCoro::Task<void> setSize(int w, int h) override { return step(QStringLiteral("size:%1x%2").arg(w).arg(h)); }
  QCoro::Task<void> center() override { return step(QStringLiteral("center")); }

 private:
  // Takes the text by value and awaits nothing, so the call is already in the list when the task
  // is returned.
  QCoro::Task<void> step(QString call) {
    *m_calls << call;
    co_return;
  }
  QStringList* m_calls;
};

// The messages of every toast shown in an overlay.
class ToastRecorder : public QObject {
 public:
  // Children the overlay already has are not watched, so the recorder must be installed before the
  // first toast is shown. Messages stay in the list after their toast has gone.
  explicit ToastRecorder(OverlayLayer* overlay) { overlay->installEventFilter(this); }
  QStringList messages;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A toast is named once constructed, so it is recognised when it is shown.
    if (event->type() == QEvent::ChildAdded) static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
    if (event->type() == QEvent::Show && watched->objectName() == QStringLiteral("appToast")) {
      messages << static_cast<QWidget*>(watched)->accessibleName();
    }
    // Passes events on unchanged; the recorder observes and never swallows one.
    return QObject::eventFilter(watched, event);
  }
};

// Counts the homes polished at any time: shown, or built ahead of a login being restored.
class HomeBuildRecorder : public QObject {
 public:
  // A filter on the application sees the events of widgets that do not exist yet, so the recorder
  // can be created before the root.
  HomeBuildRecorder() { qApp->installEventFilter(this); }
  int built = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Counts polish events rather than show events, because a home built ahead is polished while
    // still hidden and may be thrown away without being shown.
    if (event->type() == QEvent::Polish && qobject_cast<HomeScreen*>(watched)) ++built;
    return QObject::eventFilter(watched, event);
  }
};

// The display the first screens (sign-in, home) are in whenever they are polished or painted, and the changes of
// the display after the first of them.
class FirstScreenDisplayRecorder : public QObject {
 public:
  // Changes made before a first screen is seen are how the stored preferences are meant to arrive,
  // so they are not counted. With this object as context, the connection ends with the recorder.
  FirstScreenDisplayRecorder() {
    qApp->installEventFilter(this);
    QObject::connect(&Appearance::instance(), &Appearance::changed, this, [this] {
      if (!seen.isEmpty()) ++changesAfter;
    });
  }
  // A snapshot taken at the time of the event, since the appearance may have changed by the time
  // the case checks it.
  struct Seen {
    QString screen;
    bool painted;
    bool dark;
    double textScale;
    std::optional<QString> fontFamily;
    QColor background;
  };
  QList<Seen> seen;
  int changesAfter = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool polishOrPaint = event->type() == QEvent::Polish || event->type() == QEvent::Paint;
    const QString name = watched->objectName();
    // Screens are recognised by object name when the event arrives, so the splash and the widgets
    // inside a screen are left out.
    if (polishOrPaint && (name == QLatin1String("authScreen") || name == QLatin1String("homeScreen"))) {
      const Appearance& appearance = Appearance::instance();
      seen.append({name, event->type() == QEvent::Paint, appearance.theme().isDark(), appearance.textScale(),
                   appearance.theme().fontFamily, V4ThemeColors::of(static_cast<QWidget*>(watched)).pageBackground});
    }
    return QObject::eventFilter(watched, event);
  }
};

// Points HOME and the temporary folder into a folder of the test for its lifetime.
class ScopedSandboxHome {
 public:
  // All five variables are saved before the first is changed. Whether each was set is kept apart
  // from its value, because qgetenv() returns an empty array for an unset variable too.
  explicit ScopedSandboxHome(const QString& home) {
    for (const char* name : kNames) m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    qputenv("HOME", QFile::encodeName(home));
    qputenv("TMPDIR", QFile::encodeName(home + QStringLiteral("/tmp")));
    // These would take precedence over HOME in the standard paths and lead out of the sandbox.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) qunsetenv(name);
    QDir().mkpath(home + QStringLiteral("/tmp"));
  }
  // A variable that was not set before is removed again instead of being left behind as an empty
  // one.
  ~ScopedSandboxHome() {
    for (const Saved& saved : std::as_const(m_saved)) {
      if (saved.set) {
        qputenv(saved.name, saved.value);
      } else {
        qunsetenv(saved.name);
      }
    }
  }

 private:
  // Must list every variable the constructor changes, or that change would outlive the test.
  static constexpr const char* kNames[] = {"HOME", "TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
  struct Saved {
    const char* name;
    QByteArray value;
    bool set;
  };
  QList<Saved> m_saved;
};

// QVERIFY returns from this helper only: a file that cannot be opened marks the case as failed,
// but the caller carries on.
void plantFile(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("x");
}

// Lets the system choose a free port, notes it and closes the server, which leaves an address
// where nothing is listening and a connection is refused.
QString closedAddress() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost);
  const quint16 port = server.serverPort();
  server.close();
  return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// The id matches the one given to the friends, agents and notifications servers, so that all the
// fakes serve the same user.
FakeAuthAccount alice() {
  FakeAuthAccount account;
  account.id = QStringLiteral("u-1");
  account.displayName = QStringLiteral("爱丽丝");
  account.email = QStringLiteral("alice@tovan.test");
  account.password = QStringLiteral("pw-alice");
  return account;
}

// A root over a private key-value store, a credential store in memory and the fake backend with one account.
struct RootFixture {
  // Members are constructed before this body runs, so the credential store can be installed here.
  // The backend must be started before its address is handed to the deployment.
  RootFixture() {
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("preferences.sqlite"))));
    setDefaultCredentialStore(&credentials);
    backend.start();
    auth.addAccount(alice());
    pointAt(backend.baseUrl());
  }
  ~RootFixture() {
    // A case that failed early leaves no held operation resuming into this fixture once it is gone.
    credentials.holdReads = credentials.holdWrites = credentials.holdRemovals = false;
    // The root goes while both stores are still installed, because closing it still uses them.
    window.reset();
    // The home disposes its chat store in the background; it writes to the key-value store on the way.
    QTest::qWait(150);
    // Done after the wait above, so that background work of the closed home does not meet a
    // missing store.
    setDefaultCredentialStore(nullptr);
    PreferenceStore::setInstance(nullptr);
    // A root may have installed developer settings read from this fixture's preferences; they are
    // process-wide and would redirect the next case.
    DevDebugRuntimeSettings::setSettings({});
  }

  // The build-time server address (empty: the developer settings decide).
  void pointAt(const QString& baseUrl) {
    ApiDeployment settings = testDeployment();
    settings.buildBaseUrl = baseUrl;
    settings.nonProductionProtection = backend.protection();
    // The old override ends before the new one begins, so the two never overlap when a case
    // changes the address.
    deployment.reset();
    deployment.emplace(settings);
  }

  // The login as a sign-in stored it, with a stale user the server will replace.
  PersistedAuthState storedLogin(const QString& token) const {
    UserDto user = UserDto::fromJson(alice().userJson());
    // Differs from the account's name on purpose: a home showing 爱丽丝 proves that the user came
    // from the server and not from this record.
    user.displayName = QStringLiteral("旧名字");
    return {token, user, 3, QStringLiteral("签名"), true};
  }
  // Saves through the real local store, which puts the token into the credential store and so
  // raises the write count. Call it before start().
  void store(const PersistedAuthState& state) {
    PreferencesAuthLocalStore local(&PreferenceStore::instance(), &credentials);
    runTask(local.save(state));
  }
  // Tells about the JSON half alone; the token has to be checked separately through
  // credentials.token().
  bool hasStoredLogin() const { return PreferenceStore::instance().containsKey(kStoredKey); }
  // A missing or unreadable record gives an empty object, so look-ups in it yield defaults instead
  // of failing.
  QJsonObject storedJson() const {
    return QJsonDocument::fromJson(PreferenceStore::instance().getString(kStoredKey).value_or(QString()).toUtf8())
        .object();
  }

  // Returns without running the event loop, so a case can still look at the splash. A second call
  // drops the previous window and its root before building the new root, which is how a restart of
  // the program is played.
  CorvaneMobileDemo* start() {
    window = std::make_unique<QWidget>();
    window->resize(390, 844);
    CorvaneMobileDemo::Options options;
    options.layoutPortFactory = [this] { return std::make_shared<RecordingPort>(&layoutCalls); };
    // A fixed scale of 1.0 keeps the desktop settings of the machine out of the layout.
    options.textScaleService = new LinuxTextScaleService(
        []() -> QCoro::Task<std::optional<double>> { co_return std::optional<double>(1.0); }, window.get());
    // Null unless the case made a read-ahead first, so reads has to be filled before start(). The
    // fixture keeps ownership.
    options.startupReads = reads.get();
    root = new CorvaneMobileDemo(options, window.get());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    window->show();
    // The overlay comes with the root, so the recorder cannot be made earlier. After a second
    // start it replaces the one for the old overlay.
    toasts = std::make_unique<ToastRecorder>(root->shell()->overlay());
    return root;
  }

  // The first screen shown now, when it has that name.
  QWidget* screen(const char* name) const {
    // Null while the navigator's first route is not the feature scope, and also when another
    // screen is shown, so polling it during a change of screens is fine.
    QWidget* shown = scope() ? scope()->child() : nullptr;
    return shown && shown->objectName() == QLatin1String(name) ? shown : nullptr;
  }
  bool waitFor(const char* name) const {
    return waitUntil([this, name] { return screen(name) != nullptr; });
  }
  // Finds a home anywhere under the root, including a hidden one built ahead. To know that the
  // home is the screen shown, ask screen("homeScreen").
  HomeScreen* home() const { return root->findChild<HomeScreen*>(); }
  QString homeName() const { return home()->meTab()->findChild<ElidedLabel*>(QStringLiteral("meProfileName"))->text(); }
  // Reads ahead of the stored login as the program's start does, and waits until the token's read has begun.
  bool readAhead() {
    // The read must be set up before start(), which hands it to the root. Without a stored login
    // no token read begins and the wait ends with false.
    reads = std::make_unique<StartupReads>();
    reads->beginReading(dir.filePath(QStringLiteral("preferences.sqlite")));
    return waitUntil([this] { return reads->credentials()->hasBegunRead(); });
  }
  // 我的 → 设置 → 退出登录 → 退出, as a user signs out.
  void signOutThroughTheSettings() const {
    // Room for the wide home's settings pane.
    window->resize(1280, 720);
    home()->selectTab(HomeScreenState::kMeTab);
    QTest::mouseClick(home()->findChild<QWidget*>(QStringLiteral("meSettingsTile")), Qt::LeftButton);
    auto* logout = home()->findChild<QWidget*>(QStringLiteral("profileSettingsLogout"));
    QVERIFY(logout && logout->isVisible());
    QTest::mouseClick(logout, Qt::LeftButton);
    auto* confirm = root->findChild<QPushButton*>(QStringLiteral("profileLogoutConfirm"));
    QVERIFY(confirm && confirm->isVisible());
    // This click only starts the sign-out; callers wait for the sign-in screen themselves.
    QTest::mouseClick(confirm, Qt::LeftButton);
  }
  InvitationFeatureScope* scope() const {
    return qobject_cast<InvitationFeatureScope*>(root->shell()->navigator()->firstRoute());
  }
  QString scopeKey() const { return scope()->key(); }
  // The root requests a layout as part of its frame work, so pending frames are flushed before the
  // request is read.
  std::optional<DesktopWindowLayoutMode> appliedLayout() const {
    FrameScheduler::instance().flush();
    return root->requestedLayoutMode();
  }
  // Starts with a stored login of a fresh token and waits for the home.
  bool startSignedIn() {
    // The token is issued by the fake server, which therefore accepts it, and kept in the fixture
    // for later comparison with what the home and the stores hold.
    token = auth.issueToken(QStringLiteral("u-1"));
    store(storedLogin(token));
    start();
    return waitFor("homeScreen");
  }

  // The order carries the lifetimes. The fakes take the backend and so follow it; destruction runs
  // upwards, with the deployment gone before the fakes, the fakes before the backend, and the
  // folder with the preferences file last.
  QTemporaryDir dir;
  TestCredentialStore credentials;
  std::unique_ptr<StartupReads> reads;
  FakeBackend backend;
  FakeAuthService auth{backend};
  // The chat server the home's chat store starts against.
  FakeChatConversations conversations{&backend};
  FakeRealtimeServer realtime{&backend};
  // The home loads contacts, agents and notices at start.
  FakeFriendsServer friends{&backend, QStringLiteral("u-1")};
  FakeAgentsServer agents{&backend, QStringLiteral("u-1")};
  FakeNotificationsServer notifications{&backend, QStringLiteral("u-1")};
  std::optional<ScopedApiDeployment> deployment;
  QStringList layoutCalls;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<ToastRecorder> toasts;
  // Owned by the window. It dangles once the window is reset and is set anew by start().
  CorvaneMobileDemo* root = nullptr;
  QString token;
};

}  // namespace

class AppSessionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void emptyStoreShowsSplashThenSignIn() {
    RootFixture fixture;
    // Read ahead as the program's start does: the store holds no login, so no home is built ahead either.
    fixture.reads = std::make_unique<StartupReads>();
    fixture.reads->beginReading(fixture.dir.filePath(QStringLiteral("preferences.sqlite")));
    // Installed before the root is built, so a home made and discarded during the splash would be
    // counted as well.
    const HomeBuildRecorder homes;
    CorvaneMobileDemo* root = fixture.start();
    // Checked straight after start(), before the event loop lets the restore finish.
    QVERIFY(root->isRestoring());
    QVERIFY(fixture.screen("startupSplashImage"));
    // No layout is asked for during the splash, since it is not yet known whether the login or the
    // main window size applies.
    QVERIFY(!root->requestedLayoutMode());
    QVERIFY(fixture.waitFor("authScreen"));
    QCOMPARE(fixture.appliedLayout(), std::optional(DesktopWindowLayoutMode::login));
    QCOMPARE(fixture.scopeKey(), QStringLiteral("anonymous"));
    QVERIFY(fixture.backend.requests().isEmpty());
    // With nothing stored there is nothing to clear: neither a removal nor, below, a read reaches
    // the credential store.
    QCOMPARE(fixture.credentials.removals, 0);
    QVERIFY(fixture.toasts->messages.isEmpty());
    QCOMPARE(fixture.credentials.reads, 0);
    QCOMPARE(homes.built, 0);
  }

  // The first screen after the splash is announced once, after its first paint: not for the splash, and not again
  // for a later screen.
  void firstScreenShownOnceAfterItsPaint_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("signed out") << false;
    QTest::newRow("stored login") << true;
  }
  void firstScreenShownOnceAfterItsPaint() {
    QFETCH(bool, signedIn);
    RootFixture fixture;
    if (signedIn) {
      fixture.token = fixture.auth.issueToken(QStringLiteral("u-1"));
      fixture.store(fixture.storedLogin(fixture.token));
    }
    QStringList shownAt;
    CorvaneMobileDemo* root = fixture.start();
    // Connecting after start() is early enough, since the signal follows a paint on a later turn.
    // The screen's name is taken when the signal arrives, so an announcement made for the splash
    // would show up in the list.
    QObject::connect(root, &CorvaneMobileDemo::firstScreenShown, root, [&] {
      QWidget* screen = fixture.scope() ? fixture.scope()->child() : nullptr;
      shownAt.append(screen ? screen->objectName() : QString());
    });
    const char* first = signedIn ? "homeScreen" : "authScreen";
    QVERIFY(fixture.waitFor(first));
    QVERIFY(waitUntil([&] { return !shownAt.isEmpty(); }));
    // Compares the whole list, so an extra announcement fails as much as a wrong one.
    QCOMPARE(shownAt, QStringList{QString::fromLatin1(first)});
    if (signedIn) {
      runTask(fixture.home()->inputs().onLogout());
      QVERIFY(fixture.waitFor("authScreen"));
      // Gives a second announcement, which must not come for the sign-in screen after a sign-out,
      // time to arrive.
      QTest::qWait(50);
      QCOMPARE(shownAt.size(), 1);
    }
  }

  // The server comes from the stored developer settings (no build-time address), so they were installed
  // before the first request; a login an older version stored in clear is moved into the credential store.
  void storedLoginRestoresTheHome() {
    RootFixture fixture;
    // An empty build-time address leaves the choice of server to the stored developer settings
    // written next.
    fixture.pointAt(QString());
    QVERIFY(
        PreferenceStore::instance().write(PreferencesDevDebugSettingsStore::baseUrlKey(), fixture.backend.baseUrl()));
    const QString token = fixture.auth.issueToken(QStringLiteral("u-1"));
    // Written to the preferences directly, because store() would already move the token out. This
    // is the single-record form with the token in its JSON.
    const QByteArray legacy = toJsonText(fixture.storedLogin(token).toJson());
    QVERIFY(PreferenceStore::instance().write(kStoredKey, QString::fromUtf8(legacy)));

    CorvaneMobileDemo* root = fixture.start();
    QVERIFY(fixture.waitFor("homeScreen"));
    QCOMPARE(fixture.homeName(), QStringLiteral("爱丽丝"));
    QCOMPARE(fixture.appliedLayout(), std::optional(DesktopWindowLayoutMode::main));
    QCOMPARE(fixture.scopeKey(), QStringLiteral("u-1"));
    QCOMPARE(fixture.home()->inputs().accessToken, token);
    QCOMPARE(fixture.backend.requestsTo(QStringLiteral("/api/v1/auth/me")).size(), 1);
    // Looks at the very first request of all: it reached this backend and carried the restored
    // token.
    QCOMPARE(fixture.backend.requests().constFirst().header("authorization"), "Bearer " + token.toUtf8());

    QCOMPARE(fixture.storedJson().value(QStringLiteral("token")).toString(), QString());
    // Searches the raw text too, so the token cannot have remained under some other field.
    QVERIFY(!PreferenceStore::instance().getString(kStoredKey)->contains(token));
    QCOMPARE(fixture.storedJson().value(QStringLiteral("user")).toObject().value(QStringLiteral("display_name")),
             QJsonValue(QStringLiteral("爱丽丝")));
    QCOMPARE(fixture.credentials.token(), std::optional(token));
    // The avatar index is kept locally: the 3 of the stored login survives although the user was
    // replaced by the server's answer.
    QCOMPARE(root->profile()->avatarIndex, 3);

    // The display preferences reach the home.
    QVERIFY(waitUntil([&] { return fixture.home()->inputs().displayPreferencesController != nullptr; }));
    QVERIFY(root->displayPreferencesController()->isLoaded());
    // The Me tab's settings open the display and translation pages over them.
    fixture.home()->openDisplaySettings();
    QVERIFY(waitUntil([&] { return fixture.home()->findChild<DisplayFontSettingsPage*>() != nullptr; }));
    fixture.home()->openTranslationSettings();
    QVERIFY(waitUntil([&] { return fixture.home()->findChild<TranslationSettingsPage*>() != nullptr; }));
  }

  // The token read begun before the root answers its read: a failing keyring leaves the login stored for the next
  // start and sends nothing, a refused login is cleared, and neither shows anything of the account.
  void readAheadOfTheStoredLogin_data() {
    QTest::addColumn<bool>("keyringFails");
    QTest::addColumn<QByteArray>("refusal");  // the answer to /auth/me; empty: the user
    QTest::addColumn<bool>("restored");
    QTest::addColumn<bool>("kept");
    // The two failures differ in what they say about the login. A keyring that cannot be read
    // proves nothing against it, so it is kept; a 401 with code 1402 is a refusal, so it is
    // removed.
    QTest::newRow("restored") << false << QByteArray() << true << true;
    QTest::newRow("keyring fails") << true << QByteArray() << false << true;
    QTest::newRow("expired") << false << QByteArray(R"({"code":1402,"message":"登录已过期"})") << false << false;
  }

  void readAheadOfTheStoredLogin() {
    QFETCH(bool, keyringFails);
    QFETCH(QByteArray, refusal);
    QFETCH(bool, restored);
    QFETCH(bool, kept);
    RootFixture fixture;
    if (!refusal.isEmpty()) {
      fixture.backend.script("GET", QStringLiteral("/api/v1/auth/me"), ScriptedResponse{401, refusal});
    }
    const QString token = fixture.auth.issueToken(QStringLiteral("u-1"));
    fixture.store(fixture.storedLogin(token));
    // Set before readAhead(), because the token read starts there and not in start().
    fixture.credentials.failReads = keyringFails;
    QVERIFY(fixture.readAhead());

    fixture.start();
    QVERIFY(fixture.waitFor(restored ? "homeScreen" : "authScreen"));
    // One read in total: the root takes over the one begun ahead and does not start a second.
    QCOMPARE(fixture.credentials.reads, 1);
    // Without a token there is nothing to ask the server, hence no request when the keyring fails.
    QCOMPARE(fixture.backend.requestsTo(QStringLiteral("/api/v1/auth/me")).size(), keyringFails ? 0 : 1);
    // Clearing may finish after the sign-in screen is up, so the end state is waited for.
    QVERIFY(waitUntil([&] { return fixture.hasStoredLogin() == kept; }));
    QCOMPARE(fixture.credentials.token(), kept ? std::optional(token) : std::nullopt);
    if (restored) {
      QCOMPARE(fixture.home()->inputs().accessToken, token);
      QCOMPARE(fixture.homeName(), QStringLiteral("爱丽丝"));
      return;
    }
    QCOMPARE(fixture.scopeKey(), QStringLiteral("anonymous"));
    QVERIFY(!fixture.home());
    // No part of the stored user may remain in the root when the restore fails.
    QVERIFY(!fixture.root->session());
    QCOMPARE(fixture.appliedLayout(), std::optional(DesktopWindowLayoutMode::login));
  }

  // The home is built while the keyring answers, hidden, unstarted and without the account; the restored login
  // starts that very home, and a login not restored throws it away before anything of it was shown or sent.
  void homeBuiltWhileTheStoredLoginIsRead_data() { readAheadOfTheStoredLogin_data(); }

  // Runs over the same rows as the case before it; the difference is that the keyring's answer is
  // held back, which makes the time in between observable.
  void homeBuiltWhileTheStoredLoginIsRead() {
    QFETCH(bool, keyringFails);
    QFETCH(QByteArray, refusal);
    QFETCH(bool, restored);
    RootFixture fixture;
    if (!refusal.isEmpty()) {
      fixture.backend.script("GET", QStringLiteral("/api/v1/auth/me"), ScriptedResponse{401, refusal});
    }
    fixture.store(fixture.storedLogin(fixture.auth.issueToken(QStringLiteral("u-1"))));
    fixture.credentials.failReads = keyringFails;
    // Must be set before the read-ahead starts, or the token could be answered before the home is
    // looked at.
    fixture.credentials.holdReads = true;
    QVERIFY(fixture.readAhead());

    fixture.start();
    QVERIFY(waitUntil([&] { return fixture.home() != nullptr; }));
    // A guarded pointer, so the case can tell later whether this object was reused or deleted.
    const QPointer<HomeScreen> prebuilt = fixture.home();
    QVERIFY(fixture.root->isRestoring());
    // A home exists by now, but the screen shown is still another one, the splash.
    QVERIFY(fixture.scope()->child() != prebuilt.data());
    QVERIFY(!prebuilt->isVisible());
    QVERIFY(!prebuilt->isStarted());
    QVERIFY(prebuilt->state()->user().id.isEmpty());
    QVERIFY(prebuilt->state()->conversations().isEmpty());
    // Gives a home that started too early the time to send something; none of its requests may be
    // there.
    QTest::qWait(20);
    QVERIFY(fixture.backend.requests().isEmpty());

    fixture.credentials.holdReads = false;
    QVERIFY(fixture.waitFor(restored ? "homeScreen" : "authScreen"));
    if (restored) {
      // The same object as before, and the next line shows that no second home was built beside
      // it.
      QCOMPARE(fixture.scope()->child(), prebuilt.data());
      QCOMPARE(fixture.root->findChildren<HomeScreen*>().size(), 1);
      QVERIFY(prebuilt->isStarted());
      QCOMPARE(prebuilt->inputs().accessToken, fixture.credentials.token().value_or(QString()));
      QCOMPARE(fixture.homeName(), QStringLiteral("爱丽丝"));
      return;
    }
    QVERIFY(waitUntil([&] { return prebuilt.isNull(); }));
    QVERIFY(!fixture.home());
    // A refused login may have asked for the user and nothing else. With a failing keyring the
    // list is empty and the loop does not run.
    for (const RecordedRequest& request : fixture.backend.requests()) {
      QCOMPARE(request.path, QStringLiteral("/api/v1/auth/me"));
    }
  }

  // Started before the file's peek is in, the root waits for it rather than restore without building the home while
  // the keyring answers.
  void homeBuiltAheadWhenTheRootOutrunsThePeek() {
    RootFixture fixture;
    fixture.store(fixture.storedLogin(fixture.auth.issueToken(QStringLiteral("u-1"))));
    fixture.credentials.holdReads = true;
    // Created but not yet reading, so the root is given a read-ahead that has nothing to offer so
    // far.
    fixture.reads = std::make_unique<StartupReads>();
    fixture.start();
    // Begins after start() on purpose: the peek into the file then finishes while the root is
    // already waiting.
    fixture.reads->beginReading(fixture.dir.filePath(QStringLiteral("preferences.sqlite")));
    QVERIFY(!fixture.reads->credentials()->hasBegunRead());

    QVERIFY(waitUntil([&] { return fixture.home() != nullptr; }));
    const QPointer<HomeScreen> prebuilt = fixture.home();
    QVERIFY(fixture.root->isRestoring());
    QVERIFY(!prebuilt->isStarted());
    // Releases the token so that the restore can complete in the home that was built meanwhile.
    fixture.credentials.holdReads = false;
    QVERIFY(fixture.waitFor("homeScreen"));
    QCOMPARE(fixture.scope()->child(), prebuilt.data());
  }

  // The stored display preferences are in place before the first screen after the splash is built, signed in (the
  // home built ahead too) or out, read ahead from the file or, without that read, from the store once open; the
  // store's controller then changes nothing.
  void firstScreenIsInTheStoredDisplayPreferences_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("readAhead");
    QTest::newRow("signed out, read ahead") << false << true;
    QTest::newRow("signed out, store only") << false << false;
    QTest::newRow("signed in, read ahead") << true << true;
    QTest::newRow("signed in, store only") << true << false;
  }

  void firstScreenIsInTheStoredDisplayPreferences() {
    QFETCH(bool, signedIn);
    QFETCH(bool, readAhead);
    using DisplayStore = PreferencesDisplayPreferencesStore;
    // An earlier case's display is not this one's.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
    // The scale is reset along with the theme; otherwise a value left by an earlier row could pass
    // for the stored one.
    Appearance::instance().setTextScale(1.0);
    RootFixture fixture;
    const QString family = QStringLiteral("Noto Sans CJK SC");
    // Written to the store before any read begins, so that both routes, the file and the open
    // store, find the same three values.
    QVERIFY(PreferenceStore::instance().write(DisplayStore::kThemeModeKey, QStringLiteral("dark")));
    QVERIFY(PreferenceStore::instance().write(DisplayStore::kFontFamilyKey, family));
    QVERIFY(PreferenceStore::instance().write(DisplayStore::kFontSizeKey, 18.0));
    if (signedIn) fixture.store(fixture.storedLogin(fixture.auth.issueToken(QStringLiteral("u-1"))));
    if (readAhead) {
      fixture.reads = std::make_unique<StartupReads>();
      fixture.reads->beginReading(fixture.dir.filePath(QStringLiteral("preferences.sqlite")));
      QVERIFY(waitUntil([&] { return fixture.reads->displayPreferences().has_value(); }));
      QCOMPARE(fixture.reads->displayPreferences()->themeMode(), DisplayThemeMode::dark);
      // The token read is begun only when the file holds a login, so it stays unstarted in the
      // signed-out row.
      QCOMPARE(fixture.reads->credentials()->hasBegunRead(), signedIn);
    }

    // Created after the reset above and before start(), so it sees the first polish of whichever
    // screen comes up.
    const FirstScreenDisplayRecorder recorder;
    fixture.start();
    QVERIFY(fixture.waitFor(signedIn ? "homeScreen" : "authScreen"));
    QVERIFY(waitUntil([&] { return fixture.root->displayPreferencesController() != nullptr; }));
    // A polish alone would satisfy the checks below without anything drawn, so at least one paint
    // is waited for.
    QVERIFY(waitUntil([&] {
      return std::any_of(recorder.seen.cbegin(), recorder.seen.cend(), [](const auto& seen) { return seen.painted; });
    }));
    // Time for a late change by the store's controller, which would raise changesAfter.
    QTest::qWait(50);

    QVERIFY(!recorder.seen.isEmpty());
    const QColor darkBackground = V4ThemeColors::forTheme(CorvaneAppTheme::dark(family)).pageBackground;
    for (const FirstScreenDisplayRecorder::Seen& seen : recorder.seen) {
      // Each sighting must be the expected screen, so a sign-in screen flashing up before the home
      // fails the case.
      QCOMPARE(seen.screen, QString::fromLatin1(signedIn ? "homeScreen" : "authScreen"));
      QVERIFY(seen.dark);
      // The stored font size is applied as a factor over 14.0, so 18.0 gives a scale of about
      // 1.29.
      QCOMPARE(seen.textScale, 18.0 / 14.0);
      QCOMPARE(seen.fontFamily, std::optional(family));
      QCOMPARE(seen.background, darkBackground);
    }
    QCOMPARE(recorder.changesAfter, 0);
    QCOMPARE(fixture.root->displayPreferencesController()->preferences().themeMode(), DisplayThemeMode::dark);
    QCOMPARE(fixture.root->shell()->currentTheme().brightness, ThemeBrightness::dark);
  }

  void endedStoredSessionIsCleared_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("toasts");
    // Code 1403 is announced, with a built-in text when the server's message is blank and with the
    // server's words otherwise. Code 1402 clears the login without a toast.
    QTest::newRow("replaced, blank message")
        << QByteArray(R"({"code":1403,"message":""})") << QStringList{QStringLiteral("同类设备已登录，请重新登录")};
    QTest::newRow("replaced, server message") << QByteArray(R"({"code":1403,"message":"账号已在另一台电脑登录"})")
                                              << QStringList{QStringLiteral("账号已在另一台电脑登录")};
    QTest::newRow("expired") << QByteArray(R"({"code":1402,"message":"登录已过期"})") << QStringList();
  }

  void endedStoredSessionIsCleared() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, toasts);
    RootFixture fixture;
    fixture.backend.script("GET", QStringLiteral("/api/v1/auth/me"), ScriptedResponse{401, body});
    // The token was never issued, which does not matter because the answer to /auth/me is
    // scripted.
    fixture.store(fixture.storedLogin(QStringLiteral("t-old")));
    fixture.start();
    QVERIFY(fixture.waitFor("authScreen"));
    QCOMPARE(fixture.appliedLayout(), std::optional(DesktopWindowLayoutMode::login));
    QVERIFY(waitUntil([&] { return !fixture.hasStoredLogin(); }));
    QVERIFY(!fixture.credentials.token());
    // A toast may still be waiting for its frame. Without the flush, the row that expects none
    // could pass too early.
    FrameScheduler::instance().flush();
    QCoreApplication::processEvents();
    QCOMPARE(fixture.toasts->messages, toasts);
  }

  void offlineStartKeepsTheLoginForTheNextStart() {
    RootFixture fixture;
    const QString token = fixture.auth.issueToken(QStringLiteral("u-1"));
    fixture.store(fixture.storedLogin(token));
    // Moves the address after the login is stored, so the restore has a token but no server to
    // ask.
    fixture.pointAt(closedAddress());
    fixture.start();
    QVERIFY(fixture.waitFor("authScreen"));
    FrameScheduler::instance().flush();
    QCoreApplication::processEvents();
    QVERIFY(fixture.toasts->messages.isEmpty());
    QVERIFY(fixture.hasStoredLogin());
    // Being unreachable is no refusal: both halves of the login remain, unlike after a 401.
    QCOMPARE(fixture.credentials.token(), std::optional(token));

    // The second start uses the same stores with the server back, like the next launch of the
    // program.
    fixture.pointAt(fixture.backend.baseUrl());
    fixture.start();
    QVERIFY(fixture.waitFor("homeScreen"));
    QCOMPARE(fixture.homeName(), QStringLiteral("爱丽丝"));
  }

  void sessionExpiry_data() {
    QTest::addColumn<SessionInvalidationReason>("reason");
    QTest::addColumn<QString>("eventToken");  // "current" for the session's token
    QTest::addColumn<bool>("handlerFails");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("handlerRuns");
    using R = SessionInvalidationReason;
    // An expiry without a token ends the session but does not call the handler; a replacement
    // calls it first, and a throwing handler does not stop the sign-out. An event for another
    // login's token is ignored.
    QTest::newRow("expired, no token") << R::Expired << QString() << false << true << false;
    QTest::newRow("replaced, current token") << R::Replaced << QStringLiteral("current") << false << true << true;
    QTest::newRow("replaced, failing handler") << R::Replaced << QStringLiteral("current") << true << true << true;
    QTest::newRow("earlier login's token") << R::Replaced << QStringLiteral("t-earlier") << false << false << false;
  }

  void sessionExpiry() {
    QFETCH(SessionInvalidationReason, reason);
    QFETCH(QString, eventToken);
    QFETCH(bool, handlerFails);
    QFETCH(bool, ends);
    QFETCH(bool, handlerRuns);
    RootFixture fixture;
    QVERIFY(fixture.startSignedIn());
    // An extra page and a pending alert are left over from the session, so that the checks below
    // show both being removed.
    fixture.root->shell()->navigator()->pushPage(new QWidget());
    fixture.home()->inputs().onAgentPairingAlert(
        {QStringLiteral("pairing-1"), QStringLiteral("t"), QStringLiteral("m")});

    QList<ChatSessionEndReason> handled;
    bool storedWhenHandled = false;
    const auto handler = [&](ChatSessionEndReason endReason) -> QCoro::Task<void> {
      handled << endReason;
      // Notes whether the login was still stored at that moment: the handler has to run before the
      // clearing, while the session's data can still be used.
      storedWhenHandled = fixture.hasStoredLogin();
      if (handlerFails) throw std::runtime_error("retention failed");
      co_return;
    };
    fixture.home()->inputs().onRegisterSessionEndHandler(handler);

    const QString token = eventToken == QStringLiteral("current") ? fixture.token : eventToken;
    SessionExpirationNotifier::notify(QStringLiteral("会话已结束"), reason,
                                      token.isEmpty() ? std::nullopt : std::optional(token));
    if (ends) {
      QVERIFY(fixture.waitFor("authScreen"));
      QVERIFY(!fixture.hasStoredLogin());
      QVERIFY(!fixture.credentials.token());
      // The toast carries the notifier's message, and just once.
      QCOMPARE(fixture.toasts->messages, QStringList{QStringLiteral("会话已结束")});
      QCOMPARE(fixture.root->shell()->navigator()->depth(), 1);
      QVERIFY(fixture.root->pairingAlertPresenter()->pending().isEmpty());
      QCOMPARE(fixture.scopeKey(), QStringLiteral("anonymous"));
    } else {
      // Nothing is expected to happen here, so there is no condition to wait for, only time for a
      // wrong reaction.
      QTest::qWait(50);
      QVERIFY(fixture.home());
      QVERIFY(fixture.hasStoredLogin());
      QVERIFY(fixture.toasts->messages.isEmpty());
    }
    QCOMPARE(handled.size(), handlerRuns ? 1 : 0);
    if (handlerRuns) {
      QCOMPARE(handled.first(), ChatSessionEndReason::sessionReplaced);
      QVERIFY(storedWhenHandled);
    }
  }

  void twoExpiryEventsEndTheSessionOnce() {
    RootFixture fixture;
    QVERIFY(fixture.startSignedIn());
    SessionExpirationNotifier::notify(QStringLiteral("登录已过期，请重新登录"), SessionInvalidationReason::Expired);
    // Sent before the event loop has had a turn, so the first event is still being handled when
    // the second arrives.
    SessionExpirationNotifier::notify(QStringLiteral("登录已过期，请重新登录"), SessionInvalidationReason::Expired);
    QVERIFY(fixture.waitFor("authScreen"));
    QTest::qWait(50);
    QCOMPARE(fixture.toasts->messages, QStringList{QStringLiteral("登录已过期，请重新登录")});
    // One removal shows that the clearing ran once; a single toast alone would not prove it.
    QCOMPARE(fixture.credentials.removals, 1);
    // Signed out, a further event changes nothing.
    SessionExpirationNotifier::notify(QStringLiteral("x"), SessionInvalidationReason::Replaced);
    QTest::qWait(50);
    QCOMPARE(fixture.toasts->messages.size(), 1);
    QCOMPARE(fixture.credentials.removals, 1);
  }

  void tokenRenewal_data() {
    QTest::addColumn<QString>("previous");  // "current" for the session's token
    QTest::addColumn<QString>("renewed");
    QTest::addColumn<bool>("applies");
    // A renewal applies when it starts from the session's current token and brings a different
    // one. The row with equal tokens must not even cause a write.
    QTest::newRow("valid") << QStringLiteral("current") << QStringLiteral("t-renewed") << true;
    QTest::newRow("another login's renewal") << QStringLiteral("t-other") << QStringLiteral("t-renewed") << false;
    QTest::newRow("same token") << QStringLiteral("current") << QStringLiteral("current") << false;
  }

  void tokenRenewal() {
    QFETCH(QString, previous);
    QFETCH(QString, renewed);
    QFETCH(bool, applies);
    RootFixture fixture;
    QVERIFY(fixture.startSignedIn());
    // Storing the login has already written to the credential store, so the count is taken as a
    // base here and not assumed to be zero.
    const int writes = fixture.credentials.writes;
    const CorvaneMobileDemo::Session before = fixture.root->session();
    const auto resolve = [&](const QString& token) {
      return token == QStringLiteral("current") ? fixture.token : token;
    };
    AccessTokenRefreshNotifier::notify(resolve(previous), resolve(renewed));
    if (applies) {
      QVERIFY(waitUntil([&] { return fixture.home()->inputs().accessToken == renewed; }));
      QCOMPARE(fixture.credentials.token(), std::optional(renewed));
      // The renewed token goes to the credential store; the JSON keeps its blank token field.
      QCOMPARE(fixture.storedJson().value(QStringLiteral("token")).toString(), QString());
      QCOMPARE(fixture.scope()->accessToken(), renewed);
      // A renewal swaps the token and leaves the rest of the session as it was.
      QCOMPARE(fixture.root->session()->user, before->user);
    } else {
      QTest::qWait(50);
      // The whole session is compared with the earlier copy, so a change to any compared part
      // would be noticed.
      QCOMPARE(fixture.root->session(), before);
      QCOMPARE(fixture.credentials.writes, writes);
      QCOMPARE(fixture.home()->inputs().accessToken, fixture.token);
    }
  }

  // The server renews the token in its answer to the sign-out: the sign-out still leaves nothing stored.
  void renewalDuringSignOutLeavesTheLoginCleared() {
    RootFixture fixture;
    QVERIFY(fixture.startSignedIn());
    // The delay keeps the sign-out waiting for its answer, and the renewed token arrives with that
    // same answer, when the clearing is about to happen.
    fixture.backend.script(
        "POST", QStringLiteral("/api/v1/auth/logout"),
        ScriptedResponse::envelope(QJsonValue::Null).withHeader("X-Access-Token", "t-renewed-late").withDelay(30));
    fixture.signOutThroughTheSettings();
    QVERIFY(fixture.waitFor("authScreen"));
    // A late save of the renewed token would land in this time and bring back part of the login.
    QTest::qWait(50);
    QVERIFY(!fixture.root->session());
    QVERIFY(!fixture.hasStoredLogin());
    QVERIFY(!fixture.credentials.token());
  }

  void signOutAlwaysEndsTheSession_data() {
    // The numbers pick the script below; 0 leaves the logout to the fake server itself.
    QTest::addColumn<int>("answer");
    QTest::newRow("accepted") << 0;
    QTest::newRow("connection broken") << 1;
    QTest::newRow("200 whose body is not JSON") << 2;
    QTest::newRow("refused") << 3;
  }

  void signOutAlwaysEndsTheSession() {
    QFETCH(int, answer);
    RootFixture fixture;
    QVERIFY(fixture.startSignedIn());
    const QString logout = QStringLiteral("/api/v1/auth/logout");
    if (answer == 1) fixture.backend.script("POST", logout, ScriptedResponse::broken());
    if (answer == 2) fixture.backend.script("POST", logout, ScriptedResponse{200, "<html>bye</html>"});
    // A well-formed envelope with an error code: the server says no, and the user is signed out
    // locally all the same.
    if (answer == 3)
      fixture.backend.script("POST", logout,
                             ScriptedResponse::envelope(QJsonValue::Null, 5000, QStringLiteral("不行")));
    fixture.root->shell()->navigator()->pushPage(new QWidget());
    fixture.home()->inputs().onAgentPairingAlert(
        {QStringLiteral("pairing-1"), QStringLiteral("t"), QStringLiteral("m")});
    // Lets the home's own layout requests out before the list is cleared, so that what is recorded
    // afterwards belongs to the sign-out.
    FrameScheduler::instance().flush();
    fixture.layoutCalls.clear();

    runTask(fixture.home()->inputs().onLogout());
    QVERIFY(fixture.waitFor("authScreen"));
    QVERIFY(!fixture.hasStoredLogin());
    QVERIFY(!fixture.credentials.token());
    QCOMPARE(fixture.root->shell()->navigator()->depth(), 1);
    QVERIFY(fixture.root->pairingAlertPresenter()->pending().isEmpty());
    QCOMPARE(fixture.appliedLayout(), std::optional(DesktopWindowLayoutMode::login));
    // The port's calls are asynchronous, so the login size may be recorded after the layout mode
    // has already changed.
    QVERIFY(waitUntil([&] { return fixture.layoutCalls.contains(QStringLiteral("size:390x844")); }));
    // Takes the last request because a broken connection can lead to the request being sent again.
    QCOMPARE(fixture.backend.requestsTo(logout).constLast().header("authorization"),
             "Bearer " + fixture.token.toUtf8());
    // A failing logout request is not reported to the user, whose session has ended either way.
    QVERIFY(fixture.toasts->messages.isEmpty());
    // The fake server ends the token only when it answers itself; in the other rows a script
    // answers in its place.
    if (answer == 0) QVERIFY(!fixture.auth.isActive(fixture.token));
  }

  void signInThroughTheSignInScreen() {
    RootFixture fixture;
    fixture.start();
    QVERIFY(fixture.waitFor("authScreen"));
    // The identifier and password fields used below are reached by switching the mode first.
    QTest::mouseClick(fixture.root->findChild<QPushButton*>(QStringLiteral("authModeSwitchButton")), Qt::LeftButton);
    auto* identifier = fixture.root->findChild<QLineEdit*>(QStringLiteral("authIdentifierField"));
    auto* password = fixture.root->findChild<QLineEdit*>(QStringLiteral("authPasswordField"));
    auto* submit = fixture.root->findChild<QPushButton*>(QStringLiteral("authPrimaryButton"));
    // Sending is not possible while the fields are empty.
    QVERIFY(!submit->isEnabled());
    QTest::keyClicks(identifier, QStringLiteral("alice@tovan.test"));
    QTest::keyClicks(password, QStringLiteral("wrong-pw"));
    QTest::mouseClick(submit, Qt::LeftButton);
    auto* error = fixture.root->findChild<QLabel*>(QStringLiteral("authFormMessage"));
    QVERIFY(waitUntil([&] { return error->text() == QStringLiteral("账号或密码错误"); }));
    QCOMPARE(fixture.toasts->messages, QStringList{QStringLiteral("账号或密码错误")});

    // The password alone is replaced; the identifier typed earlier is still in its field and is
    // sent again.
    password->clear();
    QTest::keyClicks(password, QStringLiteral("pw-alice"));
    QTest::mouseClick(submit, Qt::LeftButton);
    QVERIFY(fixture.waitFor("homeScreen"));
    QCOMPARE(fixture.homeName(), QStringLiteral("爱丽丝"));
    QCOMPARE(fixture.scopeKey(), QStringLiteral("u-1"));
    QCOMPARE(fixture.appliedLayout(), std::optional(DesktopWindowLayoutMode::main));
    // The last request is the successful attempt; the one with the wrong password came before it.
    const RecordedRequest login = fixture.backend.requestsTo(QStringLiteral("/api/v1/auth/login")).constLast();
    QVERIFY(login.sealed);
    // Searches the body as it went over the wire, where the password must not be readable.
    QVERIFY(!login.body.contains("pw-alice"));

    // Issued by the server at sign-in, so it is taken from the home and then looked for on the
    // server and in the store.
    const QString token = fixture.home()->inputs().accessToken;
    QVERIFY(fixture.auth.isActive(token));
    QCOMPARE(fixture.credentials.token(), std::optional(token));
    QCOMPARE(fixture.storedJson().value(QStringLiteral("token")).toString(), QString());
    // A login without an earlier record starts with the default signature, whereas restored logins
    // bring their own.
    QCOMPARE(fixture.storedJson().value(QStringLiteral("signature")).toString(),
             QStringLiteral("今天也想把聊天、朋友和智能体都整理得刚刚好。"));

    fixture.signOutThroughTheSettings();
    QVERIFY(fixture.waitFor("authScreen"));
    QCOMPARE(fixture.scopeKey(), QStringLiteral("anonymous"));
    QVERIFY(!fixture.auth.isActive(token));
  }

  void profileEditKeepsTheTokenAndReachesTheHome() {
    RootFixture fixture;
    QVERIFY(fixture.startSignedIn());
    UserProfile edited = *fixture.root->profile();
    // Avatar index and signature go in through the local profile, the nickname through the remote
    // user. The saved record must join the two.
    edited.avatarIndex = 5;
    edited.signature = QStringLiteral("新签名");
    AuthUser remote = AuthUser::fromDto(fixture.root->session()->user);
    remote.nickname = QStringLiteral("小爱");
    runTask(fixture.home()->inputs().onPersistUserProfile(edited, remote));
    // The home keeps its own copy of the user; the root's rebuild hands it the persisted profile.
    QVERIFY(waitUntil([&] { return fixture.home()->inputs().profile.name == QStringLiteral("小爱"); }));
    QCOMPARE(fixture.home()->inputs().accessToken, fixture.token);
    QCOMPARE(fixture.home()->inputs().profile.signature, QStringLiteral("新签名"));
    QCOMPARE(fixture.storedJson().value(QStringLiteral("avatar_index")).toInt(), 5);
    QCOMPARE(fixture.storedJson().value(QStringLiteral("user")).toObject().value(QStringLiteral("nickname")),
             QJsonValue(QStringLiteral("小爱")));
    // Saving the profile rewrites the login, and the token must come through that unchanged.
    QCOMPARE(fixture.credentials.token(), std::optional(fixture.token));
  }

  // A profile edit whose save completes after a sign-out must not bring the login back.
  void profileEditFinishingAfterSignOutKeepsTheUserSignedOut() {
    RootFixture fixture;
    QVERIFY(fixture.startSignedIn());
    // A copy, because the sign-out destroys the home while its callbacks are still needed.
    const HomeScreenInputs inputs = fixture.home()->inputs();
    // Holds the edit's save inside the credential store, so the sign-out can overtake it.
    fixture.credentials.holdWrites = true;
    bool edited = false;
    // Captures nothing; inputs and flag are parameters, kept in the coroutine frame while the save
    // is suspended.
    const auto persist = [](HomeScreenInputs in, bool* done) -> QCoro::Task<void> {
      co_await in.onPersistUserProfile(in.profile, AuthUser::fromDto(UserDto()));
      *done = true;
    };
    auto editing = persist(inputs, &edited);
    // Completes although the edit is still hanging, since removals are not held.
    runTask(inputs.onLogout());
    QVERIFY(fixture.waitFor("authScreen"));
    fixture.credentials.holdWrites = false;
    QVERIFY(waitUntil([&] { return edited; }));
    // The released write now runs to its end, and whatever follows it gets time to put a session
    // back before the checks.
    QTest::qWait(20);
    QVERIFY(!fixture.root->session());
    QVERIFY(fixture.screen("authScreen"));
    QVERIFY(!fixture.hasStoredLogin());
    QVERIFY(!fixture.credentials.token());
  }

  // The reset runs from the developer page in the home's detail pane: everything the application keeps goes,
  // whoever wrote it; the shared temporary folder and the user's own documents stay; the root shows sign-in.
  void localDataResetFromTheDeveloperPage() {
    // Declared before the sandbox and the fixture, and so destroyed last: the root closes first,
    // then the environment is restored, then the folder goes.
    QTemporaryDir home;
    const ScopedSandboxHome sandbox(home.path());
    RootFixture fixture;
    QVERIFY(fixture.startSignedIn());
    fixture.window->resize(1280, 720);
    PreferenceStore& prefs = PreferenceStore::instance();
    // Entries from two unrelated features, so a reset that only knew the login's keys would leave
    // something behind.
    QVERIFY(prefs.write(QStringLiteral("chat.friend_dm.u-2.snapshot"), QStringLiteral("{}")));
    QVERIFY(prefs.write(QStringLiteral("dev_debug.http_log_enabled"), true));
    QVERIFY(fixture.credentials.token());

    // Checked before anything is cleared: if the paths led outside the sandbox, the reset would
    // delete files of the person running the test.
    QVERIFY(AppLocalPaths::attachmentsDirectory().startsWith(home.path()));
    const QString attachment = AppLocalPaths::attachmentsDirectory() + QStringLiteral("/photo.jpg");
    const QString temporary = AppLocalPaths::ensureTemporaryDirectory();
    QVERIFY(temporary.startsWith(home.path()));
    // Lies in the temporary folder but outside the application's own part of it, as another
    // program's file would.
    const QString sharedTemporary = QDir::tempPath() + QStringLiteral("/other-program.tmp");
    // The subfolder is called attachments like the application's, but sits among the user's
    // documents, so a reset that went by the name would be caught.
    const QString userDocument =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/attachments/mine.txt");
    QVERIFY(userDocument.startsWith(home.path()));
    plantFile(attachment);
    plantFile(temporary + QStringLiteral("/upload.part"));
    plantFile(sharedTemporary);
    plantFile(userDocument);

    fixture.home()->selectTab(HomeScreenState::kMeTab);
    QTest::keyClick(fixture.home(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QPushButton* clear = nullptr;
    // The button is looked up anew on each try, because the page is built after the key press.
    QVERIFY(waitUntil([&] {
      clear = fixture.root->findChild<QPushButton*>(QStringLiteral("devDebugClearAllLocalDataButton"));
      return clear && clear->isVisible();
    }));
    QCOMPARE(fixture.home()->devDebugPage()->parentWidget()->objectName(), QStringLiteral("homeDevDebugPage"));
    QTest::mouseClick(clear, Qt::LeftButton);
    auto* confirm = fixture.root->findChild<QPushButton*>(QStringLiteral("appDialogConfirmButton"));
    QVERIFY(confirm);
    // The reset asks first; nothing has been removed up to this point.
    QCOMPARE(confirm->text(), QStringLiteral("确认清除"));
    QTest::mouseClick(confirm, Qt::LeftButton);

    QVERIFY(fixture.waitFor("authScreen"));
    QVERIFY(!fixture.root->session());
    QCOMPARE(fixture.appliedLayout(), std::optional(DesktopWindowLayoutMode::login));
    // On failure the message lists the keys that were left.
    QVERIFY2(prefs.keys().isEmpty(), qPrintable(prefs.keys().join(QStringLiteral(", "))));
    QVERIFY(fixture.credentials.entries.isEmpty());
    QVERIFY(!QFileInfo::exists(AppLocalPaths::attachmentsDirectory()));
    // The temporary folder is emptied, while the attachments folder is removed altogether.
    QVERIFY(QDir(temporary).isEmpty());
    QVERIFY(QFileInfo::exists(sharedTemporary));
    QVERIFY(QFileInfo::exists(userDocument));
    // The server is not told of a sign-out.
    QVERIFY(fixture.backend.requestsTo(QStringLiteral("/api/v1/auth/logout")).isEmpty());
  }

  void developerPageBackReturnsToTheProfileSettings() {
    RootFixture fixture;
    QVERIFY(fixture.startSignedIn());
    HomeScreen* home = fixture.home();
    home->selectTab(HomeScreenState::kMeTab);
    home->openDevDebugPage();
    QVERIFY(home->devDebugPage());
    QWidget* back = nullptr;
    // Looked up again on each try until the page has been laid out and its back button is visible.
    QVERIFY(waitUntil([&] {
      back = home->findChild<QWidget*>(QStringLiteral("devDebugBackButton"));
      return back && back->isVisible();
    }));
    // The page shows the server the running process uses.
    QCOMPARE(home->findChild<DevDebugReadonlyLine*>(QStringLiteral("devDebugResolvedBaseUrl"))->value(),
             fixture.backend.baseUrl());
    QTest::mouseClick(back, Qt::LeftButton);
    QVERIFY(!home->devDebugPage());
    auto* pane = home->findChild<QStackedWidget*>(QStringLiteral("homeMeDetailPane"));
    // Going back leads to the settings the page covers, not to an empty pane.
    QCOMPARE(pane->currentWidget()->objectName(), QStringLiteral("profileSettingsPage"));
  }

  void accountCancellationShowsTheSuccessPageOnce_data() {
    QTest::addColumn<int>("failedClears");
    QTest::addColumn<bool>("cleared");
    // Clearing is tried twice. No failure or one failure still ends cleared; two use up both
    // attempts and the token stays.
    QTest::newRow("cleared") << 0 << true;
    QTest::newRow("cleared on the second attempt") << 1 << true;
    QTest::newRow("not cleared") << 2 << false;
  }

  void accountCancellationShowsTheSuccessPageOnce() {
    QFETCH(int, failedClears);
    QFETCH(bool, cleared);
    RootFixture fixture;
    QVERIFY(fixture.startSignedIn());
    fixture.root->shell()->navigator()->pushPage(new QWidget());
    fixture.home()->inputs().onAgentPairingAlert(
        {QStringLiteral("pairing-1"), QStringLiteral("t"), QStringLiteral("m")});
    int pagesShown = 0;
    // Counts changes to the page instead of just looking for it at the end, so a page shown twice
    // is noticed.
    QObject::connect(fixture.root, &CorvaneMobileDemo::firstScreenChanged, fixture.root, [&] {
      if (fixture.screen("accountCancellationSuccessPage")) ++pagesShown;
    });
    if (!cleared) {
      // Also requires the message: Qt Test fails the case if it does not appear. It must be
      // announced before the clearing runs.
      QTest::ignoreMessage(QtDebugMsg, "Account cancellation could not clear persisted auth after retry.");
    }

    const AccountCancellationResult result{QStringLiteral("pending"),
                                           QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC),
                                           QDateTime(QDate(2027, 1, 13), QTime(9, 0), Qt::UTC)};
    // Differs in its status alone, which later tells whose result the root kept.
    AccountCancellationResult other = result;
    other.status = QStringLiteral("other");
    const HomeScreenInputs inputs = fixture.home()->inputs();
    QVERIFY(PreferenceStore::instance().write(QStringLiteral("chat.translation.c1"), QStringLiteral("[]")));
    fixture.credentials.failRemovals = failedClears;
    // Keeps the first completion in the middle of clearing while the second one is delivered.
    fixture.credentials.holdRemovals = true;
    auto first = inputs.onAccountCancellationCompleted(result);
    // Returns although removals are held, so the second completion does not wait for the
    // credential store.
    runTask(inputs.onAccountCancellationCompleted(other));  // while the first is clearing
    fixture.credentials.holdRemovals = false;
    runTask(std::move(first));
    QVERIFY(fixture.waitFor("accountCancellationSuccessPage"));
    runTask(inputs.onAccountCancellationCompleted(other));  // after it completed
    QTest::qWait(20);

    QCOMPARE(pagesShown, 1);
    // The cancelled account's cached translations are gone with it.
    QVERIFY(!PreferenceStore::instance().containsKey(QStringLiteral("chat.translation.c1")));
    // The first result wins over both later ones.
    QCOMPARE(fixture.root->cancellationResult()->status, QStringLiteral("pending"));
    QVERIFY(!fixture.root->session());
    QCOMPARE(fixture.appliedLayout(), std::optional(DesktopWindowLayoutMode::login));
    QCOMPARE(fixture.root->shell()->navigator()->depth(), 1);
    QVERIFY(fixture.root->pairingAlertPresenter()->pending().isEmpty());
    QVERIFY(!fixture.hasStoredLogin());
    // With two failed removals the token remains, yet the JSON half is gone, the session has ended
    // and the page is shown all the same.
    QCOMPARE(fixture.credentials.token().has_value(), !cleared);
    // The account is already cancelled on the server, so no logout is sent for it.
    QVERIFY(fixture.backend.requestsTo(QStringLiteral("/api/v1/auth/logout")).isEmpty());

    QTest::mouseClick(fixture.root->findChild<QPushButton*>(QStringLiteral("accountCancellationReturnButton")),
                      Qt::LeftButton);
    QVERIFY(fixture.waitFor("authScreen"));
    // Leaving the page drops the result, so the sign-in screen can take its place.
    QVERIFY(!fixture.root->cancellationResult());
    QCOMPARE(fixture.appliedLayout(), std::optional(DesktopWindowLayoutMode::login));
  }
  // A newcomer adds an agent: the contacts tab opens the add-agent page, a pairing code is made for the default
  // source and nickname, the agent program completes it, the success alert shows once and the agent joins the
  // contacts.
  void aNewcomerAddsAnAgentEndToEnd() {
    RootFixture fixture;
    // Arranged before the start: a completed pairing is announced over the realtime server, and
    // the friends server gains the same agent, so the contacts agree with the alert.
    fixture.agents.completePairingsOver(&fixture.realtime);
    fixture.agents.setOnPaired(
        [&fixture](const QJsonObject& connection) { fixture.friends.addOwnAgentFromConnection(connection); });
    QVERIFY(fixture.startSignedIn());
    fixture.window->resize(1280, 720);
    HomeScreen* home = fixture.home();
    // The list of own agents is empty during loading too, so the check below means something only
    // after it has ended.
    QVERIFY(waitUntil([&] { return !home->state()->serverState().isLoadingServerState(); }));
    QVERIFY(home->state()->serverState().ownAgents().isEmpty());
    // The completion is announced over this connection; without it the alert would have no way to
    // arrive.
    QVERIFY(waitUntil([&] { return fixture.realtime.connectionCount() > 0; }));

    home->selectTab(HomeScreenState::kContactsTab);
    auto* addAgent = home->findChild<QPushButton*>(QStringLiteral("contactsEmptyAddAgent"));
    QVERIFY(addAgent && addAgent->isVisible());
    QTest::mouseClick(addAgent, Qt::LeftButton);
    auto* page = home->findChild<AgentSetupPage*>();
    QVERIFY(page && page->isVisible());
    AgentSetupSheet* sheet = page->sheet();
    QVERIFY(waitUntil([&] { return !sheet->isLoading() && sheet->flow(); }));
    // Built from the signed-in user's name, 的 and the default source, with nothing typed.
    QCOMPARE(sheet->viewModel()->nickname(), QStringLiteral("爱丽丝的OpenClaw"));
    QTest::mouseClick(sheet->flow()->generateButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return sheet->viewModel()->hasCode(); }));
    QCOMPARE(fixture.agents.pairingIds().size(), 1);
    const QJsonObject sent = fixture.backend.requestsTo(QStringLiteral("/api/v1/agent-integrations/pairing-codes"))
                                 .constFirst()
                                 .plainJson()
                                 .toObject();
    // What was sent must match what the page shows: the source as provider_type, the nickname as
    // remark.
    QCOMPARE(sent.value(QStringLiteral("provider_type")).toString(), QStringLiteral("OpenClaw"));
    QCOMPARE(sent.value(QStringLiteral("remark")).toString(), QStringLiteral("爱丽丝的OpenClaw"));

    // Plays the agent program's part: it redeems the code, and the application learns of it from
    // the server alone.
    QVERIFY(fixture.agents.completePairing(fixture.agents.pairingIds().constFirst()));
    QVERIFY(waitUntil([&] { return fixture.root->findChild<AgentPairingAlertDialog*>() != nullptr; }));
    auto* title = fixture.root->findChild<QLabel*>(QStringLiteral("agentPairingAlertTitle"));
    QCOMPARE(title->text(), QStringLiteral("智能体接入成功"));
    // The new contact arrives separately from the alert, so it has its own wait.
    QVERIFY(waitUntil([&] { return home->state()->serverState().ownAgents().size() == 1; }));
    QCOMPARE(home->state()->serverState().ownAgents().constFirst().contactName(), QStringLiteral("爱丽丝的OpenClaw"));
    QTest::mouseClick(fixture.root->findChild<QPushButton*>(QStringLiteral("agentPairingAlertConfirmButton")),
                      Qt::LeftButton);
    // After confirming, no alert may be left, which also rules out a second one for the same
    // pairing beneath it.
    QVERIFY(waitUntil([&] { return fixture.root->findChild<AgentPairingAlertDialog*>() == nullptr; }));
  }
};

QTEST_MAIN(AppSessionTest)
#include "tst_app_session.moc"
