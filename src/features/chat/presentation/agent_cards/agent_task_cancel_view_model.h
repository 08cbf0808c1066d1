#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "core/time/instant.h"
#include "features/chat/data/wire/agent_task_cancel_send_result.h"
#include "features/chat/model/dm_message.h"

namespace tovan {

class ChatRealtimeEventEnvelope;

// One task of the user's agents that can still be stopped.
struct AgentTaskCancelListItem {
  QString taskId;
  QString conversationId;
  QString source;
  QString taskStatus;
  QString content;
  Instant createdAt;
  std::optional<QString> cancelStatus;
  std::optional<QString> cancelFailedReason;

  bool isCancelling() const;
  friend bool operator==(const AgentTaskCancelListItem&, const AgentTaskCancelListItem&) = default;
};

// "openclaw", "hermes" or "claudecode" (trimmed, case ignored).
bool isCancellableAgentSource(const QString& source);

// The conversation's running tasks of the current user's agents from cancellable sources, one per task (its
// latest reply message), oldest first.
QList<AgentTaskCancelListItem> deriveCancelableAgentTasks(const QString& conversationId, const QString& currentUserId,
                                                          const QList<DmMessage>& messages);

// The cancellable tasks of one open conversation and the state of their cancel requests.
class AgentTaskCancelViewModel : public QObject {
  Q_OBJECT
 public:
  // Sends "agent_task.cancel" (client action id, conversation id, task id); reports failures in its result.
  using CancelSender = std::function<QCoro::Task<AgentTaskCancelSendResult>(QString clientActionId,
                                                                            QString conversationId, QString taskId)>;

  AgentTaskCancelViewModel(CancelSender sender, QString conversationId, QString currentUserId,
                           std::function<QString()> newClientActionId = {}, QObject* parent = nullptr);

  // Recomputes the tasks (no notification); a task that left the list leaves the in-flight set.
  void refreshFromMessages(const QList<DmMessage>& messages);
  const QList<AgentTaskCancelListItem>& tasks() const { return m_tasks; }
  bool hasRunningTasks() const { return !m_tasks.isEmpty(); }
  bool isCancelling(const QString& taskId) const;
  std::optional<QString> cancelFailureReason(const QString& taskId) const;
  // Sends one cancel request for a listed task that is not already being cancelled.
  void cancel(const QString& taskId);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> sendCancel(AgentTaskCancelListItem task);
  void finishCancel(const QString& taskId, const AgentTaskCancelSendResult& result);

  CancelSender m_sender;
  QString m_conversationId;
  QString m_currentUserId;
  std::function<QString()> m_newClientActionId;
  QList<AgentTaskCancelListItem> m_tasks;
  // The last messages read and the items of those that describe a task, with their places.
  QList<DmMessage> m_readMessages;
  QList<std::pair<qsizetype, AgentTaskCancelListItem>> m_readItems;
  QSet<QString> m_inFlight;
  QHash<QString, QString> m_failures;
};

// Lets each realtime event that reports a cancelled task of the page's conversation toast once.
class AgentTaskCancelFeedbackGate {
 public:
  bool consume(const ChatRealtimeEventEnvelope& event, const QString& pageConversationId);

 private:
  QSet<QString> m_used;
};

}  // namespace tovan
