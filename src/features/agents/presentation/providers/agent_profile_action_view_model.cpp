/*
 * Runs the add-friend callback for an agent's profile and turns its outcome into the next action.
 * The state goes to submitting before the callback is awaited and back afterwards, with a new
 * action, an error or no change.
 */
#include "features/agents/presentation/providers/agent_profile_action_view_model.h"

#include <exception>

#include "core/async/await_guard.h"
#include "core/errors/error.h"

namespace tovan {
namespace {

// Must be given a non-null pointer; exceptions not derived from std::exception get the fixed text.
QString errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

}  // namespace

AgentProfileActionViewModel::AgentProfileActionViewModel(AddFriend addFriend, bool canRequestAccess,
                                                         AgentProfileAction initialAction, QObject* parent)
    : QObject(parent), m_addFriend(std::move(addFriend)), m_canRequestAccess(canRequestAccess) {
  m_state.action = initialAction;
}

void AgentProfileActionViewModel::publish(AgentProfileActionState state) {
  m_state = std::move(state);
  if (!m_disposed) Q_EMIT changed();
}

QCoro::Task<std::optional<AddAgentFriendResult>> AgentProfileActionViewModel::addFriend(
    AccessNoteRequest requestAccessNote) {
  const AgentProfileActionState current = m_state;
  // A second call during submission gives none, so one request runs at a time. Lack of access
  // rights blocks request actions alone.
  if ((agent_profile_action::isRequest(current.action) && !m_canRequestAccess) || current.submitting || !m_addFriend) {
    co_return std::nullopt;
  }
  publish({current.action, true, current.chatConversationId, std::nullopt});
  const AwaitGuard self(this);
  std::exception_ptr failure;
  AddAgentFriendResult result;
  try {
    QCoro::Task<AddAgentFriendResult> adding = m_addFriend(std::move(requestAccessNote));
    result = co_await std::move(adding);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return std::nullopt;
  if (failure) {
    // The action is kept, so the user can try again after reading the error.
    publish({m_state.action, false, m_state.chatConversationId, errorText(failure)});
    co_return std::nullopt;
  }
  switch (result.outcome) {
    case AgentFriendAddOutcome::added:
      publish({AgentProfileAction::openChat, false, result.chatConversationId, std::nullopt});
      break;
    case AgentFriendAddOutcome::requestSent:
      publish({AgentProfileAction::waitingApproval, false, result.chatConversationId, std::nullopt});
      break;
    case AgentFriendAddOutcome::cancelled:
      // Cancelling restores the earlier state without an error, yet the caller still receives the
      // result, unlike after a failure.
      publish({m_state.action, false, m_state.chatConversationId, std::nullopt});
      break;
  }
  co_return result;
}

}  // namespace tovan
