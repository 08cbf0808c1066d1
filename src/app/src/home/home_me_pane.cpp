/*
 * Shows the Me tab's destinations in a stacked pane on the wide and balanced layouts and pushes
 * them on the home's route stack on the narrow one. The settings list is built on demand and kept
 * at index 0, with at most one detail page and one developer page next to it. Detail changes meet
 * in showDetail, which closes the developer page, drops the previous detail and then shows the new
 * page or the list. Pages that open sub-pages are wrapped in a route stack before they are handed
 * over.
 */
#include "app/src/home/home_me_pane.h"

#include <QLayout>

#include "app/display_shell.h"
#include "app/src/home/home_page_background.h"
#include "app/src/home/home_profile_edit_route.h"
#include "core/async/await_guard.h"
#include "core/network/api_config.h"
#include "features/about/data/about_repository.h"
#include "features/about/data/app_package_info_service.h"
#include "features/about/presentation/pages/about_tovan_page.h"
#include "features/auth/presentation/account_security_pages.h"
#include "features/dev_debug/presentation/dev_debug_sheet.h"
#include "features/home/presentation/profile_settings_page.h"
#include "shared/widgets/app_toast.h"

namespace tovan {

namespace {

// The chat store and the drafts write their last state before the clear, never after it.
QCoro::Task<void> resetAfterStoppingTheSession(QPointer<HomeScreenState> state,
                                               std::function<QCoro::Task<void>()> reset) {
  // The arguments are taken by value because the coroutine can be suspended after its caller has
  // returned. A missing state skips only the stop; the reset still runs.
  if (state) co_await state->stopSessionForLocalDataReset();
  if (reset) co_await reset();
}

}  // namespace

HomeMePane::HomeMePane(HomeScreen* home, QWidget* parent) : QStackedWidget(parent), m_home(home) {
  setObjectName(QStringLiteral("homeMeDetailPane"));
}

void HomeMePane::ensureProfileSettingsPage() {
  DisplayPreferencesController* controller = m_home->inputs().displayPreferencesController;
  // Nothing is rebuilt while the list exists and still uses the current controller, so repeated
  // calls are cheap.
  if (m_profileSettings && m_settingsController == controller) return;
  // Built late, the list does not cover a page opened before it.
  const bool shown = m_profileSettings ? currentWidget() == m_profileSettings : count() == 0;
  // Whether the list was showing had to be read before this, because deleting the current widget
  // makes the stack switch to another one.
  delete m_profileSettings;
  m_settingsController = controller;
  m_profileSettings = new ProfileSettingsPage(m_home->meTabActions(), controller, /*pushed=*/false, this);
  // Inserting at 0 keeps the list first and leaves a page that is already showing current,
  // although its index moves up by one.
  insertWidget(0, m_profileSettings);
  if (shown) setCurrentWidget(m_profileSettings);
}

void HomeMePane::showDetail(Detail kind, QWidget* page) {
  // This brings the list forward first, so the new page must be made current after it.
  closeDevDebugPage();
  if (m_detailPage) {
    removeWidget(m_detailPage);
    // removeWidget does not delete the page. The deletion is deferred because the call may come
    // from the page's own back button.
    m_detailPage->deleteLater();
  }
  m_detailKind = kind;
  m_detailPage = page;
  if (page) {
    addWidget(page);
    setCurrentWidget(page);
  } else {
    // A detail can be opened before the list was ever built, so going back has to make sure it
    // exists.
    ensureProfileSettingsPage();
    setCurrentWidget(m_profileSettings);
  }
  HomeScreenState* state = m_home->state();
  if (state->selectedTabIndex() != HomeScreenState::kMeTab) state->setSelectedTabIndex(HomeScreenState::kMeTab);
}

void HomeMePane::returnToProfileSettings() { showDetail(Detail::settings, nullptr); }

std::function<void()> HomeMePane::backToProfileSettings(bool wide) {
  if (!wide) return {};
  // A weak pointer, because a page may call its back after the pane is gone.
  const QPointer<HomeMePane> self(this);
  return [self] {
    if (self) self->returnToProfileSettings();
  };
}

// The page arrives already built, so the caller must have made its back callback from the same
// wide value.
void HomeMePane::present(Detail kind, QWidget* page, bool wide) {
  if (wide) {
    showDetail(kind, page);
  } else {
    m_home->pushPage(page);
  }
}

void HomeMePane::openProfileSettings() {
  if (usesWideLayout()) {
    returnToProfileSettings();
    return;
  }
  // The pushed list is a separate page; the pane's own list is neither moved nor reused.
  m_home->pushPage(
      new ProfileSettingsPage(m_home->meTabActions(), m_home->inputs().displayPreferencesController, /*pushed=*/true));
}

void HomeMePane::openAboutTovan() {
  const auto repository = std::make_shared<AboutRepository>(std::make_shared<PlatformAppPackageInfoService>());
  if (!usesWideLayout()) {
    m_home->pushPage(new AboutTovanPage(repository));
    return;
  }
  showDetail(Detail::about, new AboutTovanPage(repository, backToProfileSettings(true)));
}

void HomeMePane::openAccountSecurity() {
  const bool wide = usesWideLayout();
  HomeScreenState* home = m_home->state();
  // The callbacks may run after the home's state is gone, so they check a weak pointer and then do
  // nothing.
  const QPointer<HomeScreenState> state(home);
  auto* page = new AccountSecurityPage(
      home->resolveAuthRepository(),
      [state] {
        if (state) state->markPasswordSet();
      },
      [state](AuthUser user) {
        if (state) state->applyRemoteAuthUser(user);
      },
      backToProfileSettings(wide), m_home->inputs().onAccountCancellationCompleted);
  if (!wide) {
    m_home->pushPage(page);
    return;
  }
  // Beside the settings list the page keeps its own route stack, so its sub-pages stay in the pane.
  auto* pane = new WideDetailPaneNavigator();
  // The lambda hands over one existing page and cannot make a second, which fits because this
  // route stack is new and shows its first route.
  pane->showRoute(QStringLiteral("me-account-security"), [page] { return page; });
  showDetail(Detail::accountSecurity, pane);
}

DisplaySettingsPageOptions HomeMePane::settingsPageOptions(bool wide) {
  DisplaySettingsPageOptions options;
  const QPointer<HomeScreen> home(m_home);
  // The percentage the display page shows starts from the platform scale the shell applies.
  options.platformTextScale = [home] { return DisplayShell::platformTextScaleFor(home); };
  // Beside the settings list, back returns to the list; pushed, back pops the page.
  options.onBack = backToProfileSettings(wide);
  return options;
}

void HomeMePane::openDisplaySettings() {
  DisplayPreferencesController* controller = m_home->inputs().displayPreferencesController;
  // Without a controller the settings page cannot be built, so a toast answers and the current
  // page stays.
  if (!controller) {
    AppToast::showWithContext(m_home, QStringLiteral("显示设置还在初始化，请稍后重试"));
    return;
  }
  const bool wide = usesWideLayout();
  present(Detail::displaySettings, new DisplayFontSettingsPage(controller, settingsPageOptions(wide)), wide);
}

void HomeMePane::openTranslationSettings() {
  DisplayPreferencesController* controller = m_home->inputs().displayPreferencesController;
  if (!controller) {
    AppToast::showWithContext(m_home, QStringLiteral("翻译设置还在初始化，请稍后重试"));
    return;
  }
  const bool wide = usesWideLayout();
  present(Detail::translationSettings, new TranslationSettingsPage(controller, settingsPageOptions(wide)), wide);
}

void HomeMePane::openProfileEdit() {
  const bool wide = usesWideLayout();
  // Built before the branch because both layouts use the same page; only its back callback
  // differs.
  QWidget* page = buildHomeProfileEditPage(m_home->state(), backToProfileSettings(wide));
  if (!wide) {
    m_home->pushPage(page);
    return;
  }
  // The wide pane has a route stack of its own for the nickname page, the viewer and the crop page.
  auto* routes = new WideDetailPaneNavigator;
  routes->showRoute(QStringLiteral("me-profile-edit"), [page] { return page; });
  showDetail(Detail::profileEdit, routes);
}

void HomeMePane::openDevDebugPage() {
  // A developer page that is already open is brought forward again, which keeps what it shows.
  if (m_devDebug) {
    setCurrentWidget(m_devDebugBackground);
    return;
  }
  auto* background = new HomePageBackground(this);
  background->setObjectName(QStringLiteral("homeDevDebugPage"));
  const AwaitGuard guard(this);
  const QPointer<HomeScreenState> state(m_home->state());
  const HomeScreenInputs& inputs = m_home->inputs();
  // Copied out of the inputs, so the sheet keeps its own callback when this method has returned.
  const std::function<QCoro::Task<void>()> reset = inputs.onLocalDataReset;
  m_devDebug = new DevDebugSheet(
      ApiConfig::resolve().baseUrl(), [state, reset] { return resetAfterStoppingTheSession(state, reset); },
      inputs.onLocalDataResetComplete,
      [guard] {
        if (guard) guard->closeDevDebugPage();
      },
      background);
  background->layout()->addWidget(m_devDebug);
  m_devDebugBackground = background;
  addWidget(background);
  setCurrentWidget(background);
}

// showDetail calls this on each change, often with no developer page open; then it only brings the
// list forward.
void HomeMePane::closeDevDebugPage() {
  if (m_profileSettings) setCurrentWidget(m_profileSettings);
  if (!m_devDebugBackground) return;
  removeWidget(m_devDebugBackground);
  // The back button that got here is still on the stack.
  m_devDebugBackground->deleteLater();
  // Cleared now and not when the deferred deletion runs, so that opening the page again in between
  // builds a new one.
  m_devDebugBackground = nullptr;
  m_devDebug = nullptr;
}

}  // namespace tovan
