#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/chat/model/chat_conversation_member.h"
#include "shared/utils/models/agent_config.h"

namespace tovan {

class HomeScreenState;

// What the home knows of an agent in one group conversation when its profile is opened.
struct HomeGroupAgentProfileInput {
  QString displayName;
  QString source;
  QString avatarUrl;
  // The conversation's trimmed title ("群聊" when blank).
  QString groupTitle;
  QString conversationId;
  QString agentId;
  QString ownerLabel;
  QString ownerUserId;
  // The group's member record of the agent (its relationship status decides the starting action).
  ChatConversationMember member;
  std::optional<bool> online;
};

// The profile pages of other users' agents that the home opens.
namespace home_agent_profile_routes {

// An agent friend's profile: pushed (back button) or embedded in the wide contacts pane.
QWidget* agentFriendProfilePage(QPointer<HomeScreenState> host, const AgentConfig& agent, bool showBackButton,
                                std::function<void()> returnToNotifications = {});
// An agent as the group shows it; its action, chat and add go through the home.
QWidget* groupAgentProfilePage(QPointer<HomeScreenState> host, const HomeGroupAgentProfileInput& input);

}  // namespace home_agent_profile_routes
}  // namespace tovan
