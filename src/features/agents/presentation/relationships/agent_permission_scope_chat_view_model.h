#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <memory>
#include <optional>

#include "features/agents/domain/relationships/agent_permission_scope_notification.h"
#include "features/agents/domain/relationships/agent_relationship_management_repository.h"

namespace tovan {

struct AgentPermissionScopeChatState {
  std::optional<AgentRelationship> relationship;
  QList<AgentRelationshipMessage> messages;
  std::optional<QString> error;
  // The history had more pages than are read: the messages are the newest ones only.
  bool truncated = false;
};

// Finds the relationship of a permission-scope alert and reads its whole history (bounded) for a read-only
// chat. Lives for one opening: loaded once, read once, disposed.
class AgentPermissionScopeChatViewModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageLimit = 100;
  // The most pages read of the relationships and of the history, however many the server reports.
  static constexpr int kMaxPages = 50;

  static inline const QString kUnavailable = QStringLiteral("对应聊天已不可用");
  static inline const QString kLoadFailed = QStringLiteral("聊天记录加载失败，请稍后重试");
  static inline const QString kTruncatedNote = QStringLiteral("聊天记录较多，仅显示最近的部分记录");

  AgentPermissionScopeChatViewModel(std::shared_ptr<AgentRelationshipManagementRepository> repository,
                                    AgentPermissionScopeChatTarget target, QObject* parent = nullptr);

  const AgentPermissionScopeChatState& state() const { return m_state; }
  const AgentPermissionScopeChatTarget& target() const { return m_target; }

  // Never fails: failures become the state's error.
  QCoro::Task<void> load();
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<std::optional<AgentRelationship>> findRelationship();
  QCoro::Task<AgentPermissionScopeChatState> loadMessages(AgentRelationship relationship);
  void setState(AgentPermissionScopeChatState state);

  std::shared_ptr<AgentRelationshipManagementRepository> m_repository;
  AgentPermissionScopeChatTarget m_target;
  AgentPermissionScopeChatState m_state;
  bool m_disposed = false;
};

}  // namespace tovan
