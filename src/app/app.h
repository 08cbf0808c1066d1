#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/src/home/home_screen_inputs.h"
#include "core/async/await_guard.h"
#include "core/network/access_token_refresh_notifier.h"
#include "core/network/session_expiration_notifier.h"
#include "desktop/desktop_window_layout.h"
#include "features/agents/presentation/providers/agent_pairing_alert_presenter.h"
#include "features/auth/domain/authenticated_user.h"

namespace tovan {

class AuthLocalStore;
class AuthRepository;
class DisplayPreferencesController;
class DisplayShell;
class HomeScreen;
struct HomeScreenServices;
class InvitationFeatureScope;
class LinuxTextScaleService;
class PreferencesDevDebugSettingsStore;
struct SavedListRead;
class StartupReads;
struct StoredLoginRestore;

// The root view of the application. It owns the session of the process: it restores the stored login at
// start and chooses the first screen, keeps the stored login in step with sign-in, profile edits, renewed
// tokens and sign-out, and ends the session when the server reports it expired or replaced.
class CorvaneMobileDemo : public QWidget {
  Q_OBJECT
 public:
  // The signed-in login. "The session changed" means the root no longer holds the very same object.
  using Session = std::shared_ptr<const PersistedAuthState>;

  struct Options {
    // The window whose layout follows the screen (none: the root's own window).
    QWidget* layoutWindow = nullptr;
    // Builds the port that applies window layouts (tests record the calls).
    std::function<std::shared_ptr<DesktopWindowLayoutPort>()> layoutPortFactory;
    LinuxTextScaleService* textScaleService = nullptr;
    // What the start read ahead of the stored login (none: the process-wide reads).
    StartupReads* startupReads = nullptr;
  };

  explicit CorvaneMobileDemo(QWidget* parent = nullptr);
  CorvaneMobileDemo(Options options, QWidget* parent);
  ~CorvaneMobileDemo() override;

  DisplayShell* shell() const { return m_shell; }
  bool isRestoring() const { return m_restoring; }
  std::optional<DesktopWindowLayoutMode> requestedLayoutMode() const { return m_windowLayoutMode; }
  // None while signed out.
  Session session() const { return m_session; }
  std::optional<UserProfile> profile() const { return m_profile; }
  // Held from a completed account cancellation until the user returns to sign-in.
  std::optional<AccountCancellationResult> cancellationResult() const { return m_cancellationResult; }
  // None until the display preferences are restored from the open store, before the first screen after the splash.
  DisplayPreferencesController* displayPreferencesController() const { return m_displayController; }
  // None until the first home is built.
  AgentPairingAlertPresenter* pairingAlertPresenter() const { return m_pairingAlerts; }

  // Requests a window layout; applied after the next frame when still the latest request.
  void syncDesktopWindowLayout(DesktopWindowLayoutMode mode);

 Q_SIGNALS:
  void firstScreenChanged();
  // Once, after the first screen other than the splash has been painted: what the start leaves for later (the
  // window's icon) follows it.
  void firstScreenShown();

 private:
  enum class ScreenKind { none, splash, signIn, home, cancellation };

  void start();
  void dispose();
  void announceWhenPainted(QWidget* screen);
  bool isMounted() const { return !m_disposed; }
  // The root still exists and is not disposed: a step resuming after an await may go on.
  static bool mounted(const AwaitGuard<CorvaneMobileDemo>& root) { return root && root->isMounted(); }

  // Services, created on first use and kept (the repository is made anew for every call).
  QCoro::Task<std::shared_ptr<AuthLocalStore>> resolveAuthLocalStore();
  QCoro::Task<std::shared_ptr<PreferencesDevDebugSettingsStore>> resolveDevDebugSettingsStore();
  QCoro::Task<DisplayPreferencesController*> resolveDisplayPreferencesController();
  AgentPairingAlertPresenter* resolveAgentPairingAlertPresenter();
  static std::shared_ptr<AuthRepository> resolveAuthRepository(QString accessToken);
  static QCoro::Task<AuthUser> loadCurrentUser(QString accessToken);

  QCoro::Task<void> restoreAuthState();
  // The stored login's check at start: the developer settings, the display preferences, the stored login, then the
  // server's word on it. Throws what a step throws.
  QCoro::Task<StoredLoginRestore> restoreStoredLogin(bool homeBuiltAhead);
  // Gives the shell the display preferences the start read from the store's file, until the store is open: the
  // shell's first build, and the home built ahead, are in them.
  void applyDisplayPreferencesReadAhead();
  // Loads the display preferences from the open store and binds the shell to them; a failure is logged.
  QCoro::Task<void> restoreDisplayPreferences();
  static QCoro::Task<void> precacheHomeNavigationIcons();

  QCoro::Task<void> handleAuthenticated(AuthenticatedUser user, bool isNewAccount);
  QCoro::Task<void> persistUserProfile(UserProfile user, AuthUser remoteUser);
  QCoro::Task<void> logout();

  void handleSessionExpired(const SessionExpiredEvent& event);
  QCoro::Task<void> drainSessionExpirations();
  QCoro::Task<void> processSessionExpiration(SessionExpiredEvent event);
  QCoro::Task<void> synchronizeAuthStore(std::shared_ptr<AuthLocalStore> store);
  QCoro::Task<void> handleAccessTokenRefreshed(AccessTokenRefreshEvent event);

  // The home's local data reset is done: back to sign-in (the reset removed the stored login already).
  QCoro::Task<void> handleLocalDataResetComplete();
  // A submitted account cancellation: the stored login is cleared and the success page replaces the home, once.
  QCoro::Task<void> handleAccountCancellationCompleted(AccountCancellationResult result);
  // Clears the stored login, trying twice; never fails (a failure only writes a debug line).
  QCoro::Task<void> clearPersistedAccountCancellationSession();
  void returnToLoginAfterAccountCancellation();

  // Drops the session and shows the sign-in screen with nothing of the old session left on the stack.
  void endSession();
  void popRootNavigatorToFirstRoute();

  void scheduleRebuild();
  void rebuild();
  // The first screen for the current state (requests its window layout).
  ScreenKind chooseScreen();
  QWidget* buildScreen(ScreenKind kind);
  HomeScreenInputs homeInputs();
  // Resolves the fonts of the home's text (font database, matching, the faces), so that building it does not.
  void warmUpTextFonts();
  // Builds the home's widgets, hidden and without an account, while the stored login is read and checked; the
  // first home of the restored login starts it, a start that restores none throws it away.
  void prebuildHome();
  HomeScreenServices homeServices();
  // Starts reading the saved conversation list of the stored login's user while the login is restored.
  void prefetchListPreview(const QString& userId);
  QString invitationScopeKey() const;

  Options m_options;
  DisplayShell* m_shell = nullptr;
  QPointer<InvitationFeatureScope> m_scope;
  QPointer<QWidget> m_screen;
  ScreenKind m_screenKind = ScreenKind::none;
  bool m_restoring = true;
  bool m_firstScreenShown = false;
  bool m_disposed = false;

  Session m_session;
  // For the first home after a restore only.
  std::shared_ptr<SavedListRead> m_listPreview;
  // Built ahead for the stored login's user: the home in its scope, under the navigator and out of its routes.
  QPointer<InvitationFeatureScope> m_prebuiltScope;
  QPointer<HomeScreen> m_prebuiltHome;
  std::optional<UserProfile> m_profile;
  ChatSessionEndHandler m_sessionEndHandler;
  bool m_cancellationInProgress = false;
  std::optional<AccountCancellationResult> m_cancellationResult;

  std::shared_ptr<AuthLocalStore> m_authStore;
  std::shared_ptr<PreferencesDevDebugSettingsStore> m_devDebugStore;
  QPointer<DisplayPreferencesController> m_displayController;
  QPointer<AgentPairingAlertPresenter> m_pairingAlerts;

  QMetaObject::Connection m_expirySubscription;
  QMetaObject::Connection m_renewalSubscription;
  QQueue<SessionExpiredEvent> m_sessionEvents;
  bool m_draining = false;

  std::optional<DesktopWindowLayoutMode> m_windowLayoutMode;
  quint64 m_layoutRequest = 0;
  QTimer m_rebuildTimer;
};

}  // namespace tovan
