#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/agents/data/models/agent_connection_management_detail.h"
#include "shared/utils/models/agent_config.h"

class QVBoxLayout;

namespace tovan {

class AgentOwnerProfileDetails;
class AgentPublicationEntryRow;
class AgentPublicationViewModel;
class AgentRelationshipManagementHost;
class AvatarImageWorkflowViewModel;
class HomeScreenState;

// The profile of one of the signed-in user's own agents, where the owner manages it: nickname and avatar, the
// private chat, source, status, description, default external permission, the publication entry, the people and
// groups it serves, and unbinding. Pushed with a back button (opening the chat then replaces it), or embedded in
// the wide contacts pane, where an unbind returns the pane to the notifications.
class AgentOwnerProfileSheet : public QWidget {
  Q_OBJECT
 public:
  AgentOwnerProfileSheet(HomeScreenState* home, AgentConfig agent, bool showBackButton,
                         std::function<void()> returnToNotifications = {}, QWidget* parent = nullptr);
  ~AgentOwnerProfileSheet() override;

  const AgentConfig& agent() const { return m_agent; }
  QString remark() const { return m_remark; }
  QString workingAvatarUrl() const { return m_workingAvatarUrl; }
  bool isSaving() const { return m_saving; }
  bool isUnbinding() const { return m_unbinding; }
  bool isOpeningChat() const { return m_openingChat; }
  bool isUploading() const;
  bool isPermissionLoading() const;
  bool detailLoadFailed() const;
  const std::optional<AgentConnectionManagementDetail>& connectionDetail() const;
  // Saving, uploading, unbinding or opening the chat.
  bool profileActionInFlight() const;

  QString displayAvatarUrl() const;
  QString ownerLabel() const;
  QString sourceText() const;
  QString descriptionSummary() const;
  QString permissionSummary() const;
  // The avatar preview's image: a built-in agent icon or an http(s) address; none for anything else.
  std::optional<QString> avatarPreviewSource() const;
  AgentRelationshipManagementHost* relationships() const { return m_relationships; }
  // The agent's publication in the public space: the status row's "公开-" and the publication row follow it.
  AgentPublicationViewModel* publication() const { return m_publication; }

  // Coalesced: a load started while one runs waits for that one.
  QCoro::Task<void> loadConnectionDetail();
  QCoro::Task<void> loadDefaultPermission();
  QCoro::Task<void> openNicknameEditor();
  // The nickname dialog's answer: goes into the remark and is saved when it differs from the saved one.
  QCoro::Task<void> applyEditedNickname(QString nickname);
  QCoro::Task<void> saveProfile();
  QCoro::Task<void> openExternalPermissionPage();
  QCoro::Task<void> openDescriptionPage();
  QCoro::Task<void> openAgentConversation();
  QCoro::Task<void> confirmUnbind();
  QCoro::Task<void> unbind();
  void openAvatarPreview();
  // Pick, crop, upload and save a new avatar; answers whether it was saved.
  QCoro::Task<bool> changeAvatar();
  // Saves an uploaded avatar address with the current remark; answers whether it was saved.
  QCoro::Task<bool> saveUploadedAvatar(QString avatarUrl);

 Q_SIGNALS:
  void toastShown(const QString& message);

 private:
  void redraw();
  void rebuildShell();
  void fillContent();
  void toast(const QString& message);
  void closeRemovedContactProfile();
  void syncFriendIdentities();
  void syncAgentFromHome();
  void applyRelationshipMetadata();
  void applySavedAgent(const AgentConfig& saved);
  QString identitySignature() const;

  QPointer<HomeScreenState> m_home;
  AgentConfig m_agent;
  bool m_showBackButton;
  std::function<void()> m_returnToNotifications;
  AgentOwnerProfileDetails* m_details;

  QString m_remark;
  QString m_initialAvatarUrl;
  QString m_workingAvatarUrl;
  QString m_lastAppliedRemark;
  bool m_saving = false;
  bool m_unbinding = false;
  bool m_openingChat = false;
  AvatarImageWorkflowViewModel* m_avatarWorkflow = nullptr;

  QVBoxLayout* m_layout;
  QWidget* m_shell = nullptr;
  QString m_shownIdentity;
  QWidget* m_chatHolder = nullptr;
  QWidget* m_rowsHolder = nullptr;
  QWidget* m_bottomHolder = nullptr;
  QWidget* m_relationshipsHolder = nullptr;
  QPointer<QWidget> m_editButton;
  AgentRelationshipManagementHost* m_relationships = nullptr;
  AgentPublicationViewModel* m_publication = nullptr;
  // Kept across redraws: a publication flow it started runs over it.
  QPointer<AgentPublicationEntryRow> m_publicationRow;
  QString m_friendIdentitySignature;
};

// The owner's profile of the agent for the home's routes; returnToNotifications for the wide contacts pane.
QWidget* buildAgentOwnerProfileSheet(HomeScreenState* home, const AgentConfig& agent, bool showBackButton,
                                     std::function<void()> returnToNotifications = {});

}  // namespace tovan
