#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/agents/presentation/profiles/agent_profile_action_view_model.h"
#include "features/agents/presentation/profiles/agent_profile_page.h"

namespace tovan {

class AgentExternalPermissionRepository;
class AgentGroupContextProfileStatusViewModel;

struct AgentGroupContextProfileConfig {
  QString displayName;
  QString source;
  QString avatarUrl;
  // The conversation's title ("群聊" when it has none).
  QString groupTitle;
  QString conversationId;
  QString agentId;
  QString ownerLabel;
  // The agent's owner is one of the viewer's friends.
  bool mayRequestAccess = false;
  AgentProfileAction initialAction = AgentProfileAction::requestAccess;
  std::shared_ptr<AgentExternalPermissionRepository> permissionRepository;
  AgentProfileActionViewModel::AddCallback add;
  // Opens the chat with the agent (the conversation id when the add named one).
  std::function<void(std::optional<QString>)> openChat;
  // "accepted" or "pending" after a successful add.
  std::function<void(QString)> relationshipStatusChanged;
  // Pages opened from the profile go on this widget's route stack (the profile's own when unset).
  QPointer<QWidget> routeHost;
};

// An agent as one group shows it to any member: name, source, owner, its live status with the group as context,
// its description and its permission in this group (both read-only), and one primary action. Takes ownership of
// the status view model, loads it at once and disposes both view models when it goes.
class AgentGroupContextProfilePage : public QWidget {
  Q_OBJECT
 public:
  AgentGroupContextProfilePage(AgentGroupContextProfileConfig config, AgentGroupContextProfileStatusViewModel* status,
                               QWidget* parent = nullptr);
  ~AgentGroupContextProfilePage() override;

  // The source label, "_" and the first 8 characters of the trimmed agent id; the source label alone without an id.
  static QString identityText(const QString& sourceLabel, const QString& agentId);
  AgentProfilePageConfig pageConfig() const;
  AgentProfileActionViewModel* actionViewModel() const { return m_action; }
  AgentGroupContextProfileStatusViewModel* statusViewModel() const { return m_status; }

  QCoro::Task<void> runPrimaryAction();
  QCoro::Task<void> openDescription();
  QCoro::Task<void> openPermission();

 Q_SIGNALS:
  void toastShown(const QString& message);

 private:
  void redraw();
  void toast(const QString& message);
  bool isPrimaryActionShown() const;

  AgentGroupContextProfileConfig m_config;
  AgentGroupContextProfileStatusViewModel* m_status;
  AgentProfileActionViewModel* m_action;
  AgentProfilePage* m_page;
};

}  // namespace tovan
