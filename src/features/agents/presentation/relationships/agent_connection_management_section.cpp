/*
 * Shows one of three views in a column: a shared spinner, a notice, or the search entry above two
 * collapsible groups. The constructor builds the spinner and the groups once; setAgentName and
 * setState then store their value and call rebuild, which works out the view again from m_state.
 * State flows down to the groups as inputs, while taps, retries and deletions go back up through
 * m_callbacks, so nothing here loads or deletes data itself.
 */
#include "features/agents/presentation/relationships/agent_connection_management_section.h"

#include <QVBoxLayout>

#include "features/agents/presentation/relationships/agent_relationship_collapsible_group.h"
#include "features/agents/presentation/relationships/agent_relationship_notices.h"
#include "shared/widgets/v4_search_box.h"

namespace tovan {

AgentConnectionManagementSection::AgentConnectionManagementSection(QString agentName,
                                                                   AgentConnectionManagementCallbacks callbacks,
                                                                   QWidget* parent)
    : QWidget(parent), m_agentName(std::move(agentName)), m_callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("agentConnectionManagementSection"));
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(0);
  m_loading = new AgentRelationshipSpinner(28, 96, this);
  m_loading->setObjectName(QStringLiteral("agentRelationshipSectionLoading"));
  m_column->addWidget(m_loading);

  m_groupsHost = new QWidget(this);
  auto* groups = new QVBoxLayout(m_groupsHost);
  groups->setContentsMargins(0, 0, 0, 0);
  groups->setSpacing(0);
  auto* search = new V4SearchBox(QStringLiteral("搜索好友或群聊"), m_groupsHost);
  search->setObjectName(QStringLiteral("agent-relationship-search-spacing"));
  // The callback is looked up at tap time and may be empty, in which case the tap does nothing.
  search->setOnTap([this] {
    if (m_callbacks.onOpenSearch) m_callbacks.onOpenSearch();
  });
  groups->addWidget(search);
  groups->addSpacing(16);
  m_friends = new AgentRelationshipCollapsibleGroup(
      QStringLiteral("friends"), QStringLiteral("已绑定好友"),
      createAgentRelationshipInlineNotice(std::nullopt, QStringLiteral("暂无已绑定好友"),
                                          QStringLiteral("暂无已通过访问申请的好友")),
      AgentRelationshipType::friend_, m_groupsHost);
  groups->addWidget(m_friends);
  groups->addSpacing(12);
  m_groups = new AgentRelationshipCollapsibleGroup(
      QStringLiteral("groups"), QStringLiteral("当前群聊"),
      createAgentRelationshipInlineNotice(std::nullopt, QStringLiteral("暂无所在群聊"),
                                          QStringLiteral("智能体当前还未加入任何群聊")),
      AgentRelationshipType::group, m_groupsHost);
  groups->addWidget(m_groups);
  m_column->addWidget(m_groupsHost);
  // Needs the spinner, the host and both groups to exist, since it sets their visibility or inputs
  // from the default state.
  rebuild();
}

void AgentConnectionManagementSection::setAgentName(const QString& agentName) {
  m_agentName = agentName;
  rebuild();
}

void AgentConnectionManagementSection::setState(const AgentRelationshipManagementState& state) {
  m_state = state;
  rebuild();
}

void AgentConnectionManagementSection::rebuild() {
  // The shared spinner needs both collections to be loading. If just one is, the groups appear and
  // that one gets isLoading through its own inputs.
  const bool bothLoading = m_state.friendState.isLoading && m_state.groupState.isLoading;
  m_loading->setVisible(bothLoading);
  const bool showNotice = !bothLoading && m_state.permissionDeniedMessage.has_value();
  // The key joins the denied flag and the message, so a denied "x" gives "1x" and a failed "x"
  // gives "0x". Comparing keys keeps the same notice widget across rebuilds that change nothing in
  // it, and replaces it when either part changes.
  const std::optional<QString> noticeKey =
      showNotice
          ? std::optional<QString>(QString::number(m_state.isPermissionDenied) + *m_state.permissionDeniedMessage)
          : std::nullopt;
  if (noticeKey != m_noticeKey) {
    // Deleting the widget also takes it out of the column. This branch runs as well when the new
    // key is empty, which is how an old notice goes away once loading restarts or the message is
    // cleared.
    delete m_notice;
    m_notice = nullptr;
    m_noticeKey = noticeKey;
    if (showNotice) {
      const QString message = *m_state.permissionDeniedMessage;
      if (m_state.isPermissionDenied) {
        m_notice = createAgentRelationshipInlineNotice(agent_relationship_icons::lock(),
                                                       QStringLiteral("无权查看 Agent 关系"), message);
      } else {
        m_notice = createAgentRelationshipInlineNotice(agent_relationship_icons::cloudOff(), message,
                                                       QStringLiteral("暂时无法读取好友和群聊。"),
                                                       QStringLiteral("重试"), [this] {
                                                         if (m_callbacks.onRetryAll) m_callbacks.onRetryAll();
                                                       });
      }
      // The notice is created without a parent; adding it to the column makes this section its
      // owner. It comes after the groups host, which is hidden whenever a notice is shown.
      m_column->addWidget(m_notice);
      m_notice->show();
    }
  }
  m_groupsHost->setVisible(!bothLoading && !showNotice);
  // Hidden groups keep their previous inputs. They are brought up to date by the first rebuild
  // that shows them again.
  if (bothLoading || showNotice) return;

  auto inputsFor = [this](const AgentRelationshipCollectionState& collection, QList<AgentRelationship> list,
                          std::optional<QString> error, const std::function<void()>& loadMore,
                          const std::function<void()>& retry, const std::function<void()>& retryLoadMore) {
    AgentRelationshipGroupInputs inputs;
    inputs.relationships = std::move(list);
    inputs.agentName = m_agentName;
    inputs.deletingIds = m_state.deletingIds;
    inputs.isLoading = collection.isLoading;
    inputs.hasMore = collection.hasMore;
    inputs.isLoadingMore = collection.isLoadingMore;
    inputs.page = collection.page;
    inputs.errorMessage = std::move(error);
    inputs.onLoadMore = loadMore;
    // One retry action serves two failures: with a load-more error it repeats the load of the
    // further page, otherwise it runs the collection's plain retry.
    inputs.onRetry = collection.loadMoreErrorMessage ? retryLoadMore : retry;
    inputs.onDelete = m_callbacks.onDelete;
    inputs.onOpenHistory = m_callbacks.onOpenHistory;
    return inputs;
  };
  m_friends->setInputs(inputsFor(m_state.friendState, m_state.friends(), m_state.friendErrorMessage(),
                                 m_callbacks.onLoadMoreFriends, m_callbacks.onRetryFriends,
                                 m_callbacks.onRetryLoadMoreFriends));
  m_groups->setInputs(inputsFor(m_state.groupState, m_state.groups(), m_state.groupErrorMessage(),
                                m_callbacks.onLoadMoreGroups, m_callbacks.onRetryGroups,
                                m_callbacks.onRetryLoadMoreGroups));
}

}  // namespace tovan
