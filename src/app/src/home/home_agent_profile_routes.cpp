/*
 * Turns what the home knows about an agent into a profile page widget, and gives the group page
 * callbacks that reach back into the home. Building is synchronous: contacts, repositories and the
 * route host are read once, and a home that is already gone leaves those parts of the page unset.
 * Adding and chatting run later as coroutines, when the page or the home may have been destroyed,
 * so they hold QPointers instead of plain pointers. The add is forwarded to HomeContactsActions,
 * while the chat first resolves a conversation, then closes the profile and asks the home to open
 * it.
 */
#include "app/src/home/home_agent_profile_routes.h"

#include "app/src/home/agent_friend_profile_page.h"
#include "app/src/home/home_contacts_actions.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_sender_profile_routes.h"
#include "app/src/home/home_server_state.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/errors/state_error.h"
#include "features/agent_public_space/data/public_space_agent_group_context_status_source.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/presentation/profiles/agent_group_context_profile_page.h"
#include "features/agents/presentation/profiles/agent_group_context_profile_status.h"
#include "features/chat/presentation/profiles/chat_sender_profile_pages.h"
#include "shared/widgets/app_toast.h"

namespace tovan::home_agent_profile_routes {
namespace {

QCoro::Task<AddAgentFriendResult> addGroupAgentFriend(QPointer<HomeScreenState> host, QString agentId,
                                                      AddAgentFriendUseCase::AccessNoteRequest askNote) {
  // Throwing, not returning a default result, lets the caller tell a closed home from a real
  // answer.
  if (!host) throw StateError(QStringLiteral("首页已关闭"));
  HomeContactsActions* actions = &host->serverState().contactsActions();
  const QString id = agentId;
  const AddAgentFriendUseCase::AccessNoteRequest request = std::move(askNote);
  const AddAgentFriendResult result = co_await actions->addAgentFriendFromProfile(id, request);
  co_return result;
}

// Opens the agent's private chat in place of the profile: the conversation the add named when the list has it,
// else the one the home opens for the agent.
QCoro::Task<void> openGroupAgentChat(QPointer<QWidget> profile, QPointer<HomeScreenState> host, AgentConfig agent,
                                     std::optional<QString> chatConversationId) {
  if (!host) co_return;
  std::shared_ptr<Conversation> row;
  // A missing id and a blank one both end up empty here, which skips the lookup and leaves the
  // home to open the chat.
  const QString remoteId = chatConversationId.value_or(QString()).trimmed();
  if (!remoteId.isEmpty()) row = host->projection().conversationByRemoteId(remoteId);
  if (!row) {
    // The guard has to exist before the wait. It is tested after the catch, so a home that went
    // away ends the flow silently on both the success and the failure path.
    const AwaitGuard guard(host.data());
    try {
      row = co_await host->openAgentPrivateConversation(agent);
    } catch (...) {
      // A failure is folded into the empty row, so the toast below reports a thrown error and an
      // empty answer alike.
      row.reset();
    }
    if (!guard) co_return;
  }
  if (!row) {
    if (profile && profile->isVisible()) {
      AppToast::showWithContext(profile, QStringLiteral("智能体私聊打开失败，请稍后重试"));
    }
    co_return;
  }
  const QString id = row->id;
  // The profile is closed before the signal goes out, and the host is tested again because closing
  // runs other code.
  if (profile) closeChatProfileSurface(profile);
  if (host) Q_EMIT host->conversationOpenRequested(id);
}

}  // namespace

QWidget* agentFriendProfilePage(QPointer<HomeScreenState> host, const AgentConfig& agent, bool showBackButton,
                                std::function<void()> returnToNotifications) {
  return new AgentFriendProfilePage(host, agent, showBackButton, std::move(returnToNotifications));
}

QWidget* groupAgentProfilePage(QPointer<HomeScreenState> host, const HomeGroupAgentProfileInput& input) {
  const QString agentId = input.agentId.trimmed();
  AgentGroupContextProfileConfig config;
  config.displayName = input.displayName;
  config.source = input.source;
  config.avatarUrl = input.avatarUrl;
  config.groupTitle = input.groupTitle.trimmed().isEmpty() ? QStringLiteral("群聊") : input.groupTitle.trimmed();
  config.conversationId = input.conversationId;
  config.agentId = agentId;
  config.ownerLabel = input.ownerLabel;
  std::shared_ptr<AgentPublicSpaceRepository> publicSpace;
  std::optional<AgentConfig> known;
  if (host) {
    const HomeContacts& contacts = host->projection().contacts();
    QStringList friendIds;
    for (const Friend& contact : contacts.friends()) friendIds.append(contact.id);
    config.mayRequestAccess = AgentOwnerFriendGate::canRequestAccess(friendIds, input.ownerUserId);
    // Copied by value because the callbacks built below outlive this call, while the pointer
    // belongs to the contacts.
    if (const AgentConfig* agent = contacts.agentById(agentId)) known = *agent;
    config.permissionRepository = AgentExternalPermissionRepository::create(host->inputs().accessToken);
    publicSpace = host->serverState().contactsActions().publicSpaceRepository();
    config.routeHost = host->pageHost();
  }
  config.initialAction = resolveGroupAgentProfileAction(known.has_value(), input.member);
  config.add = [host, agentId](AddAgentFriendUseCase::AccessNoteRequest askNote) {
    return addGroupAgentFriend(host, agentId, std::move(askNote));
  };
  AgentConfig::Init init;
  init.id = agentId;
  init.source = input.source;
  init.name = input.displayName;
  init.subtitle = input.source.trimmed().isEmpty() ? QStringLiteral("智能体") : input.source.trimmed();
  init.avatarUrl = input.avatarUrl;
  init.ownerUserId = input.ownerUserId;
  // The contacts' own record wins. An agent outside the contacts still needs an AgentConfig to
  // open a chat, so one is assembled from the group's data.
  const AgentConfig chatAgent = known.value_or(AgentConfig(std::move(init)));
  // The callback needs the page, but the page is constructed from the config that already holds
  // the callback. This shared holder breaks the circle: it is empty when captured and filled after
  // construction, and its QPointer becomes null once the page is destroyed.
  auto profile = std::make_shared<QPointer<QWidget>>();
  config.openChat = [profile, host, chatAgent](std::optional<QString> chatConversationId) {
    runDetached(openGroupAgentChat(*profile, host, chatAgent, std::move(chatConversationId)),
                QStringLiteral("group agent chat"));
  };
  std::shared_ptr<AgentGroupContextStatusSource> statusSource;
  if (publicSpace) statusSource = std::make_shared<PublicSpaceAgentGroupContextStatusSource>(publicSpace);
  auto* status = new AgentGroupContextProfileStatusViewModel(agentId, input.conversationId, input.online, statusSource);
  auto* page = new AgentGroupContextProfilePage(std::move(config), status);
  *profile = page;
  return page;
}

}  // namespace tovan::home_agent_profile_routes
