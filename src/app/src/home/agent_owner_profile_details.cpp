/*
 * Loads and keeps the server data behind an agent owner's profile. Each load emits changed() when
 * it starts and when it ends, and errors become state instead of leaving the coroutine. Connection
 * detail loads are coalesced through m_detailLoad: the first caller does the work and later ones
 * wait for it. Earlier results survive a failed reload.
 */
#include "app/src/home/agent_owner_profile_details.h"

#include <stdexcept>

#include "app/src/home/home_screen_state.h"
#include "core/async/await_guard.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/data/agents_repository.h"

namespace tovan {

AgentOwnerProfileDetails::AgentOwnerProfileDetails(QPointer<HomeScreenState> home, QString agentId, QObject* parent)
    : QObject(parent), m_home(std::move(home)), m_agentId(std::move(agentId)) {}

QString AgentOwnerProfileDetails::permissionSummary() const {
  // Loading is tested first, so a reload hides the previous summary. After that, three skills with
  // two selected give "按 Skill 开放 · 已选 2 个", and none selected gives the text without a number.
  if (m_permissionLoading) return QStringLiteral("加载中...");
  if (!m_permission || !m_permission->configured) return QStringLiteral("未配置");
  if (m_permission->permissionMode == AgentPermissionMode::fullAccess) return QStringLiteral("全权开放");
  int selected = 0;
  for (const AgentAuthorizableSkillDto& skill : m_permission->skills) selected += skill.selected ? 1 : 0;
  if (selected == 0) return QStringLiteral("按 Skill 开放");
  return QStringLiteral("按 Skill 开放 · 已选 ") + QString::number(selected) + QStringLiteral(" 个");
}

QCoro::Task<void> AgentOwnerProfileDetails::loadConnectionDetail() {
  if (m_detailLoad) {
    // The waiter holds its own copy because the first caller resets m_detailLoad when it finishes.
    const OneShot<bool> running = *m_detailLoad;
    co_await running.wait();
    co_return;
  }
  OneShot<bool> load;
  m_detailLoad = load;
  const AwaitGuard guard(this);
  co_await performConnectionDetailLoad();
  // Waiters are released before the guard is tested, so they don't hang if this object was
  // deleted. The value says that the load ended, not that it succeeded.
  load.complete(true);
  if (guard && m_detailLoad && m_detailLoad->sameAs(load)) m_detailLoad.reset();
}

QCoro::Task<void> AgentOwnerProfileDetails::performConnectionDetailLoad() {
  if (!m_home) co_return;
  m_detailLoadFailed = false;
  Q_EMIT changed();
  const AwaitGuard guard(this);
  const QPointer<HomeScreenState> home = m_home;
  const QString agentId = m_agentId;
  std::optional<AgentConnectionManagementDetail> detail;
  try {
    const std::shared_ptr<AgentsRepository> repository = co_await home->resolveAgentsRepository();
    // A missing repository is turned into an exception to share the failure path below.
    if (!repository) throw std::runtime_error("no agents repository");
    detail = co_await repository->getConnection(agentId);
  } catch (...) {
    detail.reset();
  }
  if (!guard) co_return;
  if (!detail) {
    m_detailLoadFailed = true;
    Q_EMIT changed();
    co_return;
  }
  m_detail = std::move(detail);
  // Listeners redraw with the new detail before connectionDetailLoaded() lets them pass it on.
  Q_EMIT changed();
  Q_EMIT connectionDetailLoaded();
}

QCoro::Task<void> AgentOwnerProfileDetails::loadDefaultPermission() {
  if (!m_home) co_return;
  m_permissionLoading = true;
  Q_EMIT changed();
  const AwaitGuard guard(this);
  const std::shared_ptr<AgentExternalPermissionRepository> repository =
      AgentExternalPermissionRepository::create(m_home->inputs().accessToken);
  const QString agentId = m_agentId;
  std::optional<AgentExternalPermissionDto> loaded;
  try {
    loaded = co_await repository->getDefaultPermission(agentId);
  } catch (...) {
    loaded.reset();
  }
  if (!guard) co_return;
  // On failure the previous permission stays, and the summary returns to it once the loading flag
  // is cleared.
  if (loaded) m_permission = std::move(loaded);
  m_permissionLoading = false;
  Q_EMIT changed();
}

}  // namespace tovan
