#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/agent_public_space/domain/agent_public_space_repository.h"

namespace tovan {

struct AgentPublicationState {
  std::optional<AgentPublication> publication;
  bool isLoading = false;
  bool isSubmitting = false;
  bool requiresPermissionConfiguration = false;
  std::optional<QString> errorMessage;
};

enum class AgentPublicationAction { configurePermission, publish, unpublish };

// The publication of one of the user's own agents: its status, publishing and taking down. One publish or
// unpublish at a time; a "state changed" answer reloads the status once. Operations never throw.
class AgentPublicationViewModel : public QObject {
  Q_OBJECT
 public:
  static inline const QString kPermissionRequired = QStringLiteral("需要配置对外权限才能进行公开操作");
  static inline const QString kStateChanged = QStringLiteral("公开状态已变化，正在刷新。");
  static inline const QString kFailed = QStringLiteral("操作失败，请稍后重试。");

  AgentPublicationViewModel(QString agentId, std::shared_ptr<AgentPublicSpaceRepository> repository,
                            QObject* parent = nullptr);

  const AgentPublicationState& state() const { return m_state; }
  const QString& agentId() const { return m_agentId; }
  // None while nothing is loaded, while loading or submitting; else unpublish when published, publish when the
  // default external permission is configured, configurePermission otherwise.
  std::optional<AgentPublicationAction> availableAction() const;
  bool isPublished() const;

  QCoro::Task<void> load();
  QCoro::Task<void> publish();
  QCoro::Task<void> unpublish();
  // Runs the action and answers whether it reached its goal (judged on the reloaded status after a change).
  QCoro::Task<bool> confirmAction(AgentPublicationAction action);
  // "在线" or "离线", prefixed "公开-" while published.
  QString statusLabel(bool online) const;

 Q_SIGNALS:
  void changed();

 private:
  enum class Operation { load, publish, unpublish };
  // reloadsLeft: how many more reloads a "state changed" answer may start.
  QCoro::Task<void> run(Operation operation, bool loading, int reloadsLeft);
  QCoro::Task<void> loadWithReloads(int reloadsLeft);
  void setState(AgentPublicationState state);

  QString m_agentId;
  std::shared_ptr<AgentPublicSpaceRepository> m_repository;
  AgentPublicationState m_state;
};

}  // namespace tovan
