#pragma once

#include <qcoro/qcorotask.h>
#include <QWidget>
#include <functional>

#include "features/agents/presentation/relationships/agent_relationship_management_state.h"

class QVBoxLayout;

namespace tovan {

class AgentRelationshipCollapsibleGroup;
class V4SearchBox;

// What the relationship section reports.
struct AgentConnectionManagementCallbacks {
  std::function<void()> onOpenSearch;
  std::function<void()> onRetryAll;
  std::function<void()> onRetryFriends;
  std::function<void()> onRetryGroups;
  std::function<void()> onLoadMoreFriends;
  std::function<void()> onLoadMoreGroups;
  std::function<void()> onRetryLoadMoreFriends;
  std::function<void()> onRetryLoadMoreGroups;
  std::function<QCoro::Task<void>(AgentRelationship)> onDelete;
  std::function<void(AgentRelationship)> onOpenHistory;
};

// The relationship section of the owner's agent sheet: a search entry, then "已绑定好友" and "当前群聊", each
// collapsible with its own loading, empty and error states; or one spinner while both load; or one notice
// when the section may not be shown.
class AgentConnectionManagementSection : public QWidget {
  Q_OBJECT
 public:
  AgentConnectionManagementSection(QString agentName, AgentConnectionManagementCallbacks callbacks,
                                   QWidget* parent = nullptr);

  void setAgentName(const QString& agentName);
  void setState(const AgentRelationshipManagementState& state);
  const AgentRelationshipManagementState& state() const { return m_state; }

  AgentRelationshipCollapsibleGroup* friendsGroup() const { return m_friends; }
  AgentRelationshipCollapsibleGroup* groupsGroup() const { return m_groups; }
  QWidget* notice() const { return m_notice; }

 private:
  void rebuild();

  QString m_agentName;
  AgentConnectionManagementCallbacks m_callbacks;
  AgentRelationshipManagementState m_state;
  QVBoxLayout* m_column;
  QWidget* m_loading;
  QWidget* m_notice = nullptr;
  std::optional<QString> m_noticeKey;
  QWidget* m_groupsHost;
  AgentRelationshipCollapsibleGroup* m_friends;
  AgentRelationshipCollapsibleGroup* m_groups;
};

}  // namespace tovan
