#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "features/agents/presentation/profiles/agent_profile_action.h"

namespace tovan {

class AgentGroupContextStatusSource;
struct ChatConversationMember;

// The starting action of a group agent's profile: the member's relationship status when it is one of "owner",
// "not_added", "pending", "accepted", "rejected" (trimmed, any case), else openChat when the viewer already has
// the agent, requestAccess otherwise.
AgentProfileAction resolveGroupAgentProfileAction(bool viewerHasAgent, const ChatConversationMember& member);

struct AgentGroupContextProfileStatusState {
  QString statusLabel;
  bool online = false;

  friend bool operator==(const AgentGroupContextProfileStatusState&,
                         const AgentGroupContextProfileStatusState&) = default;
};

// The live status of an agent as one group sees it, from the status source with the group as context.
// Starts at the fallback; a failed load keeps what is shown.
class AgentGroupContextProfileStatusViewModel : public QObject {
  Q_OBJECT
 public:
  AgentGroupContextProfileStatusViewModel(QString agentId, QString conversationId, std::optional<bool> fallbackOnline,
                                          std::shared_ptr<AgentGroupContextStatusSource> source,
                                          QObject* parent = nullptr);

  const AgentGroupContextProfileStatusState& state() const { return m_state; }
  bool isDisposed() const { return m_disposed; }

  QCoro::Task<void> load();
  // Drops a load in flight; nothing notifies after it.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  QString m_agentId;
  QString m_conversationId;
  std::shared_ptr<AgentGroupContextStatusSource> m_source;
  AgentGroupContextProfileStatusState m_state;
  qint64 m_generation = 0;
  bool m_disposed = false;
};

}  // namespace tovan
