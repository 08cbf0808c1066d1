#pragma once

#include <QPointer>
#include <QWidget>

#include "features/auth/domain/user_profile.h"
#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/friend.h"

namespace tovan {

class HomeScreenState;

// Pushes the page on the context's route stack (deleted when there is none).
void pushHomeProfilePage(QWidget* context, QWidget* page);
// The friend's profile page, pushed with a back button.
void showFriendProfile(QWidget* context, const Friend& contact, QPointer<HomeScreenState> host);
// The owner's sheet of one of the user's own agents, pushed with a back button.
void pushAgentProfile(QWidget* context, const AgentConfig& agent, QPointer<HomeScreenState> host);
void showAgentFriendProfile(QWidget* context, const AgentConfig& agent, QPointer<HomeScreenState> host = {});

}  // namespace tovan
