#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "features/agents/domain/use_cases/add_agent_friend_use_case.h"
#include "features/agents/presentation/profiles/agent_profile_action.h"

namespace tovan {

struct AgentProfileActionState {
  AgentProfileAction action = AgentProfileAction::requestAccess;
  bool submitting = false;
  std::optional<QString> chatConversationId;
  std::optional<QString> errorText;

  friend bool operator==(const AgentProfileActionState&, const AgentProfileActionState&) = default;
};

// Runs the add-as-friend action of an agent's profile and keeps which action the viewer has now. Owned and
// disposed by its page.
class AgentProfileActionViewModel : public QObject {
  Q_OBJECT
 public:
  // Adds the agent, asking for an access note through the given request when the owner must approve. Must not be
  // a capturing lambda coroutine.
  using AddCallback = std::function<QCoro::Task<AddAgentFriendResult>(AddAgentFriendUseCase::AccessNoteRequest)>;

  AgentProfileActionViewModel(AddCallback add, bool canRequestAccess, AgentProfileAction initialAction,
                              QObject* parent = nullptr);

  const AgentProfileActionState& state() const { return m_state; }
  bool canRequestAccess() const { return m_canRequestAccess; }

  // Nothing without a right to request or while submitting. Never raises: a failure becomes the state's error
  // text and answers nothing.
  QCoro::Task<std::optional<AddAgentFriendResult>> addFriend(AddAgentFriendUseCase::AccessNoteRequest requestNote);
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void publish(AgentProfileActionState state);

  AddCallback m_add;
  bool m_canRequestAccess;
  bool m_disposed = false;
  AgentProfileActionState m_state;
};

}  // namespace tovan
