#pragma once

#include <QWidget>

#include "features/agent_public_space/domain/agent_public_space_models.h"

namespace tovan {

// The read-only "权限" page of a public agent: how it is opened ("全权开放" or "按 Skill 开放") and, when it is
// opened by skill, the skills that are both active and authorized. Back or Escape pops it.
class AgentPublicPermissionPage : public QWidget {
  Q_OBJECT
 public:
  explicit AgentPublicPermissionPage(AgentPublicPermission permission, QWidget* parent = nullptr);

  const AgentPublicPermission& permission() const { return m_permission; }
  // The skills listed: active and authorized, in order.
  static QList<AgentPublicPermissionSkill> shownSkills(const AgentPublicPermission& permission);
  static QString modeLabel(const QString& permissionMode);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void leave();
  AgentPublicPermission m_permission;
};

}  // namespace tovan
