#pragma once

#include <QPointer>
#include <QWidget>

#include "features/auth/domain/user_profile.h"
#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/friend.h"

namespace tovan {

class HomeScreenState;

// Where the agents' own profile pages will go. Until they are built these routes push a plain
// profile (identity card and a note) built on the contact profile shell; the routes keep their final names so
// that the callers do not change when the real pages arrive.
namespace home_profile_stand_ins {

// The profile page of another user's agent; with a home, its description and permission entries.
QWidget* agentFriendProfilePage(const AgentConfig& agent, QPointer<HomeScreenState> host = {});
// The profile of an agent seen in a group (its name, source and avatar; the group's title).
QWidget* agentGroupContextProfilePage(const QString& name, const QString& source, const QString& avatarUrl,
                                      const QString& groupTitle);

}  // namespace home_profile_stand_ins

// Pushes the page on the context's route stack (deleted when there is none).
void pushHomeProfilePage(QWidget* context, QWidget* page);
// The friend's profile page, pushed with a back button.
void showFriendProfile(QWidget* context, const Friend& contact, QPointer<HomeScreenState> host);
// The owner's sheet of one of the user's own agents, pushed with a back button.
void pushAgentProfile(QWidget* context, const AgentConfig& agent, QPointer<HomeScreenState> host);
void showAgentFriendProfile(QWidget* context, const AgentConfig& agent, QPointer<HomeScreenState> host = {});

}  // namespace tovan
