#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QSet>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

#include "features/agents/data/models/agent_external_permission_models.h"
#include "features/agents/presentation/providers/agent_permission_target.h"

namespace tovan {

class AgentExternalPermissionGateway;

enum class AgentPermissionTargetContextKind { user, group };

// The header of a permission page: whose relationship it is.
struct AgentPermissionTargetContext {
  AgentPermissionTargetContextKind kind = AgentPermissionTargetContextKind::user;
  QString title;
  QString avatarUrl;
};

struct AgentExternalPermissionState {
  std::optional<AgentExternalPermissionDto> permission;
  bool readOnly = false;
  bool loading = false;
  bool saving = false;
  bool saved = false;
  std::optional<QString> errorMessage;
  AgentPermissionMode mode = AgentPermissionMode::skillLimited;
  QSet<QString> selectedSkillIds;
  std::optional<AgentPermissionResumeFailure> pendingResumeFailure;

  static inline const QString kResumeMessage = QStringLiteral("权限已保存，原操作续办失败，可回到通知继续处理。");

  // The resume notice, for a failure whose permission was saved and that may be retried from the notice.
  std::optional<QString> pendingResumeMessage() const;
};

// The permission editor's state and actions for one target. Load, the saves and restoring never throw; their
// failures become the error message. Nothing is sent by choosing a mode or Skills.
class AgentExternalPermissionViewModel : public QObject {
  Q_OBJECT
 public:
  static inline const QString kReadOnlyError = QStringLiteral("当前用户只能查看权限。");
  static inline const QString kLegacyGroupError = QStringLiteral("群聊权限需要先请选择目标 Agent。");

  AgentExternalPermissionViewModel(bool readOnly, std::shared_ptr<AgentExternalPermissionGateway> gateway,
                                   AgentPermissionTarget target,
                                   std::optional<AgentPermissionTargetContext> targetContext = std::nullopt,
                                   QObject* parent = nullptr);
  ~AgentExternalPermissionViewModel() override;

  const AgentExternalPermissionState& state() const { return m_state; }
  const AgentPermissionTarget& target() const { return m_target; }
  const std::optional<AgentPermissionTargetContext>& targetContext() const { return m_targetContext; }

  QCoro::Task<void> load();
  void selectSkillLimited();
  void selectFullAccess();
  void toggleSkill(const QString& skillId);
  QCoro::Task<void> saveSkillLimited(QString idempotencyKey);
  QCoro::Task<void> confirmFullAccess(QString idempotencyKey);
  QCoro::Task<void> restoreDefault();

  // Not read-only and the loaded permission is editable.
  bool isEditable() const;
  bool canSave() const { return isEditable() && !m_state.saving; }
  bool canRestoreDefault() const;
  QString pageTitle() const;

  // "permission-" + the current time in microseconds since the epoch.
  static QString newIdempotencyKey();
  // The text shown for a failure.
  static QString messageFor(const std::exception_ptr& failure);

 Q_SIGNALS:
  void changed();

 private:
  void setState(AgentExternalPermissionState state);
  QCoro::Task<void> save(AgentPermissionSaveRequest request);

  std::shared_ptr<AgentExternalPermissionGateway> m_gateway;
  AgentPermissionTarget m_target;
  std::optional<AgentPermissionTargetContext> m_targetContext;
  AgentExternalPermissionState m_state;
};

}  // namespace tovan
