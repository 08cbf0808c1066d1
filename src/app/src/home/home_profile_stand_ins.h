#pragma once

#include <QPointer>
#include <QWidget>

#include "features/auth/domain/user_profile.h"
#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/friend.h"

namespace tovan {

class HomeScreenState;

// Where the profile page of the user's own agents will go. Until it is built its route pushes a plain profile
// (identity card and a note) built on the contact profile shell; the route keeps its final name so that the
// callers do not change when the real page arrives.
namespace home_profile_stand_ins {

// The profile page of one of the user's own agents; with a home, its permission and description entries.
QWidget* agentProfilePage(const AgentConfig& agent, QPointer<HomeScreenState> host = {});

}  // namespace home_profile_stand_ins

// Pushes the page on the context's route stack (deleted when there is none).
void pushHomeProfilePage(QWidget* context, QWidget* page);
// The friend's profile page, pushed with a back button.
void showFriendProfile(QWidget* context, const Friend& contact, QPointer<HomeScreenState> host);
void pushAgentProfile(QWidget* context, const AgentConfig& agent, QPointer<HomeScreenState> host = {});
void showAgentFriendProfile(QWidget* context, const AgentConfig& agent, QPointer<HomeScreenState> host = {});

}  // namespace tovan
