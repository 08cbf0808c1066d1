#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <exception>
#include <optional>

namespace tovan {

// What the answer to adding an agent directly names.
struct AgentDirectAddAnswer {
  // The conversation id as sent (may be blank).
  QString conversationId;
  // The chat conversation id of the answer's action, when it has one.
  std::optional<QString> actionChatConversationId;

  friend bool operator==(const AgentDirectAddAnswer&, const AgentDirectAddAnswer&) = default;
};

// The direct way of adding someone else's agent as a friend: the public agent space.
class AgentDirectAddGateway {
 public:
  virtual ~AgentDirectAddGateway() = default;

  // Adds the agent; fails with the public space's own error.
  virtual QCoro::Task<AgentDirectAddAnswer> addAgent(QString agentId) = 0;
  // Whether a failure of addAgent means that only an access request its owner approves can add the agent.
  virtual bool requiresApproval(std::exception_ptr failure) const = 0;
};

}  // namespace tovan
