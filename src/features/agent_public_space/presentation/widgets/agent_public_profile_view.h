#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/agent_public_space/presentation/providers/agent_public_profile_view_model.h"

class QVBoxLayout;

namespace tovan {

class ContactProfileShell;

// The primary action of a public profile, by the viewer's relation to the agent.
enum class AgentPublicProfileAction { openOwnerDetail, openChat, waitingApproval, requestAccess };

// The public profile page of an agent: loading, an error with "重试" while nothing is loaded, else the profile
// (name, owner, source, status, description, permission) with one primary action: the private chat, adding the
// agent, or "等待同意". It owns its view model and loads it when it starts. A failed add is a toast.
class AgentPublicProfileView : public QWidget {
  Q_OBJECT
 public:
  using OpenChat = std::function<void(std::optional<QString> conversationId)>;
  static inline const QString kUnavailable = QStringLiteral("资料暂时不可用");

  AgentPublicProfileView(AgentPublicProfileViewModel* viewModel, OpenChat onOpenChat, QWidget* parent = nullptr);
  ~AgentPublicProfileView() override;

  AgentPublicProfileViewModel* viewModel() const { return m_viewModel; }
  void setOpenChat(OpenChat onOpenChat) { m_onOpenChat = std::move(onOpenChat); }
  // The primary action button, null while the waiting row (or no profile) is shown.
  QPushButton* primaryButton() const { return m_primary; }
  static AgentPublicProfileAction actionFor(const AgentPublicProfile& profile);
  // The permission row's value: the entry label, else the mode, else "未配置".
  static QString permissionValueFor(const AgentPublicProfile& profile);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void render();
  QWidget* buildProfile(const AgentPublicProfile& profile, bool submitting);
  void runPrimary();
  QCoro::Task<void> addFriend();
  void openDescription();
  void openPermission();
  void leave();

  QPointer<AgentPublicProfileViewModel> m_viewModel;
  OpenChat m_onOpenChat;
  QVBoxLayout* m_layout;
  QPointer<QWidget> m_content;
  QPointer<QPushButton> m_primary;
};

}  // namespace tovan
