#include "app/app.h"

#include <QVBoxLayout>

#include "app/display_shell.h"
#include "app/startup_network_warmup.h"
#include "app/startup_splash_screen.h"
#include "core/async/detached.h"
#include "core/async/event_loop.h"
#include "desktop/linux_text_scale_service.h"
#include "features/auth/presentation/auth_screen_stand_in.h"
#include "features/invitations/presentation/invitation_feature_scope_stand_in.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/navigator.h"

namespace tovan {

CorvaneMobileDemo::CorvaneMobileDemo(QWidget* parent) : CorvaneMobileDemo(Options{}, parent) {}

CorvaneMobileDemo::CorvaneMobileDemo(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
  setObjectName(QStringLiteral("appRoot"));
  if (!m_options.textScaleService) m_options.textScaleService = &LinuxTextScaleService::instance();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_shell = new DisplayShell(m_options.textScaleService, this);
  layout->addWidget(m_shell);
  m_rebuildTimer.setSingleShot(true);
  m_rebuildTimer.setInterval(0);
  connect(&m_rebuildTimer, &QTimer::timeout, this, &CorvaneMobileDemo::rebuild);
  rebuild();
  start();
}

CorvaneMobileDemo::~CorvaneMobileDemo() = default;

void CorvaneMobileDemo::start() {
  runDetached(restoreAuthState(), QStringLiteral("Restoring the stored login failed"));
}

QCoro::Task<void> CorvaneMobileDemo::restoreAuthState() {
  QPointer<CorvaneMobileDemo> self(this);
  // Stand-in until the session layer lands: nothing is stored, so the restore ends signed out.
  co_await nextEventLoopTurn();
  if (!self) co_return;
  m_restoring = false;
  scheduleRebuild();
}

void CorvaneMobileDemo::scheduleRebuild() {
  if (!m_rebuildTimer.isActive()) m_rebuildTimer.start();
}

QString CorvaneMobileDemo::invitationScopeKey() const { return QStringLiteral("anonymous"); }

void CorvaneMobileDemo::rebuild() {
  m_rebuildTimer.stop();
  m_shell->scheduleBuild();

  const QString key = invitationScopeKey();
  const bool newScope = !m_scope || m_scope->key() != key;
  if (newScope) {
    m_scope = new InvitationFeatureScopeStandIn(key, std::nullopt);
    m_screenKind = ScreenKind::none;
  }
  ScreenKind kind = ScreenKind::none;
  QWidget* screen = buildHome(kind);
  if (kind != m_screenKind) {
    m_scope->setChild(screen);
    m_screenKind = kind;
    if (newScope) m_shell->navigator()->setFirstRoute(m_scope);
    Q_EMIT firstScreenChanged();
  } else {
    delete screen;
    if (newScope) m_shell->navigator()->setFirstRoute(m_scope);
  }
}

QWidget* CorvaneMobileDemo::buildHome(ScreenKind& kind) {
  if (m_restoring) {
    kind = ScreenKind::splash;
    return kind == m_screenKind ? nullptr : new StartupSplashScreen();
  }
  syncDesktopWindowLayout(DesktopWindowLayoutMode::login);
  kind = ScreenKind::signIn;
  return kind == m_screenKind ? nullptr : new AuthScreenStandIn(&StartupNetworkWarmup::trigger);
}

void CorvaneMobileDemo::syncDesktopWindowLayout(DesktopWindowLayoutMode mode) {
  if (m_windowLayoutMode == mode) return;
  m_windowLayoutMode = mode;
  // Only the latest request of a frame applies, even when an earlier one asked for the same mode.
  const quint64 request = ++m_layoutRequest;
  QPointer<CorvaneMobileDemo> self(this);
  FrameScheduler::instance().afterNextFrame(this, [self, mode, request] {
    if (!self || self->m_windowLayoutMode != mode || self->m_layoutRequest != request) return;
    std::shared_ptr<DesktopWindowLayoutPort> port;
    if (self->m_options.layoutPortFactory) {
      port = self->m_options.layoutPortFactory();
    } else {
      port = std::make_shared<WindowControlLayoutPort>(self->m_options.layoutWindow ? self->m_options.layoutWindow
                                                                                    : self->window());
    }
    auto controller = std::make_shared<DesktopWindowLayoutController>(port);
    runDetached([](std::shared_ptr<DesktopWindowLayoutController> c, DesktopWindowLayoutMode m) -> QCoro::Task<void> {
      co_await c->apply(m);
    }(controller, mode));
  });
}

}  // namespace tovan
