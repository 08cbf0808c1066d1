#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "shared/widgets/icon_glyph.h"

class QPushButton;
class QVBoxLayout;

namespace tovan {

// The primary action a viewer gets on an agent's profile. requestAgain behaves exactly like requestAccess.
enum class AgentProfileAction { openChat, openOwnerDetail, waitingApproval, requestAccess, requestAgain };

namespace agent_profile_action {
// "accepted" → openChat, "owner" → openOwnerDetail, "pending" → waitingApproval, anything else → requestAccess
// (trimmed, any case).
AgentProfileAction fromRelationshipStatus(const QString& status);
// "AgentProfileAction." followed by the value name.
QString toString(AgentProfileAction action);
bool isRequest(AgentProfileAction action);
}  // namespace agent_profile_action

// Everything an agent profile page shows, ready to show.
struct AgentProfilePageData {
  QString name;
  // "昵称：…" line, only when not blank.
  QString nickname;
  // "账号：…" line, only when not blank.
  QString ownerLabel;
  QString avatarUrl;
  QString fallbackAvatarUrl;
  QString sourceLabel;
  QString statusLabel;
  bool online = false;
  QString descriptionSummary;
  QString permissionTitle = QStringLiteral("权限");
  // Shown in the error colour when its trimmed text is "未配置".
  QString permissionSummary;
};

// Whether a permission summary means "not configured" and is shown as a warning.
bool isUnconfiguredPermissionSummary(const QString& summary);

// A full-width stadium button (48 px high, icon before the label) inside 24 px side margins, 16 px above and the
// given spacing below. Disabled without a press callback. Keys: "agent-profile-primary-action" on the button,
// "agent-profile-primary-action-spacing" on the outer box.
class AgentProfileFilledActionButton : public QWidget {
  Q_OBJECT
 public:
  AgentProfileFilledActionButton(const IconGlyph& icon, const QString& label, std::function<void()> onPressed,
                                 int bottomSpacing, QWidget* parent = nullptr);

  QPushButton* button() const { return m_button; }

 private:
  QPushButton* m_button;
};

// What an agent profile page shows and what its controls call back.
struct AgentProfilePageConfig {
  AgentProfilePageData data;
  AgentProfileAction action = AgentProfileAction::requestAccess;
  bool submitting = false;
  bool showPrimaryAction = true;
  bool showBackButton = true;
  // A row without its callback has no chevron and does nothing; no primary callback disables the button; the
  // delete button exists only with onDelete.
  std::function<void()> onPrimaryAction;
  std::function<void()> onOpenDescription;
  std::function<void()> onOpenPermission;
  std::function<void()> onDelete;
  // The back button; closes the profile surface that holds the page when unset.
  std::function<void()> onBack;
};

// The primary action for the action: the chat button, the add button or the "等待同意" notice.
QWidget* buildAgentProfilePrimaryAction(AgentProfileAction action, bool submitting, std::function<void()> onPrimaryAction);

// The read-only profile of an agent as someone other than (or besides) its owner sees it: identity, the primary
// action, the rows "来源", "状态", "Agent简介" and the permission row, and "删除智能体好友". It holds no data of its
// own; setConfig() redraws it.
class AgentProfilePage : public QWidget {
  Q_OBJECT
 public:
  explicit AgentProfilePage(AgentProfilePageConfig config, QWidget* parent = nullptr);

  const AgentProfilePageConfig& config() const { return m_config; }
  void setConfig(AgentProfilePageConfig config);

 private:
  void rebuild();

  AgentProfilePageConfig m_config;
  QVBoxLayout* m_layout;
  QWidget* m_shell = nullptr;
};

}  // namespace tovan
