#include "app/app.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QVBoxLayout>
#include <exception>

#include "app/default_local_app_data_reset_service.h"
#include "app/display_shell.h"
#include "app/display_shell_inputs.h"
#include "app/src/home/home_screen.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_search_page.h"
#include "app/startup_network_warmup.h"
#include "app/startup_reads.h"
#include "app/startup_splash_screen.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/async/event_loop.h"
#include "core/logging/log_categories.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "desktop/linux_text_scale_service.h"
#include "features/agents/presentation/providers/agent_pairing_alert_presenter.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/data/preferences_auth_local_store.h"
#include "features/auth/domain/auth_session_restore_coordinator.h"
#include "features/auth/presentation/account_cancellation_pages.h"
#include "features/auth/presentation/auth_screen.h"
#include "features/chat/data/store/preferences_chat_local_store.h"
#include "features/dev_debug/data/dev_debug_runtime_settings.h"
#include "features/dev_debug/data/preferences_dev_debug_settings_store.h"
#include "features/display_settings/data/preferences_display_preferences_store.h"
#include "features/display_settings/domain/display_preferences_controller.h"
#include "features/invitations/presentation/providers/invitation_feature_scope.h"
#include "features/translation/data/deferred_preferences_chat_translation_store.h"
#include "features/translation/domain/chat_translation_repository.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/vector_picture_cache.h"

namespace tovan {

// What the start's check of the stored login found; not `finished` when the root went before it ended.
struct StoredLoginRestore {
  std::shared_ptr<AuthLocalStore> store;
  std::optional<PersistedAuthState> read;
  std::optional<AuthSessionRestoreResult> result;
  bool finished = false;
};

namespace {

QCoro::Task<void> completed() { co_return; }

// The cancelled account's cached translations go with it; a failure is only reported.
QCoro::Task<void> clearCachedTranslations() {
  ChatTranslationRepository translations(std::make_shared<DeferredPreferencesChatTranslationStore>());
  try {
    co_await translations.clearAll();
  } catch (const std::exception& failure) {
    qCWarning(lcApp).noquote() << "The cached translations could not be cleared:" << failure.what();
  }
}

}  // namespace

CorvaneMobileDemo::CorvaneMobileDemo(QWidget* parent) : CorvaneMobileDemo(Options{}, parent) {}

CorvaneMobileDemo::CorvaneMobileDemo(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
  setObjectName(QStringLiteral("appRoot"));
  if (!m_options.textScaleService) m_options.textScaleService = &LinuxTextScaleService::instance();
  if (!m_options.startupReads) m_options.startupReads = &StartupReads::instance();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_shell = new DisplayShell(m_options.textScaleService, this);
  layout->addWidget(m_shell);
  // Read while the window was built: the shell's first build is already in them.
  applyDisplayPreferencesReadAhead();
  m_rebuildTimer.setSingleShot(true);
  m_rebuildTimer.setInterval(0);
  connect(&m_rebuildTimer, &QTimer::timeout, this, &CorvaneMobileDemo::rebuild);
  rebuild();
  start();
}

CorvaneMobileDemo::~CorvaneMobileDemo() {
  dispose();
  // The screens end while the root is still whole: their tear-down calls back into it.
  const QList<QWidget*> screens = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  qDeleteAll(screens);
}

void CorvaneMobileDemo::start() {
  m_expirySubscription = connect(SessionExpirationNotifier::events(), &SessionExpirationNotifier::sessionExpired, this,
                                 &CorvaneMobileDemo::handleSessionExpired);
  m_renewalSubscription =
      connect(AccessTokenRefreshNotifier::events(), &AccessTokenRefreshNotifier::tokenRefreshed, this,
              [this](const AccessTokenRefreshEvent& event) {
                if (!isMounted()) return;
                runDetached(handleAccessTokenRefreshed(event), QStringLiteral("Keeping a renewed token failed"));
              });
  runDetached(restoreAuthState(), QStringLiteral("Restoring the stored login failed"));
}

void CorvaneMobileDemo::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  disconnect(m_expirySubscription);
  disconnect(m_renewalSubscription);
  m_sessionEvents.clear();
  if (m_pairingAlerts) m_pairingAlerts->dispose();
  delete m_displayController;
}

// ---- services ----

QCoro::Task<std::shared_ptr<AuthLocalStore>> CorvaneMobileDemo::resolveAuthLocalStore() {
  if (m_authStore) co_return m_authStore;
  const AwaitGuard guard(this);
  // The token read begun at start answers the first read.
  QCoro::Task<std::shared_ptr<PreferencesAuthLocalStore>> creating =
      PreferencesAuthLocalStore::create(m_options.startupReads->credentials());
  std::shared_ptr<AuthLocalStore> created = co_await std::move(creating);
  if (!guard) co_return created;
  if (!m_authStore) m_authStore = created;
  co_return m_authStore;
}

QCoro::Task<std::shared_ptr<PreferencesDevDebugSettingsStore>> CorvaneMobileDemo::resolveDevDebugSettingsStore() {
  if (m_devDebugStore) co_return m_devDebugStore;
  const AwaitGuard guard(this);
  std::shared_ptr<PreferencesDevDebugSettingsStore> created = co_await PreferencesDevDebugSettingsStore::create();
  if (!guard) co_return created;
  if (!m_devDebugStore) m_devDebugStore = created;
  co_return m_devDebugStore;
}

QCoro::Task<DisplayPreferencesController*> CorvaneMobileDemo::resolveDisplayPreferencesController() {
  if (m_displayController) co_return m_displayController.data();
  const AwaitGuard guard(this);
  std::shared_ptr<PreferencesDisplayPreferencesStore> store = co_await PreferencesDisplayPreferencesStore::create();
  if (!mounted(guard)) co_return nullptr;
  if (!m_displayController) {
    m_displayController = new DisplayPreferencesController(store, this);
    // Loaded before the shell is bound: it never passes through the defaults.
    m_displayController->load();
    bindDisplayPreferences(m_shell, m_displayController);
  }
  co_return m_displayController.data();
}

AgentPairingAlertPresenter* CorvaneMobileDemo::resolveAgentPairingAlertPresenter() {
  if (!m_pairingAlerts) m_pairingAlerts = new AgentPairingAlertPresenter(m_shell->navigator(), this);
  return m_pairingAlerts;
}

std::shared_ptr<AuthRepository> CorvaneMobileDemo::resolveAuthRepository(QString accessToken) {
  return AuthRepository::create(HttpClientFactory(ApiConfig::resolve()).create(accessToken));
}

QCoro::Task<AuthUser> CorvaneMobileDemo::loadCurrentUser(QString accessToken) {
  const std::shared_ptr<AuthRepository> repository = resolveAuthRepository(accessToken);
  co_return co_await repository->getCurrentUser();
}

// ---- start-up ----

QCoro::Task<void> CorvaneMobileDemo::restoreAuthState() {
  const AwaitGuard guard(this);
  // The splash gets its first frame before anything is read.
  co_await nextEventLoopTurn();
  if (!mounted(guard)) co_return;
  // Whether a stored login is on its way: the file's peek is in by now unless the first frame took long, and the
  // home is best built ahead while the stores open and the keyring answers.
  QCoro::Task<void> peeked = m_options.startupReads->untilPeeked();
  co_await std::move(peeked);
  if (!mounted(guard)) co_return;
  applyDisplayPreferencesReadAhead();
  // A stored login is on its way: the stores are opened and the login checked with the server while the home's text
  // fonts are looked up and the home is built. The steps of the check run until they wait (for a store, the keyring,
  // or the server's answer) and go on after the home is built: when the stores have already answered, the request
  // for the current user is on its way meanwhile. The home sends nothing before it is started, once the login is
  // restored with the developer settings read there; until then it is not shown.
  const bool buildAhead = m_options.startupReads->credentials()->hasBegunRead();
  QCoro::Task<StoredLoginRestore> restoring = restoreStoredLogin(buildAhead);
  if (buildAhead) {
    warmUpTextFonts();
    // What the stores and the keyring answered meanwhile is taken in before the home is built.
    co_await nextEventLoopTurn();
    if (!mounted(guard)) co_return;
    prebuildHome();
  }
  std::shared_ptr<AuthLocalStore> store;
  std::optional<PersistedAuthState> read;
  std::optional<AuthSessionRestoreResult> result;
  try {
    StoredLoginRestore restored = co_await std::move(restoring);
    if (!restored.finished || !mounted(guard)) co_return;
    store = std::move(restored.store);
    read = std::move(restored.read);
    result = std::move(restored.result);
  } catch (const std::exception& failure) {
    // Signed out for this run; whatever is stored stays for the next start.
    qCWarning(lcApp).noquote() << "The stored login could not be restored:" << failure.what();
  }
  if (store && result) {
    try {
      if (result->restoredState) {
        // A login the server confirmed as it is stored is not written again.
        if (result->restoredState != read) co_await store->save(*result->restoredState);
      } else if (result->clearStored) {
        co_await store->clear();
      }
    } catch (const std::exception& failure) {
      qCWarning(lcApp).noquote() << "The stored login could not be updated:" << failure.what();
    }
  }
  if (!mounted(guard)) co_return;

  Session session;
  if (result && result->restoredState) session = std::make_shared<const PersistedAuthState>(*result->restoredState);
  if (session) {
    co_await precacheHomeNavigationIcons();
    if (!mounted(guard)) co_return;
  }
  // Unless restored above (the developer settings did not read), before the first screen.
  co_await restoreDisplayPreferences();
  if (!mounted(guard)) co_return;
  m_session = session;
  if (!session) {
    m_listPreview.reset();
    // Nothing of the account is shown: the home built ahead goes unstarted.
    delete m_prebuiltScope.data();
  }
  m_options.startupReads->dropUnused();
  m_profile = session ? std::optional(UserProfile::fromPersistedAuthState(*session)) : std::nullopt;
  m_restoring = false;
  scheduleRebuild();

  if (result && result->failureReason == AuthSessionRestoreFailureReason::replaced) {
    const QString message = result->message.value_or(QStringLiteral("同类设备已登录，请重新登录"));
    FrameScheduler::instance().afterNextFrame(this, [guard, message] {
      if (mounted(guard)) AppToast::showWithContext(guard.get(), message);
    });
  }
}

QCoro::Task<StoredLoginRestore> CorvaneMobileDemo::restoreStoredLogin(bool homeBuiltAhead) {
  const AwaitGuard guard(this);
  StoredLoginRestore restore;
  // The chosen server and log switches govern every request that follows.
  const std::shared_ptr<PreferencesDevDebugSettingsStore> developer = co_await resolveDevDebugSettingsStore();
  if (!mounted(guard)) co_return restore;
  DevDebugRuntimeSettings::setSettings(developer->read());
  // The store is open: its display preferences replace those read ahead before anything more is built.
  co_await restoreDisplayPreferences();
  if (!mounted(guard)) co_return restore;

  restore.store = co_await resolveAuthLocalStore();
  if (!mounted(guard)) co_return restore;
  // Unless the caller builds it (the read had not begun then), the home is built while the keyring answers; its
  // text fonts first: that lookup is the first text measure's, and the home would otherwise make it while it is
  // built.
  if (!homeBuiltAhead && m_options.startupReads->credentials()->hasBegunRead()) {
    warmUpTextFonts();
    prebuildHome();
  }
  std::optional<PersistedAuthState> stored = co_await restore.store->read();
  if (!mounted(guard)) co_return restore;
  restore.read = stored;
  if (stored) prefetchListPreview(stored->user.id);
  const AuthSessionRestoreCoordinator coordinator(&CorvaneMobileDemo::loadCurrentUser);
  restore.result = co_await coordinator.restore(std::move(stored));
  restore.finished = true;
  co_return restore;
}

void CorvaneMobileDemo::applyDisplayPreferencesReadAhead() {
  const std::optional<DisplayPreferences>& readAhead = m_options.startupReads->displayPreferences();
  if (m_displayController || !readAhead) return;
  m_shell->setDisplayInputs(shellDisplayInputsFor(*readAhead));
}

QCoro::Task<void> CorvaneMobileDemo::restoreDisplayPreferences() {
  if (m_displayController) co_return;
  const AwaitGuard guard(this);
  try {
    QCoro::Task<DisplayPreferencesController*> resolving = resolveDisplayPreferencesController();
    DisplayPreferencesController* controller = co_await std::move(resolving);
    if (!mounted(guard) || !controller) co_return;
  } catch (const std::exception& failure) {
    qCWarning(lcApp).noquote() << "The display preferences could not be restored:" << failure.what();
    co_return;
  }
  // Built now, so that the first screen is built in them.
  if (m_shell->isBuildScheduled()) m_shell->build();
}

QCoro::Task<void> CorvaneMobileDemo::precacheHomeNavigationIcons() {
  try {
    co_await precacheBottomNavIconPictures();
  } catch (const std::exception& failure) {
    qCWarning(lcApp).noquote() << "The navigation icons could not be preloaded:" << failure.what();
  }
}

// ---- session changes ----

QCoro::Task<void> CorvaneMobileDemo::handleAuthenticated(AuthenticatedUser user, bool /*isNewAccount*/) {
  const AwaitGuard guard(this);
  const std::shared_ptr<AuthLocalStore> store = co_await resolveAuthLocalStore();
  co_await store->save(user.state);
  if (!mounted(guard)) co_return;
  m_session = std::make_shared<const PersistedAuthState>(user.state);
  m_profile = user.profile;
  // Another account's recent home searches are not shown to this one.
  runDetached(HomeSearchRecentStore::removeOtherAccounts(&PreferenceStore::instance(), m_session->user.id),
              QStringLiteral("Removing other accounts' recent searches failed"));
  scheduleRebuild();
}

QCoro::Task<void> CorvaneMobileDemo::persistUserProfile(UserProfile user, AuthUser remoteUser) {
  if (!m_session) co_return;
  const AwaitGuard guard(this);
  const std::shared_ptr<AuthLocalStore> store = co_await resolveAuthLocalStore();
  if (!mounted(guard)) co_return;
  const Session started = m_session;
  if (!started) co_return;
  const Session edited = std::make_shared<const PersistedAuthState>(
      started->copyWith(std::nullopt, remoteUser.toDto(), user.avatarIndex, user.signature, user.passwordSet));
  co_await store->save(*edited);
  if (!mounted(guard)) co_return;
  if (m_session != started) {
    // Signed out or renewed while saving: the store follows the session held now.
    co_await synchronizeAuthStore(store);
    co_return;
  }
  m_session = edited;
  m_profile = UserProfile::fromPersistedAuthState(*edited);
  scheduleRebuild();
}

QCoro::Task<void> CorvaneMobileDemo::logout() {
  if (!m_session) co_return;
  const AwaitGuard guard(this);
  const QString token = m_session->token;
  const std::shared_ptr<AuthLocalStore> store = co_await resolveAuthLocalStore();
  if (!mounted(guard)) co_return;
  try {
    const std::shared_ptr<AuthRepository> repository = resolveAuthRepository(token);
    co_await repository->logout();
  } catch (...) {
    // Neither a refusal, a network failure nor a malformed answer keeps the user signed in.
  }
  co_await store->clear();
  if (!mounted(guard)) co_return;
  endSession();
}

void CorvaneMobileDemo::endSession() {
  if (m_pairingAlerts) m_pairingAlerts->clear();
  m_session = nullptr;
  m_profile = std::nullopt;
  scheduleRebuild();
  popRootNavigatorToFirstRoute();
}

void CorvaneMobileDemo::popRootNavigatorToFirstRoute() { m_shell->navigator()->popToFirst(); }

// ---- session expiry ----

void CorvaneMobileDemo::handleSessionExpired(const SessionExpiredEvent& event) {
  if (!isMounted()) return;
  m_sessionEvents.enqueue(event);
  if (m_draining) return;
  m_draining = true;
  runDetached(drainSessionExpirations(), QStringLiteral("Ending the session failed"));
}

QCoro::Task<void> CorvaneMobileDemo::drainSessionExpirations() {
  const AwaitGuard guard(this);
  std::exception_ptr failure;
  try {
    while (mounted(guard) && !m_sessionEvents.isEmpty()) {
      const SessionExpiredEvent event = m_sessionEvents.dequeue();
      co_await processSessionExpiration(event);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  m_draining = false;
  if (mounted(guard) && !m_sessionEvents.isEmpty()) {
    m_draining = true;
    runDetached(drainSessionExpirations(), QStringLiteral("Ending the session failed"));
  }
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> CorvaneMobileDemo::processSessionExpiration(SessionExpiredEvent event) {
  const Session started = m_session;
  if (!started) co_return;
  // An event of an earlier login is not about this session.
  if (event.token && started->token.trimmed() != event.token->trimmed()) co_return;
  const AwaitGuard guard(this);
  if (event.reason == SessionInvalidationReason::Replaced && m_sessionEndHandler) {
    const ChatSessionEndHandler handler = m_sessionEndHandler;
    try {
      co_await handler(ChatSessionEndReason::sessionReplaced);
    } catch (const std::exception& failure) {
      qCWarning(lcApp).noquote() << "Failure while retaining chat cache before session replacement:" << failure.what();
    } catch (...) {
      qCWarning(lcApp).noquote() << "Failure while retaining chat cache before session replacement";
    }
    if (!mounted(guard)) co_return;
  }
  const std::shared_ptr<AuthLocalStore> store = co_await resolveAuthLocalStore();
  if (!mounted(guard) || m_session != started) co_return;
  co_await store->clear();
  if (!mounted(guard)) co_return;
  if (m_session != started) {
    // Signed in again while clearing.
    co_await synchronizeAuthStore(store);
    co_return;
  }
  endSession();
  AppToast::showOverlay(m_shell->overlay(), event.message);
}

QCoro::Task<void> CorvaneMobileDemo::synchronizeAuthStore(std::shared_ptr<AuthLocalStore> store) {
  const AwaitGuard guard(this);
  while (mounted(guard)) {
    const Session current = m_session;
    if (current) {
      co_await store->save(*current);
    } else {
      co_await store->clear();
    }
    if (!mounted(guard) || m_session == current) co_return;
  }
}

// ---- token renewal ----

QCoro::Task<void> CorvaneMobileDemo::handleAccessTokenRefreshed(AccessTokenRefreshEvent event) {
  const QString token = event.accessToken.trimmed();
  if (token.isEmpty()) co_return;
  const Session started = m_session;
  if (!started) co_return;
  // A renewal of another login.
  if (started->token.trimmed() != event.previousToken.trimmed()) co_return;
  if (started->token == token) co_return;
  const AwaitGuard guard(this);
  const std::shared_ptr<AuthLocalStore> store = co_await resolveAuthLocalStore();
  if (!mounted(guard) || m_session != started) co_return;
  const Session renewed = std::make_shared<const PersistedAuthState>(started->copyWith(token));
  co_await store->save(*renewed);
  if (!mounted(guard)) co_return;
  if (m_session == started) {
    m_session = renewed;
    scheduleRebuild();
  } else {
    // Signed out or signed in again while saving: the store follows the session held now.
    co_await synchronizeAuthStore(store);
  }
}

// ---- local data reset and account cancellation ----

QCoro::Task<void> CorvaneMobileDemo::handleLocalDataResetComplete() {
  if (isMounted()) endSession();
  co_return;
}

QCoro::Task<void> CorvaneMobileDemo::handleAccountCancellationCompleted(AccountCancellationResult result) {
  if (m_cancellationInProgress || m_cancellationResult) co_return;
  m_cancellationInProgress = true;
  const AwaitGuard guard(this);
  try {
    co_await clearPersistedAccountCancellationSession();
    co_await clearCachedTranslations();
  } catch (...) {
    if (guard) m_cancellationInProgress = false;
    throw;
  }
  if (!guard) co_return;
  if (!isMounted()) {
    m_cancellationInProgress = false;
    co_return;
  }
  if (m_pairingAlerts) m_pairingAlerts->clear();
  popRootNavigatorToFirstRoute();
  m_session = nullptr;
  m_profile = std::nullopt;
  m_cancellationResult = std::move(result);
  scheduleRebuild();
  m_cancellationInProgress = false;
}

QCoro::Task<void> CorvaneMobileDemo::clearPersistedAccountCancellationSession() {
  const AwaitGuard guard(this);
  std::shared_ptr<AuthLocalStore> store;
  try {
    store = co_await resolveAuthLocalStore();
  } catch (...) {
  }
  if (!store) {
    qCDebug(lcApp).noquote() << "Account cancellation could not resolve the auth local store.";
    co_return;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      co_await store->clear();
      co_return;
    } catch (...) {
    }
  }
  qCDebug(lcApp).noquote() << "Account cancellation could not clear persisted auth after retry.";
}

void CorvaneMobileDemo::returnToLoginAfterAccountCancellation() {
  if (!m_cancellationResult) return;
  m_cancellationResult.reset();
  scheduleRebuild();
}

// ---- first screen ----

void CorvaneMobileDemo::scheduleRebuild() {
  if (!m_rebuildTimer.isActive()) m_rebuildTimer.start();
}

QString CorvaneMobileDemo::invitationScopeKey() const {
  return m_session ? m_session->user.id : QStringLiteral("anonymous");
}

namespace {

// Calls back once, on the event loop's next turn after the watched widget's first paint.
class FirstPaintWatch : public QObject {
 public:
  FirstPaintWatch(QWidget* watched, std::function<void()> painted) : QObject(watched), m_painted(std::move(painted)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && m_painted) {
      watched->removeEventFilter(this);
      QMetaObject::invokeMethod(
          this,
          [this, painted = std::exchange(m_painted, {})] {
            painted();
            deleteLater();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  std::function<void()> m_painted;
};

}  // namespace

void CorvaneMobileDemo::announceWhenPainted(QWidget* screen) {
  if (!screen) return;
  const QPointer<CorvaneMobileDemo> self(this);
  new FirstPaintWatch(screen, [self] {
    if (!self || self->m_firstScreenShown) return;
    self->m_firstScreenShown = true;
    Q_EMIT self->firstScreenShown();
  });
}

void CorvaneMobileDemo::rebuild() {
  m_rebuildTimer.stop();
  m_shell->scheduleBuild();

  const QString key = invitationScopeKey();
  const std::optional<QString> token = m_session ? std::optional(m_session->token) : std::nullopt;
  const bool newScope = !m_scope || m_scope->key() != key;
  if (newScope) {
    if (m_prebuiltScope && m_prebuiltScope->key() == key) {
      m_scope = std::exchange(m_prebuiltScope, nullptr);
      m_scope->setAccessToken(token);
    } else {
      // Built for another user than the one restored.
      delete m_prebuiltScope.data();
      m_scope = new InvitationFeatureScope(key, token);
    }
    m_screenKind = ScreenKind::none;
  } else {
    m_scope->setAccessToken(token);
  }
  const ScreenKind kind = chooseScreen();
  const bool changed = kind != m_screenKind || !m_screen;
  if (changed) {
    m_screen = buildScreen(kind);
    m_scope->setChild(m_screen);
    m_screenKind = kind;
  } else if (auto* home = qobject_cast<HomeScreen*>(m_screen.data())) {
    home->setInputs(homeInputs());
  }
  if (newScope) m_shell->navigator()->setFirstRoute(m_scope);
  if (changed) Q_EMIT firstScreenChanged();
  if (changed && kind != ScreenKind::splash && !m_firstScreenShown) announceWhenPainted(m_screen);
}

CorvaneMobileDemo::ScreenKind CorvaneMobileDemo::chooseScreen() {
  if (m_restoring) return ScreenKind::splash;
  if (m_cancellationResult) {
    syncDesktopWindowLayout(DesktopWindowLayoutMode::login);
    return ScreenKind::cancellation;
  }
  if (m_session && m_profile) {
    syncDesktopWindowLayout(DesktopWindowLayoutMode::main);
    return ScreenKind::home;
  }
  syncDesktopWindowLayout(DesktopWindowLayoutMode::login);
  return ScreenKind::signIn;
}

void CorvaneMobileDemo::warmUpTextFonts() {
  const QFontMetricsF metrics(kitFont(15));
  metrics.horizontalAdvance(QStringLiteral("会话 Tovan"));
}

void CorvaneMobileDemo::prefetchListPreview(const QString& userId) {
  if (userId.trimmed().isEmpty()) return;
  m_listPreview = m_options.startupReads->takeSavedList(userId);
  if (!m_listPreview) m_listPreview = SavedListRead::start(userId);
}

QWidget* CorvaneMobileDemo::buildScreen(ScreenKind kind) {
  const AwaitGuard guard(this);
  switch (kind) {
    case ScreenKind::splash: return new StartupSplashScreen();
    case ScreenKind::home: {
      resolveAgentPairingAlertPresenter();
      if (const QPointer<HomeScreen> prebuilt = std::exchange(m_prebuiltHome, nullptr)) {
        prebuilt->start(homeInputs());
        return prebuilt.data();
      }
      return new HomeScreen(homeInputs(), homeServices());
    }
    case ScreenKind::cancellation:
      return new AccountCancellationSuccessPage(*m_cancellationResult, [guard] {
        if (mounted(guard)) guard->returnToLoginAfterAccountCancellation();
      });
    case ScreenKind::signIn:
    case ScreenKind::none: break;
  }
  return new AuthScreen(
      [guard](AuthenticatedUser user, bool isNewAccount) {
        return mounted(guard) ? guard->handleAuthenticated(std::move(user), isNewAccount) : completed();
      },
      &StartupNetworkWarmup::trigger, m_scope ? m_scope->registrationViewModel() : nullptr);
}

void CorvaneMobileDemo::prebuildHome() {
  const QString userId = m_options.startupReads->storedLoginUserId();
  if (m_prebuiltScope || userId.isEmpty()) return;
  // In the display preferences the shell has now, rather than in those of its build still to come.
  if (m_shell->isBuildScheduled()) m_shell->build();
  // Built where it will be shown, so that it is polished once: the navigator's routes take the scope as it is.
  Navigator* navigator = m_shell->navigator();
  m_prebuiltScope = new InvitationFeatureScope(userId, std::nullopt, navigator);
  m_prebuiltScope->setGeometry(navigator->rect());
  m_prebuiltHome = new HomeScreen(HomeScreenInputs{}, homeServices(), m_prebuiltScope, HomeScreen::Start::deferred);
  m_prebuiltScope->setChild(m_prebuiltHome);
  m_prebuiltHome->ensurePolished();
}

HomeScreenServices CorvaneMobileDemo::homeServices() {
  HomeScreenServices services;
  // The list read while the login was restored, taken by the home's first read: its first frame can already show it.
  const AwaitGuard guard(this);
  services.readListPreview = [guard](QString userId) -> QCoro::Task<std::optional<FriendDmSnapshot>> {
    const std::shared_ptr<SavedListRead> prefetch = guard ? std::exchange(guard->m_listPreview, nullptr) : nullptr;
    return prefetch && prefetch->userId == userId ? prefetch->result.wait()
                                                  : PreferencesChatLocalStore::readSavedList(userId);
  };
  return services;
}

HomeScreenInputs CorvaneMobileDemo::homeInputs() {
  const AwaitGuard guard(this);
  HomeScreenInputs inputs;
  inputs.accessToken = m_session->token;
  inputs.profile = *m_profile;
  inputs.displayPreferencesController = m_displayController;
  inputs.onPersistUserProfile = [guard](UserProfile user, AuthUser remoteUser) {
    return mounted(guard) ? guard->persistUserProfile(std::move(user), std::move(remoteUser)) : completed();
  };
  inputs.onLogout = [guard] { return mounted(guard) ? guard->logout() : completed(); };
  inputs.onEndSessionLocally = [guard] {
    if (mounted(guard) && guard->m_session) guard->endSession();
    return completed();
  };
  inputs.onRegisterSessionEndHandler = [guard](ChatSessionEndHandler handler) {
    if (mounted(guard)) guard->m_sessionEndHandler = std::move(handler);
  };
  inputs.onAgentPairingAlert = [guard](AgentPairingAlert alert) {
    if (mounted(guard) && guard->m_pairingAlerts) guard->m_pairingAlerts->enqueue(std::move(alert));
  };
  const LocalAppDataResetService reset = defaultLocalAppDataResetService();
  inputs.onLocalDataReset = [reset] { return reset.clearAllLocalData(); };
  inputs.onLocalDataResetComplete = [guard] {
    return mounted(guard) ? guard->handleLocalDataResetComplete() : completed();
  };
  inputs.onAccountCancellationCompleted = [guard](AccountCancellationResult result) {
    return mounted(guard) ? guard->handleAccountCancellationCompleted(std::move(result)) : completed();
  };
  return inputs;
}

void CorvaneMobileDemo::syncDesktopWindowLayout(DesktopWindowLayoutMode mode) {
  if (m_windowLayoutMode == mode) return;
  m_windowLayoutMode = mode;
  // Only the latest request of a frame applies, even when an earlier one asked for the same mode.
  const quint64 request = ++m_layoutRequest;
  const AwaitGuard guard(this);
  FrameScheduler::instance().afterNextFrame(this, [guard, mode, request] {
    if (!guard || guard->m_windowLayoutMode != mode || guard->m_layoutRequest != request) return;
    std::shared_ptr<DesktopWindowLayoutPort> port;
    if (guard->m_options.layoutPortFactory) {
      port = guard->m_options.layoutPortFactory();
    } else {
      port = std::make_shared<WindowControlLayoutPort>(guard->m_options.layoutWindow ? guard->m_options.layoutWindow
                                                                                     : guard->window());
    }
    auto controller = std::make_shared<DesktopWindowLayoutController>(port);
    runDetached([](std::shared_ptr<DesktopWindowLayoutController> c, DesktopWindowLayoutMode m) -> QCoro::Task<void> {
      co_await c->apply(m);
    }(controller, mode));
  });
}

}  // namespace tovan
