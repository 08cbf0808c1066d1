/*
 * Decides which profile to open for the sender of a chat message or a member of a group, and puts
 * it on screen. A sender is first resolved against the home's contacts into a ChatSenderProfile;
 * openChatSenderProfile() then deals with incomplete profiles, the current user and, in synced
 * groups, a membership check. What remains goes to openResolved(), where targetFor() picks the
 * page and openSurface() shows it floating or pushed. Group members enter separately: agents open
 * their page directly, while users join the sender path. Code that resumes after a wait checks its
 * guarded pointers again, since widgets and host may be gone by then.
 */
#include "app/src/home/home_sender_profile_routes.h"
#include "features/home/presentation/current_user_profile_page.h"

#include <QGuiApplication>

#include "app/src/home/agent_owner_profile_sheet.h"
#include "app/src/home/friend_profile_page.h"
#include "app/src/home/home_agent_profile_routes.h"
#include "app/src/home/home_profile_navigation.h"
#include "app/src/home/home_screen_state.h"
#include "core/async/detached.h"
#include "core/logging/log_categories.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/domain/profiles/chat_sender_group_membership_view_model.h"
#include "features/chat/domain/profiles/chat_sender_profile_resolver.h"
#include "features/chat/domain/profiles/chat_sender_profile_surface_rules.h"
#include "features/chat/domain/timeline/chat_message_mapper.h"
#include "features/chat/presentation/profiles/chat_sender_profile_pages.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/nearest_navigator.h"

namespace tovan {
namespace {

const QString kSenderProfileIncompleteText = QStringLiteral("资料信息不完整，请稍后重试");

bool isSenderProfileDesktop() {
  const QString platform = QGuiApplication::platformName();
  // The offscreen and minimal platforms stand for the desktop the tests run on.
  return !platform.startsWith(QLatin1String("android")) && !platform.startsWith(QLatin1String("ios"));
}

// Gives the widget's area in its window's coordinates, for use as the anchor of a floating
// surface.
std::optional<QRectF> senderProfileWindowRect(QWidget* widget) {
  if (!widget || !widget->window()) return std::nullopt;
  return QRectF(widget->mapTo(widget->window(), QPoint(0, 0)), QSizeF(widget->size()));
}

// Provides a task already holding "no detail", so the fetch function can return a task even when
// the repository has gone.
QCoro::Task<std::optional<DmConversationSummary>> noSenderConversationDetail() { co_return std::nullopt; }

// Outside the coroutines: the logging macro's local category must not live in a coroutine frame.
void logSenderFriendRequestFailure(const char* what) {
  qCInfo(lcFriends) << "Friend request from a sender profile failed:" << what;
}

// A user member of a group as a sender: the member's names and picture stand in for a message's metadata.
std::optional<ChatSenderProfile> groupMemberSenderProfile(HomeScreenState& host, const ChatConversationMember& member) {
  // The member's fields are laid out as the "user" object of a message's metadata, so members and
  // message senders share one resolver. Absent optional values become empty strings.
  JsonObject user;
  user.insert(QStringLiteral("id"), JsonValue(member.userId.value_or(QString())));
  user.insert(QStringLiteral("display_name"), JsonValue(member.displayName));
  user.insert(QStringLiteral("nickname"), JsonValue(member.nickname.value_or(QString())));
  user.insert(QStringLiteral("remark"), JsonValue(member.remark.value_or(QString())));
  user.insert(QStringLiteral("avatar_url"), JsonValue(member.avatarUrl));
  JsonObject metadata;
  metadata.insert(QStringLiteral("user"), JsonValue(user));
  const HomeContacts& contacts = host.projection().contacts();
  ChatSenderProfileResolver::Input input;
  input.ownAgents = contacts.ownAgents();
  input.friendAgents = contacts.friendAgents();
  input.friends = contacts.friends();
  input.currentUser = contacts.user();
  input.metadata = metadata;
  input.senderType = member.memberType;
  input.senderUserId = member.userId;
  // The fallbacks come from the same member as the metadata, so name and picture do not depend on
  // a contact being found.
  input.fallbackDisplayName = member.preferredDisplayName();
  input.fallbackAvatarUrl = member.avatarUrl;
  return ChatSenderProfileResolver::resolve(input);
}

}  // namespace

// True only when the agent's owner is among the given friends. Both sides are trimmed, so " u1 "
// matches "u1"; a blank owner id is refused first, or it would match a blank entry in the list.
bool AgentOwnerFriendGate::canRequestAccess(const QStringList& friendUserIds, const QString& ownerUserId) {
  const QString owner = ownerUserId.trimmed();
  if (owner.isEmpty()) return false;
  for (const QString& id : friendUserIds) {
    if (id.trimmed() == owner) return true;
  }
  return false;
}

std::optional<ChatSenderProfile> ChatSenderProfileRoutes::resolveForHome(HomeScreenState& host,
                                                                         const ChatSenderProfileRequest& request) {
  const HomeContacts& contacts = host.projection().contacts();
  // The values are positional, so their order must follow the field order of Input.
  ChatSenderProfileResolver::Input input{
      contacts.ownAgents(), contacts.friendAgents(), contacts.friends(),   contacts.user(),    request.groupMembers,
      request.metadata,     request.senderType,      request.senderUserId, request.senderName, request.senderAvatarUrl};
  return ChatSenderProfileResolver::resolve(input);
}

// The order of the tests matters, as the first match wins. hasAgent is passed separately because
// openResolved() may have found the agent in the contacts when the profile itself carries none.
ChatSenderProfileTarget ChatSenderProfileRoutes::targetFor(const ChatSenderProfile& profile, ConversationKind kind,
                                                           const QString& remoteConversationId, bool hasAgent) {
  // The contact is tested as well as the action, because openResolved() dereferences it for this
  // target.
  if (profile.action == ChatSenderProfileAction::openFriendProfile && profile.friendContact) {
    return ChatSenderProfileTarget::friendProfile;
  }
  // This comes before the agent chat test, so in a synced group even the user's own agent opens
  // its group page rather than its owner page.
  if (profile.kind == ChatSenderProfileKind::agent && kind == ConversationKind::group &&
      !remoteConversationId.isEmpty()) {
    return ChatSenderProfileTarget::groupAgentProfile;
  }
  if (profile.action == ChatSenderProfileAction::openAgentChat && hasAgent) {
    const bool agentFriend = profile.agent && profile.agent->isAgentFriend;
    return agentFriend ? ChatSenderProfileTarget::agentFriendProfile : ChatSenderProfileTarget::ownAgentProfile;
  }
  return ChatSenderProfileTarget::senderPage;
}

void ChatSenderProfileRoutes::openSurface(QWidget* context, QWidget* page, const std::optional<QRectF>& anchor) {
  // Without a context there is no window width to judge by, and the page goes to the push path.
  QWidget* window = context ? context->window() : nullptr;
  if (window && ChatSenderProfileSurfaceRules::shouldUseFloating(isSenderProfileDesktop(), window->width())) {
    showChatProfileDialog(context, page, anchor);
  } else {
    pushChatProfilePage(context, page);
  }
}

QCoro::Task<void> ChatSenderProfileRoutes::openChatSenderProfile(QPointer<QWidget> context,
                                                                 QPointer<HomeScreenState> host,
                                                                 std::shared_ptr<Conversation> conversation,
                                                                 std::optional<ChatSenderProfile> profile,
                                                                 std::optional<QRectF> anchor) {
  // The pointers and values are parameters by copy, so they live in the coroutine frame across the
  // wait below.
  if (!context || !host || !conversation) co_return;
  if (!profile) {
    AppToast::showWithContext(context, kSenderProfileIncompleteText);
    co_return;
  }
  // The user's own profile is settled before the group branch, so it needs no membership request.
  if (profile->action == ChatSenderProfileAction::openCurrentUserProfile) {
    openSurface(context, new CurrentUserProfilePage(host->user()), anchor);
    co_return;
  }
  const QString remoteId = conversation->remoteConversationId.value_or(QString()).trimmed();
  // Direct chats, and groups without a remote id, have no membership to look up, so they open at
  // once with no member data.
  if (conversation->kind != ConversationKind::group || remoteId.isEmpty()) {
    openResolved(context, *conversation, std::nullopt, host, *profile, remoteId, anchor);
    co_return;
  }
  // The message widget that was tapped may vanish during the check, so the navigator is kept to
  // host the surface afterwards.
  const QPointer<Navigator> navigator(nearestNavigator(context));
  QPointer<LiveChatRepository> store(host->chatRepository());
  ChatSenderGroupMembershipViewModel::FetchConversationDetail fetch;
  if (store) {
    // This lambda is not a coroutine itself: it reads its captured pointer and returns a task, so
    // no suspended frame relies on the lambda's captures. Without a repository, fetch stays empty.
    fetch = [store](QString id) -> QCoro::Task<std::optional<DmConversationSummary>> {
      if (!store) return noSenderConversationDetail();
      return store->fetchConversationDetail(std::move(id));
    };
  }
  auto membership = std::make_unique<ChatSenderGroupMembershipViewModel>(remoteId, *profile, fetch);
  const ChatSenderGroupMembershipResult result = co_await membership->check();
  membership->dispose();
  membership.reset();
  // If the navigator has been destroyed or hidden during the check, the user has moved on and
  // nothing is opened.
  if (!navigator || !navigator->isVisible() || !host) co_return;
  QWidget* surfaceContext = navigator;
  // The area is measured after the wait, so it reflects the current layout; the anchor passed in
  // belonged to the original widget and is no longer used.
  const std::optional<QRectF> navigatorArea = senderProfileWindowRect(navigator);
  // Only a confirmed departure gets its own page; with other results the profile opens normally,
  // with or without member data.
  if (result.status == ChatSenderGroupMembershipStatus::departed) {
    openSurface(surfaceContext, new ChatDepartedSenderProfilePage(*profile), navigatorArea);
    co_return;
  }
  openResolved(surfaceContext, *conversation, result.member, host, *profile, remoteId, navigatorArea);
}

void ChatSenderProfileRoutes::openResolved(QWidget* context, const Conversation& conversation,
                                           const std::optional<ChatConversationMember>& member, HomeScreenState* host,
                                           const ChatSenderProfile& profile, const QString& remoteId,
                                           const std::optional<QRectF>& anchor) {
  // The host is dereferenced without a check, so callers must pass a live one.
  const HomeContacts& contacts = host->projection().contacts();
  std::optional<AgentConfig> agent = profile.agent;
  if (!agent) {
    // Only the agent's id names a contact; its display name never does.
    if (const AgentConfig* known = contacts.agentById(profile.id)) agent = *known;
  }
  // Reporting whether an agent was found is what allows the agent cases below to dereference it.
  switch (targetFor(profile, conversation.kind, remoteId, agent.has_value())) {
    case ChatSenderProfileTarget::friendProfile:
      openSurface(context, buildFriendProfilePage(host, *profile.friendContact, true), anchor);
      return;
    case ChatSenderProfileTarget::groupAgentProfile: {
      HomeGroupAgentProfileInput input;
      input.displayName = profile.name;
      input.source = profile.source;
      input.avatarUrl = profile.avatarUrl;
      input.groupTitle = conversation.title;
      input.conversationId = remoteId;
      input.agentId = profile.id;
      input.ownerUserId = profile.ownerUserId.value_or(QString());
      if (member) {
        input.member = *member;
        // The member's connection id, when present, takes precedence over the profile's id as the
        // agent id.
        if (member->agentConnectionId) input.agentId = *member->agentConnectionId;
        // For the owner the precedence is reversed: the profile's owner id is kept, and the member
        // only fills it in when it is empty.
        if (input.ownerUserId.isEmpty()) input.ownerUserId = member->ownerUserId.value_or(QString());
        input.ownerLabel = member->ownerDisplayName.value_or(QString());
      }
      // The online state is set only for an agent known to the contacts; otherwise the input keeps
      // its default.
      if (agent) input.online = agent->isOnline();
      openSurface(context, home_agent_profile_routes::groupAgentProfilePage(host, input), anchor);
      return;
    }
    case ChatSenderProfileTarget::ownAgentProfile:
      // The owner manages the agent on a pushed page: its pages stack above it.
      pushChatProfilePage(context, buildAgentOwnerProfileSheet(host, *agent, true));
      return;
    case ChatSenderProfileTarget::agentFriendProfile:
      openSurface(context, home_agent_profile_routes::agentFriendProfilePage(host, *agent, true), anchor);
      return;
    case ChatSenderProfileTarget::senderPage: break;
  }
  ChatSenderProfilePage* page = nullptr;
  if (profile.action == ChatSenderProfileAction::addFriend) {
    const QPointer<HomeScreenState> guardedHost(host);
    // The callback needs the page, which does not exist until the callback has been passed to it.
    // Both therefore share this holder, which is filled after construction; the QPointer inside
    // reads null once the page is destroyed.
    auto self = std::make_shared<QPointer<QWidget>>();
    page = new ChatSenderProfilePage(profile, [self, guardedHost, profile] {
      // The page is the request's context: its toast and its closing follow it.
      runDetached(requestFriendFromChatProfile(*self, guardedHost, profile), QStringLiteral("friend request"));
    });
    *self = page;
  } else {
    // Profiles that cannot be added as a friend get an empty callback.
    page = new ChatSenderProfilePage(profile, {});
  }
  openSurface(context, page, anchor);
}

QCoro::Task<void> ChatSenderProfileRoutes::requestFriendFromChatProfile(QPointer<QWidget> context,
                                                                        QPointer<HomeScreenState> host,
                                                                        ChatSenderProfile profile) {
  // A blank id cannot name a user, so the request stops here with a message instead of being sent.
  const QString id = profile.id.trimmed();
  if (id.isEmpty()) {
    if (context) AppToast::showWithContext(context, kSenderProfileIncompleteText);
    co_return;
  }
  if (!host) co_return;
  // Stays false if the request throws, which lets both outcomes share the visibility check after
  // the wait.
  bool sent = false;
  try {
    co_await host->createFriendRequest(QString(), id);
    sent = true;
  } catch (const std::exception& error) {
    logSenderFriendRequestFailure(error.what());
  }
  // If the page was closed or hidden meanwhile, the outcome is not announced, though the request
  // may well have gone through.
  if (!context || !context->isVisible()) co_return;
  if (!sent) {
    AppToast::showWithContext(context, QStringLiteral("好友申请发送失败，请稍后重试"));
    co_return;
  }
  // The success message goes to the window because the profile surface is closed right after it;
  // the failure message stays on the page, where the user can try again.
  QWidget* window = context->window();
  AppToast::showWithContext(window, QStringLiteral("好友申请已发送"));
  closeChatProfileSurface(context);
}

QCoro::Task<void> ChatSenderProfileRoutes::openGroupMemberProfile(QPointer<QWidget> context,
                                                                  QPointer<HomeScreenState> host,
                                                                  std::shared_ptr<Conversation> conversation,
                                                                  ChatConversationMember member) {
  if (!context || !host || !conversation) co_return;
  // Agents skip the membership check and are described straight from the member record.
  if (member.memberType == QLatin1String("agent")) {
    const QString remoteId = conversation->remoteConversationId.value_or(QString()).trimmed();
    // The member id stands in only when the connection id is absent; one that is present but blank
    // stays blank and leads to the message below.
    const QString agentId = member.agentConnectionId.value_or(member.memberId()).trimmed();
    if (remoteId.isEmpty() || agentId.isEmpty()) {
      AppToast::showWithContext(context, QStringLiteral("群聊 Agent 信息尚未同步，请刷新后重试"));
      co_return;
    }
    HomeGroupAgentProfileInput input;
    input.displayName = member.preferredDisplayName();
    input.source = member.source.trimmed().isEmpty() ? QStringLiteral("Agent") : member.source.trimmed();
    input.avatarUrl = member.avatarUrl.trimmed();
    input.groupTitle = conversation->title;
    input.conversationId = remoteId;
    input.agentId = agentId;
    input.ownerUserId = member.ownerUserId.value_or(QString());
    input.ownerLabel = member.ownerDisplayName.value_or(QString());
    input.member = member;
    // A member's agent need not be among the contacts, so the online state is filled in only when
    // it is found there.
    if (const AgentConfig* known = host->projection().contacts().agentById(agentId)) input.online = known->isOnline();
    pushChatProfilePage(context, home_agent_profile_routes::groupAgentProfilePage(host, input));
    co_return;
  }
  // A member that cannot be resolved gives no profile, and openChatSenderProfile() answers that
  // with the incomplete-profile message.
  const std::optional<ChatSenderProfile> profile = groupMemberSenderProfile(*host, member);
  const std::optional<QRectF> anchor = senderProfileWindowRect(context);
  // Going through the sender path checks membership again, so someone who left after the member
  // list was loaded gets the departed page.
  co_await openChatSenderProfile(context, host, conversation, profile, anchor);
}

}  // namespace tovan
