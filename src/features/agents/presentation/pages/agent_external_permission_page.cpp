/*
 * Shows the permission panel of one target and turns its ways out into a single result. The
 * constructor builds the view model over a gateway of its own, gives it to the panel and starts
 * the load. A saved state then ends in handleChange(), a request to go back or Escape in leave().
 * Both pass through m_closed, so the first one decides the result and the other does nothing.
 */
#include "features/agents/presentation/pages/agent_external_permission_page.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "core/async/detached.h"
#include "features/agents/presentation/providers/repository_agent_external_permission_gateway.h"
#include "features/agents/presentation/widgets/agent_external_permission_panel.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

AgentExternalPermissionPage::AgentExternalPermissionPage(std::shared_ptr<AgentExternalPermissionRepository> repository,
                                                         AgentPermissionTarget target,
                                                         std::optional<AgentPermissionTargetContext> targetContext,
                                                         bool readOnly, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("agentExternalPermissionPage"));
  m_viewModel = new AgentExternalPermissionViewModel(
      readOnly, std::make_shared<RepositoryAgentExternalPermissionGateway>(std::move(repository)), std::move(target),
      std::move(targetContext), this);
  m_panel = new AgentExternalPermissionPanel(m_viewModel, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_panel);
  connect(m_panel, &AgentExternalPermissionPanel::backRequested, this, [this] { leave(); });
  // Connected before load() starts, so that no change it reports is missed.
  connect(m_viewModel, &AgentExternalPermissionViewModel::changed, this, [this] { handleChange(); });
  runDetached(m_viewModel->load(), QStringLiteral("agent permission load"));
}

AgentExternalPermissionPage::~AgentExternalPermissionPage() {
  // A request still running finishes without effect.
  if (m_viewModel) m_viewModel->disconnect(this);
}

void AgentExternalPermissionPage::handleChange() {
  if (m_closed || !m_viewModel || !m_viewModel->state().saved) return;
  // Set before the signal and the pop, so a slot that leads back here or to leave() returns at
  // once.
  m_closed = true;
  Q_EMIT finished(true);
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop(QVariant(true));
}

void AgentExternalPermissionPage::leave() {
  if (m_closed) return;
  m_closed = true;
  Q_EMIT finished(false);
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
}

void AgentExternalPermissionPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    leave();
    return;
  }
  QWidget::keyPressEvent(event);
}

void AgentExternalPermissionPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

}  // namespace tovan
