/*
 * Runs one add at a time and turns its outcome into the next action. addFriend() publishes a
 * submitting state, awaits the callback, then publishes either the new action or the old one with
 * an error. State changes after construction pass through publish(), which goes silent once
 * dispose() has run.
 */
#include "features/agents/presentation/profiles/agent_profile_action_view_model.h"

#include "core/async/await_guard.h"

namespace tovan {

AgentProfileActionViewModel::AgentProfileActionViewModel(AddCallback add, bool canRequestAccess,
                                                         AgentProfileAction initialAction, QObject* parent)
    : QObject(parent), m_add(std::move(add)), m_canRequestAccess(canRequestAccess) {
  m_state.action = initialAction;
}

void AgentProfileActionViewModel::publish(AgentProfileActionState state) {
  // A disposed model keeps its last state, so an add that finishes late changes nothing and emits
  // nothing.
  if (m_disposed) return;
  m_state = std::move(state);
  Q_EMIT changed();
}

void AgentProfileActionViewModel::dispose() { m_disposed = true; }

QCoro::Task<std::optional<AddAgentFriendResult>> AgentProfileActionViewModel::addFriend(
    AddAgentFriendUseCase::AccessNoteRequest requestNote) {
  const AgentProfileActionState current = m_state;
  // The access right is checked for request actions only; with openChat, for example, the call
  // goes on even when requesting is not allowed.
  if ((agent_profile_action::isRequest(current.action) && !m_canRequestAccess) || current.submitting || !m_add) {
    co_return std::nullopt;
  }
  // Submitting is set before the await, so a second call meanwhile is turned away by the check
  // above.
  publish({current.action, true, current.chatConversationId, std::nullopt});
  const AwaitGuard guard(this);
  std::optional<AddAgentFriendResult> result;
  QString error;
  try {
    // The local copy keeps the callable alive in the coroutine frame, even if the view model is
    // destroyed while the add runs.
    const AddCallback add = m_add;
    const AddAgentFriendUseCase::AccessNoteRequest note = std::move(requestNote);
    result = co_await add(note);
  } catch (const std::exception& failure) {
    error = QString::fromUtf8(failure.what());
  } catch (...) {
    error = QStringLiteral("未知错误");
  }
  // With the view model gone, the result is handed back without touching any member.
  if (!guard) co_return result;
  if (!result) {
    publish({current.action, false, current.chatConversationId, error});
    co_return std::nullopt;
  }
  switch (result->outcome) {
    case AgentFriendAddOutcome::cancelled:
      // Cancelling restores the action and chat id from before the call and shows no error.
      publish({current.action, false, current.chatConversationId, std::nullopt});
      break;
    case AgentFriendAddOutcome::added:
      publish({AgentProfileAction::openChat, false, result->chatConversationId, std::nullopt});
      break;
    case AgentFriendAddOutcome::requestSent:
      publish({AgentProfileAction::waitingApproval, false, result->chatConversationId, std::nullopt});
      break;
  }
  co_return result;
}

}  // namespace tovan
