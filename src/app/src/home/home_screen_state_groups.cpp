// The chat page's settings menu of a conversation and the group flow behind "群聊资料".
#include <QPointer>

#include "core/async/await_guard.h"

#include "app/src/home/home_profile_navigation.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_sender_profile_routes.h"
#include "core/async/detached.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/presentation/relationships/agent_relationship_management_host.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/presentation/page/chat_accessory_views.h"
#include "features/profile/presentation/providers/profile_group_metrics_view_model.h"

namespace tovan {

// Builds the settings menu of one conversation and supplies the group flow with contacts, group
// lookups, member names and group creation. Lookups read the projection's contacts and groups,
// while messages come from the chat store's current snapshot. Callbacks handed to other pages hold
// a guarded pointer to the home and do nothing useful once it is gone. Creating a group derives
// its texts from the picked ids, awaits the store, then upserts the returned summary and selects
// its row in one refresh.
QList<ChatSettingsMenuItem> HomeScreenState::chatSettingsMenuItems(const Conversation& conversation) {
  const QString peer = conversation.peerId.value_or(QString()).trimmed();
  const HomeContacts& contacts = m_projection.contacts();
  const Friend* friendContact = peer.isEmpty() ? nullptr : contacts.friendByUserId(peer);
  const AgentConfig* agent = peer.isEmpty() ? nullptr : contacts.agentById(peer);
  const QPointer<HomeScreenState> guard(this);
  ChatSettingsActions actions;
  // The page fills "清空聊天记录": its confirmation and outcome are the page's.
  const Conversation shown = conversation;
  // The menu keeps a copy of the conversation taken when it was built. Each opening wraps that
  // copy in a new shared_ptr, because the member route takes shared ownership and may still be
  // running after this callback has returned.
  actions.openGroupProfile = [guard, shown] {
    if (!guard || !guard->m_pageHost) return;
    const QPointer<QWidget> context = guard->m_pageHost;
    const auto conversation = std::make_shared<Conversation>(shown);
    // A member tapped on the profile opens that member's profile route.
    const auto onMemberTap = [guard, context, conversation](const ChatConversationMember& member) {
      runDetached(ChatSenderProfileRoutes::openGroupMemberProfile(context, guard, conversation, member),
                  QStringLiteral("group member profile"));
    };
    guard->m_groupFlow->openGroupProfilePage(context, shown, onMemberTap);
  };
  if (friendContact) {
    // The contact is captured by value: friendContact is a pointer obtained from the projection's
    // contacts and is not kept beyond this call.
    actions.showFriendProfile = [guard, contact = *friendContact] {
      if (guard && guard->m_pageHost) showFriendProfile(guard->m_pageHost, contact, guard);
    };
  }
  if (agent) {
    actions.openAgentProfile = [guard, contact = *agent] {
      if (!guard || !guard->m_pageHost) return;
      if (contact.isAgentFriend) {
        showAgentFriendProfile(guard->m_pageHost, contact, guard);
      } else {
        pushAgentProfile(guard->m_pageHost, contact, guard);
      }
    };
  }
  // The namespace qualifier is needed: inside this class the plain name finds the member function
  // and hides the free one.
  return tovan::chatSettingsMenuItems(conversation, friendContact != nullptr, agent != nullptr, actions);
}

QWidget* HomeScreenState::createAgentRelationshipSection(const AgentConfig& agent) {
  const QPointer<HomeScreenState> guard(this);
  AgentRelationshipManagementServices services;
  // With the home gone this still returns a task, one that yields a null repository, so the caller
  // can await it in both cases. The inner lambda captures nothing, so its coroutine does not
  // depend on the temporary closure object.
  services.resolveAgentsRepository = [guard]() -> QCoro::Task<std::shared_ptr<AgentsRepository>> {
    if (!guard)
      return
          []() -> QCoro::Task<std::shared_ptr<AgentsRepository>> { co_return std::shared_ptr<AgentsRepository>(); }();
    return guard->resolveAgentsRepository();
  };
  services.chatStore = m_chatRepository.data();
  // Built anew on each call, so the list follows the current friends. A remark that is blank after
  // trimming gives way to displayName(): "  Bo " is shown as "Bo", "   " as the display name.
  services.friendIdentities = [guard] {
    QList<AgentRelationshipFriendIdentity> identities;
    if (!guard) return identities;
    for (const Friend& contact : guard->m_projection.contacts().friends()) {
      const QString remark = contact.remark.trimmed();
      identities.append(
          {contact.id, remark.isEmpty() ? contact.displayName() : remark, contact.avatarUrl, contact.account});
    }
    return identities;
  };
  services.permissionRepository = [guard]() -> std::shared_ptr<AgentExternalPermissionRepository> {
    if (!guard) return nullptr;
    // The token is read when the callback runs, not when the section is created, so a later call
    // uses the token the home holds by then.
    return AgentExternalPermissionRepository::create(guard->inputs().accessToken);
  };
  // No parent is passed here, so putting the widget under a parent, or deleting it, falls to the
  // caller.
  return new AgentRelationshipManagementHost(agent.id, agent.contactName(), std::move(services));
}

ChatRepository* HomeScreenState::groupChatRepository() const { return m_chatRepository.data(); }

GroupContactLists HomeScreenState::groupContacts() const {
  const HomeContacts& contacts = m_projection.contacts();
  return {contacts.friends(), contacts.ownAgents(), contacts.friendAgents()};
}

std::optional<GroupChat> HomeScreenState::groupById(const QString& groupId) const {
  // Only the argument is trimmed; the stored group ids are compared as they are. An id without a
  // match gives nullopt.
  const QString id = groupId.trimmed();
  for (const HomeGroup& group : m_projection.groups()) {
    if (group.id == id) return group.toGroupChat();
  }
  return std::nullopt;
}

// Puts a summary into the projection together with the messages the store holds for it. Without a
// store, or without an entry for the conversation, the message list stays empty and the summary is
// still applied. Metrics are optional and are updated after the projection.
void HomeScreenState::upsertGroupSummary(const DmConversationSummary& summary) {
  QList<DmMessage> messages;
  if (LiveChatRepository* store = m_chatRepository) {
    messages = store->currentSnapshot().messagesByConversation().value(summary.conversationId());
  }
  refresh([&] { m_projection.upsertConversationFromSnapshot(messages, summary); });
  if (m_metrics) m_metrics->updateConversationSummary(summary);
}

namespace {
const QString kCreateGroupFailed = QStringLiteral("群聊创建失败，请稍后重试");
}  // namespace

// Looks for the current user first, then friends, then agents. nullopt means the id is unknown,
// which suggestGroupName relies on to leave it out; the current user's name can still come back as
// an empty string.
std::optional<QString> HomeScreenState::memberDisplayName(const QString& id) const {
  const QString trimmed = id.trimmed();
  const HomeContacts& contacts = m_projection.contacts();
  // The empty check keeps a blank id from matching a current user id that is itself empty.
  if (!trimmed.isEmpty() && trimmed == currentUserId()) {
    const QString shown = m_user.displayName.trimmed();
    return shown.isEmpty() ? m_user.name.trimmed() : shown;
  }
  if (const Friend* contact = contacts.friendByUserId(trimmed)) return contact->displayName();
  if (const AgentConfig* agent = contacts.agentById(trimmed)) return agent->name;
  return std::nullopt;
}

// Ids that resolve to no name are skipped and not counted. Names A, B and C give "A、B、C"; with
// five names the result is "A、B、C 等 5 人", where 5 is the total and not the remainder.
QString HomeScreenState::suggestGroupName(const QStringList& ids) const {
  QStringList names;
  for (const QString& id : ids) {
    if (const std::optional<QString> name = memberDisplayName(id)) names.append(*name);
  }
  if (names.isEmpty()) return QStringLiteral("新的群聊");
  if (names.size() <= 3) return names.join(QStringLiteral("、"));
  return names.mid(0, 3).join(QStringLiteral("、")) + QStringLiteral(" 等 ") + QString::number(names.size()) +
         QStringLiteral(" 人");
}

QString HomeScreenState::createGroupSuccessMessage(const QStringList& ids) const {
  for (const AgentConfig& agent : m_projection.contacts().friendAgents()) {
    // One friend's agent among the ids is enough to choose the text that says consent is still
    // pending.
    if (ids.contains(agent.id)) return QStringLiteral("创建成功，等待好友同意 智能体 入群");
  }
  return QStringLiteral("创建成功");
}

QCoro::Task<void> HomeScreenState::createGroup(QStringList ids) {
  // Both texts are computed before the await, so they reflect the contacts at the moment of the
  // request even if those change while it runs.
  const QString title = suggestGroupName(ids);
  const QString success = createGroupSuccessMessage(ids);
  QStringList memberUserIds;
  QStringList agentConnectionIds;
  const HomeContacts& contacts = m_projection.contacts();
  for (const QString& id : std::as_const(ids)) {
    // The two lookups are independent: an id goes into the list of each kind it matches, and an id
    // unknown to both is not sent.
    if (contacts.friendByUserId(id)) memberUserIds.append(id);
    if (contacts.agentById(id)) agentConnectionIds.append(id);
  }
  LiveChatRepository* store = m_chatRepository;
  if (!store) {
    if (isMounted()) Q_EMIT toastRequested(kCreateGroupFailed);
    co_return;
  }
  const AwaitGuard guard(this);
  std::optional<DmConversationSummary> answer;
  try {
    QCoro::Task<std::optional<DmConversationSummary>> creating =
        store->createGroup(agentConnectionIds, memberUserIds, title);
    answer = co_await std::move(creating);
  } catch (...) {
    // An exception is turned into an empty answer, so the check below reports a thrown error, a
    // missing summary and a blank conversation id in the same way.
    answer.reset();
  }
  // The home can be destroyed during the await. From here on its members are reached through the
  // guard, and only after this test.
  if (!guard) co_return;
  if (!answer || answer->conversationId().trimmed().isEmpty()) {
    if (guard->isMounted()) Q_EMIT guard->toastRequested(kCreateGroupFailed);
    co_return;
  }
  if (!guard->isMounted()) co_return;
  const DmConversationSummary summary = *answer;
  const QString remoteId = summary.conversationId().trimmed();
  QList<DmMessage> messages;
  // The repository is read again because the one used for the request may have been replaced while
  // waiting.
  if (LiveChatRepository* current = guard->m_chatRepository) {
    messages = current->currentSnapshot().messagesByConversation().value(summary.conversationId());
  }
  guard->refresh([&] {
    guard->m_projection.upsertConversationFromSnapshot(messages, summary);
    // Selection needs the row's local id, so the row is looked up by remote id after the upsert
    // has had its chance to add it. A missing row, or one that is not a group, leaves the
    // selection unchanged.
    const std::shared_ptr<Conversation> row = guard->m_projection.conversationByRemoteId(remoteId);
    if (row && row->kind == ConversationKind::group) guard->m_projection.setSelectedConversationId(row->id);
  });
  Q_EMIT guard->toastRequested(success);
}

}  // namespace tovan
