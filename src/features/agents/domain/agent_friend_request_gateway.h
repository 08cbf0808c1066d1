#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

namespace tovan {

// Sends a request for access to someone else's agent, with a note for its owner.
class AgentFriendRequestGateway {
 public:
  virtual ~AgentFriendRequestGateway() = default;

  // Fails with the server's refusal; the request record of the answer is not kept.
  virtual QCoro::Task<void> requestAgentFriend(QString agentId, QString note) = 0;
};

}  // namespace tovan
