#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

namespace tovan {

// An agent's live status as one group sees it.
struct AgentGroupContextStatus {
  bool online = false;
  bool published = false;
};

// Where an agent's status in a group's context comes from (the public agent space in the application).
class AgentGroupContextStatusSource {
 public:
  virtual ~AgentGroupContextStatusSource() = default;

  // The status of the agent with the conversation as context; a failure propagates.
  virtual QCoro::Task<AgentGroupContextStatus> groupContextStatus(QString agentId, QString conversationId) = 0;
};

}  // namespace tovan
