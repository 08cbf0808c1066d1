/*
 * Tries the direct add first and turns to an access request only when the gateway says the failure
 * calls for approval. The user is asked for a note at that point, not before, and the note is
 * checked before the request goes out.
 */
#include "features/agents/domain/use_cases/add_agent_friend_use_case.h"

#include "features/agents/domain/agent_access_note.h"

namespace tovan {

AddAgentFriendUseCase::AddAgentFriendUseCase(std::shared_ptr<AgentDirectAddGateway> publicSpace,
                                             std::shared_ptr<AgentFriendRequestGateway> agents)
    : m_publicSpace(std::move(publicSpace)), m_agents(std::move(agents)) {}

QCoro::Task<AddAgentFriendResult> AddAgentFriendUseCase::execute(QString agentId, AccessNoteRequest requestAccessNote) {
  const QString id = agentId.trimmed();
  // Both collaborators are held for the whole call, whatever happens to the use case meanwhile.
  const std::shared_ptr<AgentDirectAddGateway> publicSpace = m_publicSpace;
  const std::shared_ptr<AgentFriendRequestGateway> agents = m_agents;

  std::optional<AgentDirectAddAnswer> answer;
  std::exception_ptr failure;
  try {
    answer = co_await publicSpace->addAgent(id);
  } catch (...) {
    // C++ forbids co_await inside a catch handler, so the failure is kept and handled after the
    // block.
    failure = std::current_exception();
  }
  if (answer) {
    std::optional<QString> conversationId = answer->actionChatConversationId;
    // The answer's own conversation id wins unless blank, and is passed on untrimmed; otherwise
    // the action's id, if present, stays.
    if (!answer->conversationId.trimmed().isEmpty()) conversationId = answer->conversationId;
    co_return AddAgentFriendResult{AgentFriendAddOutcome::added, std::move(conversationId)};
  }
  // Without a callback there is no way to obtain a note, so the original exception goes on to the
  // caller.
  if (!requestAccessNote || !publicSpace->requiresApproval(failure)) std::rethrow_exception(failure);

  const std::optional<QString> note = co_await requestAccessNote();
  // Only an absent note cancels; an empty one continues to the request.
  if (!note) co_return AddAgentFriendResult{AgentFriendAddOutcome::cancelled, std::nullopt};
  const QString normalized = AgentAccessNote::normalize(*note);
  co_await agents->requestAgentFriend(id, normalized);
  co_return AddAgentFriendResult{AgentFriendAddOutcome::requestSent, std::nullopt};
}

}  // namespace tovan
