#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/agents/domain/agent_direct_add_gateway.h"
#include "features/agents/domain/agent_friend_request_gateway.h"

namespace tovan {

enum class AgentFriendAddOutcome {
  // The agent is now a friend.
  added,
  // An access request went to the agent's owner.
  requestSent,
  // The user gave no note.
  cancelled,
};

struct AddAgentFriendResult {
  AgentFriendAddOutcome outcome = AgentFriendAddOutcome::cancelled;
  // Only with added, and only when the server named a conversation.
  std::optional<QString> chatConversationId;

  friend bool operator==(const AddAgentFriendResult&, const AddAgentFriendResult&) = default;
};

// Adds someone else's agent as a friend: directly when the agent is open to everyone, else, when the server
// answers that its owner must approve, with an access request carrying the note the user gives. Keeps no state
// between calls.
class AddAgentFriendUseCase {
 public:
  // Asks the user for the note of an access request; none when the user gave none. Must not be a capturing
  // lambda coroutine: return the task of a function or member coroutine.
  using AccessNoteRequest = std::function<QCoro::Task<std::optional<QString>>()>;

  AddAgentFriendUseCase(std::shared_ptr<AgentDirectAddGateway> publicSpace,
                        std::shared_ptr<AgentFriendRequestGateway> agents);

  // Failures of the direct add other than approval-required, approval-required without a note request, a note
  // longer than 20 characters (ArgumentError "申请说明最多 20 字", before anything is sent) and a failed access
  // request reach the caller unchanged.
  QCoro::Task<AddAgentFriendResult> execute(QString agentId, AccessNoteRequest requestAccessNote = {});

 private:
  std::shared_ptr<AgentDirectAddGateway> m_publicSpace;
  std::shared_ptr<AgentFriendRequestGateway> m_agents;
};

}  // namespace tovan
