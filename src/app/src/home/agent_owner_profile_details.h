#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "core/async/one_shot.h"
#include "features/agents/data/models/agent_connection_management_detail.h"
#include "features/agents/data/models/agent_external_permission_models.h"

namespace tovan {

class HomeScreenState;

// What the owner's profile of an agent loads from the server: the agent's connection detail (a load started while
// one runs waits for that one) and its default external permission.
class AgentOwnerProfileDetails : public QObject {
  Q_OBJECT
 public:
  AgentOwnerProfileDetails(QPointer<HomeScreenState> home, QString agentId, QObject* parent = nullptr);

  const std::optional<AgentConnectionManagementDetail>& connectionDetail() const { return m_detail; }
  bool detailLoadFailed() const { return m_detailLoadFailed; }
  bool isPermissionLoading() const { return m_permissionLoading; }
  // "加载中...", "未配置", "全权开放", or "按 Skill 开放" with the number of selected skills.
  QString permissionSummary() const;

  QCoro::Task<void> loadConnectionDetail();
  QCoro::Task<void> loadDefaultPermission();

 Q_SIGNALS:
  // A load started or ended.
  void changed();
  // A connection detail came in (after changed()).
  void connectionDetailLoaded();

 private:
  QCoro::Task<void> performConnectionDetailLoad();

  QPointer<HomeScreenState> m_home;
  QString m_agentId;
  std::optional<AgentConnectionManagementDetail> m_detail;
  std::optional<OneShot<bool>> m_detailLoad;
  std::optional<AgentExternalPermissionDto> m_permission;
  bool m_detailLoadFailed = false;
  bool m_permissionLoading = true;
};

}  // namespace tovan
