#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "features/agents/data/models/agent_connection_management_detail.h"
#include "features/agents/domain/relationships/agent_relationship_enrichment.h"
#include "features/agents/presentation/relationships/agent_relationship_management_state.h"
#include "features/agents/presentation/relationships/agent_relationship_permission_facts.h"

namespace tovan {

class AgentExternalPermissionRepository;
class AgentsRepository;
class AgentConnectionManagementSection;
class AgentRelationshipHistoryViewModel;
class AgentRelationshipManagementViewModel;
class AgentRelationshipSearchViewModel;
class AgentRelationshipSignalSource;
class ChatRepository;
class RepositoryAgentRelationshipManagement;

// What the relationship management of one agent is built from.
struct AgentRelationshipManagementServices {
  // The signed-in account's agents repository.
  std::function<QCoro::Task<std::shared_ptr<AgentsRepository>>()> resolveAgentsRepository;
  // The chat store whose realtime events and connection states refresh the lists; null for none.
  QPointer<ChatRepository> chatStore;
  // The owner's friends as the home shows them now.
  std::function<QList<AgentRelationshipFriendIdentity>()> friendIdentities;
  // The permission editor's repository; without it the history offers no permission editing.
  std::function<std::shared_ptr<AgentExternalPermissionRepository>()> permissionRepository;
  // The owner's sheet shares its connection detail: the detail it holds now and its reload (which hands the new
  // detail to applyConnectionDetail). Without them the section loads the detail itself.
  std::function<std::optional<AgentConnectionManagementDetail>()> currentConnectionDetail;
  std::function<QCoro::Task<void>()> reloadConnectionDetail;
};

// The editable permission page of an active relationship: the friend's permission (by its permission
// relationship id) or the agent's setting in the group conversation. Fails for a friend without a permission
// relationship id.
QCoro::Task<QWidget*> makeAgentRelationshipPermissionPage(std::shared_ptr<AgentExternalPermissionRepository> repository,
                                                          QString agentId, AgentRelationship relationship);

// The relationship duties of the owner's agent sheet: it sets up the repository and the view model of one
// agent, draws the section with the view model's state (or a placeholder until it exists), and runs the
// section's actions: retries, paging, deletion with its toasts, search and history.
class AgentRelationshipManagementHost : public QWidget {
  Q_OBJECT
 public:
  AgentRelationshipManagementHost(QString agentId, QString agentName, AgentRelationshipManagementServices services,
                                  QWidget* parent = nullptr);
  ~AgentRelationshipManagementHost() override;

  AgentConnectionManagementSection* section() const { return m_section; }
  AgentRelationshipManagementViewModel* viewModel() const { return m_viewModel.get(); }
  // The state the section draws: the view model's, or the placeholder before it exists.
  AgentRelationshipManagementState relationshipState() const;
  // New friend identities of the home: the list, an open search and an open history follow them.
  void updateFriendIdentities(const QList<AgentRelationshipFriendIdentity>& identities);
  // The owner's sheet's detail and reload (see the services); set right after construction.
  void shareConnectionDetail(std::function<std::optional<AgentConnectionManagementDetail>()> current,
                             std::function<QCoro::Task<void>()> reload) {
    m_services.currentConnectionDetail = std::move(current);
    m_services.reloadConnectionDetail = std::move(reload);
  }
  // The permission metadata of a newly loaded connection detail.
  void applyConnectionDetail(const AgentConnectionManagementDetail& detail);

  QCoro::Task<void> initializeRelationshipManagement();
  QCoro::Task<void> retryRelationshipLoad();
  QCoro::Task<void> deleteRelationshipFromList(AgentRelationship relationship);
  void openRelationshipHistory(const AgentRelationship& relationship);
  void openRelationshipSearchPage();

 private:
  QCoro::Task<void> performConnectionDetailLoad();
  // The friend visitors of the connection detail known now (the sheet's, or the one this host loaded).
  QList<AgentFriendPermissionVisitor> friendVisitors() const;
  // The permission page of the relationship; a friend's permission id missing from the detail is looked for
  // again after one reload of the detail.
  QCoro::Task<QWidget*> relationshipPermissionPage(std::shared_ptr<AgentExternalPermissionRepository> repository,
                                                   AgentRelationship relationship);
  QCoro::Task<void> showRelationshipHistory(AgentRelationship relationship);
  QCoro::Task<void> showRelationshipSearch();
  void redraw();
  void toast(const QString& message);

  QString m_agentId;
  QString m_agentName;
  AgentRelationshipManagementServices m_services;
  std::shared_ptr<AgentsRepository> m_agents;
  std::shared_ptr<AgentRelationshipSignalSource> m_signalSource;
  std::shared_ptr<RepositoryAgentRelationshipManagement> m_repository;
  std::unique_ptr<AgentRelationshipManagementViewModel> m_viewModel;
  // The detail this host loaded itself (without the sheet's).
  std::optional<AgentConnectionManagementDetail> m_ownDetail;
  bool m_setupFailed = false;
  AgentRelationshipHistoryViewModel* m_historyViewModel = nullptr;
  AgentRelationshipSearchViewModel* m_searchViewModel = nullptr;
  AgentConnectionManagementSection* m_section;
};

}  // namespace tovan
