#include "app/src/home/home_agent_permission_routes.h"

#include <QVBoxLayout>

#include "app/src/home/home_screen_state.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/data/agents_repository.h"
#include "features/agents/presentation/pages/agent_description_page.h"
#include "features/agents/presentation/pages/agent_external_permission_page.h"
#include "features/agents/presentation/providers/agent_description_view_model.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/profile_detail_info_row.h"
#include "shared/widgets/v4_continuous_panel.h"

namespace tovan::home_agent_permission_routes {
namespace {

const QString kDescriptionLoadFailed = QStringLiteral("Agent 简介加载失败，请稍后重试");
const IconGlyph kPermissionGlyph{QStringLiteral("assets/images/icons/shield.svg")};
const IconGlyph kDescriptionGlyph{QStringLiteral("assets/images/icons/notes.svg")};

// Pushes the page on the home's route stack and waits until it is gone.
QCoro::Task<void> pushOnHome(QPointer<HomeScreenState> host, QWidget* page) {
  Navigator* navigator = host && host->pageHost() ? nearestNavigator(host->pageHost()) : nullptr;
  if (!navigator) {
    delete page;
    co_return;
  }
  co_await navigator->push(page);
}

std::shared_ptr<AgentExternalPermissionRepository> permissionRepository(HomeScreenState* host) {
  return AgentExternalPermissionRepository::create(host->inputs().accessToken);
}

QCoro::Task<QString> storeOwnAgentDescription(std::shared_ptr<AgentsRepository> repository, QString agentId,
                                              QString description) {
  UpdateAgentConnectionRequest changes;
  changes.description = description;
  const AgentConnection stored = co_await repository->updateConnection(agentId, changes);
  co_return stored.description;
}

QWidget* section(const QList<ProfileDetailInfoRow*>& rows) {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (ProfileDetailInfoRow* row : rows) layout->addWidget(row);
  auto* holder = new QWidget;
  auto* outer = new QVBoxLayout(holder);
  outer->setContentsMargins(16, 12, 16, 0);
  outer->addWidget(new V4ContinuousPanel(column, 16));
  return holder;
}

}  // namespace

QWidget* ownAgentSection(QPointer<HomeScreenState> host, const AgentConfig& agent) {
  auto* holder = new QWidget;
  const QPointer<QWidget> context(holder);
  const QString agentId = agent.id;
  auto* permission = new ProfileDetailInfoRow(kPermissionGlyph, QStringLiteral("对外权限"), QStringLiteral("设置"),
                                              std::nullopt, [context, host, agentId] {
                                                runDetached(openOwnAgentPermission(context, host, agentId),
                                                            QStringLiteral("own agent permission"));
                                              });
  permission->setObjectName(QStringLiteral("ownAgentPermissionRow"));
  auto* description = new ProfileDetailInfoRow(kDescriptionGlyph, QStringLiteral("Agent简介"), QStringLiteral("编辑"),
                                               std::nullopt, [context, host, agent] {
                                                 runDetached(openOwnAgentDescription(context, host, agent),
                                                             QStringLiteral("own agent description"));
                                               });
  description->setObjectName(QStringLiteral("ownAgentDescriptionRow"));
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(section({permission, description}));
  if (host) layout->addWidget(host->createAgentRelationshipSection(agent));
  holder->setObjectName(QStringLiteral("ownAgentPermissionSection"));
  return holder;
}

QCoro::Task<void> openOwnAgentPermission(QPointer<QWidget> context, QPointer<HomeScreenState> host, QString agentId) {
  if (!context || !host) co_return;
  auto* page = new AgentExternalPermissionPage(permissionRepository(host),
                                               AgentPermissionTarget::defaultPolicy(agentId.trimmed()));
  co_await pushOnHome(host, page);
}

QCoro::Task<void> openOwnAgentDescription(QPointer<QWidget> context, QPointer<HomeScreenState> host, AgentConfig agent) {
  if (!context || !host) co_return;
  std::shared_ptr<AgentsRepository> repository;
  std::optional<AgentConnectionManagementDetail> detail;
  try {
    repository = co_await host->resolveAgentsRepository();
    if (repository) detail = co_await repository->getConnection(agent.id);
  } catch (...) {
    detail.reset();
  }
  if (!context || !host) co_return;
  if (!repository || !detail) {
    AppToast::showWithContext(context, kDescriptionLoadFailed);
    co_return;
  }
  const AgentConnection& connection = detail->connection;
  const qint64 maxLength =
      connection.descriptionMaxLength >= 1 ? connection.descriptionMaxLength : AgentConnection::kDefaultDescriptionMaxLength;
  const QString agentId = agent.id;
  auto* viewModel = new AgentDescriptionViewModel(
      true, connection.description, maxLength,
      [repository, agentId](QString text) { return storeOwnAgentDescription(repository, agentId, std::move(text)); });
  auto* page = new AgentDescriptionPage(viewModel, [context](const QString&) {
    if (context) AppToast::showWithContext(context, QStringLiteral("Agent 简介已保存"));
  });
  co_await pushOnHome(host, page);
}

}  // namespace tovan::home_agent_permission_routes
