#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "features/agents/domain/relationships/agent_relationship.h"

class QScrollArea;
class QVBoxLayout;
class QLabel;

namespace tovan {

class AgentRelationshipHistoryViewModel;
template <typename T>
class V4AnchoredMenu;
class V4Header;

enum class AgentRelationshipHistoryAction { editPermission, delete_ };

// "解除好友", "退出群聊" or "删除会话".
QString agentRelationshipDangerLabel(const AgentRelationship& relationship);
// The local hour and minute ("09:07") of an ISO-8601 time, or "".
QString formatAgentRelationshipHistoryTime(const QString& createdAt);

// The read-only history of one relationship: newest page first, older pages when scrolled to the top with the
// visible messages kept in place; its menu edits the permission and deletes the relationship. When the server
// says the relationship is gone it asks its host to refresh and closes.
class AgentRelationshipHistoryPage : public QWidget {
  Q_OBJECT
 public:
  using PermissionPageFactory = std::function<QCoro::Task<QWidget*>()>;
  static constexpr int kLoadOlderOffset = 40;

  AgentRelationshipHistoryPage(AgentRelationshipHistoryViewModel* viewModel, QString agentName,
                               std::function<void()> onUnavailable, PermissionPageFactory permissionPageFactory = {},
                               QWidget* parent = nullptr);
  ~AgentRelationshipHistoryPage() override;

  QScrollArea* list() const { return m_scroll; }
  V4AnchoredMenu<AgentRelationshipHistoryAction>* actions() const { return m_menu; }
  void handleAction(AgentRelationshipHistoryAction action);
  // The scroll check the list runs on every offset change.
  void handleScroll();

 Q_SIGNALS:
  // The page closed itself (true after a delete).
  void closed(bool deleted);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void rebuildMessages();
  void closePage(bool deleted);
  QCoro::Task<void> loadOlderKeepingPosition();
  QCoro::Task<void> openPermissionPage();
  QCoro::Task<void> confirmDelete();
  void toast(const QString& message);

  QPointer<AgentRelationshipHistoryViewModel> m_viewModel;
  QString m_agentName;
  std::function<void()> m_onUnavailable;
  PermissionPageFactory m_permissionPageFactory;
  bool m_openingPermission = false;
  bool m_unavailableHandled = false;
  bool m_started = false;
  V4Header* m_header;
  V4AnchoredMenu<AgentRelationshipHistoryAction>* m_menu;
  QLabel* m_name;
  QWidget* m_body;
  QVBoxLayout* m_bodyLayout;
  QScrollArea* m_scroll = nullptr;
  QWidget* m_listContent = nullptr;
  QList<QString> m_shownIds;
  // Counts the message lists built; the offset the last replaced list had when it went.
  int m_listGeneration = 0;
  int m_replacedListOffset = 0;
};

}  // namespace tovan
