#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "features/agents/domain/use_cases/add_agent_friend_use_case.h"
#include "features/agents/presentation/pages/agent_profile_page.h"

namespace tovan {

// The action of an agent profile and whether it runs. A new state carries no error text unless it sets one.
struct AgentProfileActionState {
  AgentProfileAction action = AgentProfileAction::requestAccess;
  bool submitting = false;
  std::optional<QString> chatConversationId;
  std::optional<QString> errorText;

  friend bool operator==(const AgentProfileActionState&, const AgentProfileActionState&) = default;
};

// Runs the profile's add action: added → openChat, request sent → waitingApproval, cancelled → the action as it
// was, a failure → the action as it was with the error's text. A second add while one runs is ignored.
class AgentProfileActionViewModel : public QObject {
  Q_OBJECT
 public:
  using AccessNoteRequest = AddAgentFriendUseCase::AccessNoteRequest;
  // Must not be a capturing lambda coroutine: return the task of a function or member coroutine.
  using AddFriend = std::function<QCoro::Task<AddAgentFriendResult>(AccessNoteRequest requestAccessNote)>;

  AgentProfileActionViewModel(AddFriend addFriend, bool canRequestAccess, AgentProfileAction initialAction,
                              QObject* parent = nullptr);

  const AgentProfileActionState& state() const { return m_state; }
  // None when ignored or failed (the state then carries the error text).
  QCoro::Task<std::optional<AddAgentFriendResult>> addFriend(AccessNoteRequest requestAccessNote);
  void dispose() { m_disposed = true; }

 Q_SIGNALS:
  void changed();

 private:
  void publish(AgentProfileActionState state);

  AddFriend m_addFriend;
  bool m_canRequestAccess;
  AgentProfileActionState m_state;
  bool m_disposed = false;
};

}  // namespace tovan
