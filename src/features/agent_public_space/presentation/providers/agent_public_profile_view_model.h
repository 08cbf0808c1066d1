#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/agent_public_space/domain/agent_public_space_repository.h"
#include "features/agents/domain/use_cases/add_agent_friend_use_case.h"

namespace tovan {

struct AgentPublicProfileState {
  std::optional<AgentPublicProfile> profile;
  bool isLoading = false;
  bool isSubmitting = false;
  std::optional<QString> errorMessage;
};

// The public profile of one agent and its add action. Operations never throw; failures end in errorMessage.
class AgentPublicProfileViewModel : public QObject {
  Q_OBJECT
 public:
  // Adds the agent by its id (must not be a capturing lambda coroutine).
  using AddAgent = std::function<QCoro::Task<AddAgentFriendResult>(QString agentId)>;
  static inline const QString kFailed = QStringLiteral("操作失败，请稍后重试。");

  AgentPublicProfileViewModel(AddAgent addAgent, QString agentId,
                              std::shared_ptr<AgentPublicSpaceRepository> repository, QObject* parent = nullptr);

  const AgentPublicProfileState& state() const { return m_state; }
  const QString& agentId() const { return m_agentId; }

  QCoro::Task<void> load();
  // None while an add runs, and on failure.
  QCoro::Task<std::optional<AddAgentFriendResult>> addAgent();

  // "在线" or "离线", prefixed "公开-" while published (exact comparisons).
  static QString statusLabelFor(const AgentPublicProfile& profile);
  // "对外权限" for the owner, else "权限".
  static QString permissionTitleFor(const AgentPublicProfile& profile);

 Q_SIGNALS:
  void changed();

 private:
  void setState(AgentPublicProfileState state);

  AddAgent m_addAgent;
  QString m_agentId;
  std::shared_ptr<AgentPublicSpaceRepository> m_repository;
  AgentPublicProfileState m_state;
};

}  // namespace tovan
