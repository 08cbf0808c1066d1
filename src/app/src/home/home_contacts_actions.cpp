/*
 * Carries out the home's changes to friends, agents and notices: it asks a repository, then writes
 * the answer into the home's state and conversation list. A wait may outlast this object, so
 * methods that write take an AwaitGuard first and test it before touching the state. Changes to
 * lists and rows are grouped in refresh. An error from the requested action itself reaches the
 * caller, while some follow-up reloads may fail without undoing an action the server has already
 * carried out.
 */
#include "app/src/home/home_contacts_actions.h"

#include <QVariant>

#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/agent_public_space/data/public_space_agent_direct_add_gateway.h"
#include "features/agent_public_space/data/remote_agent_public_space_repository.h"
#include "features/agents/data/agent_external_permission_repository.h"
#include "features/agents/data/agents_repository.h"
#include "features/agents/presentation/pages/agent_external_permission_page.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/friends/data/friends_repository.h"
#include "features/friends/domain/friend_identity_projection_view_model.h"
#include "features/home/domain/home_contact_mapping.h"
#include "shared/widgets/nearest_navigator.h"

namespace tovan {
namespace {

// Stored as a conversation's unavailableReason once the friendship is gone; the row itself stays
// in the list.
const QString kFriendshipRequired = QStringLiteral("FRIENDSHIP_REQUIRED");
// With this status an acceptance is complete only after the agent's default permission page has
// been saved.
const QString kPendingPermission = QStringLiteral("pending_permission");
const QString kAccepted = QStringLiteral("accepted");
const QString kRejected = QStringLiteral("rejected");

class ContactsActionError final : public Error {
 public:
  using Error::Error;
};

// Text only: a number or a map gives nothing and is not converted, and blank text counts as
// absent. So " a1 " gives "a1", while 42 gives no value.
std::optional<QString> nonBlankText(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  const QString text = value.toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

QString trimmedOrEmpty(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

// Pushes the agent's default-policy page over the context and answers whether it was saved.
QCoro::Task<bool> pushDefaultPolicyPage(QPointer<QWidget> context, QPointer<HomeScreenState> home,
                                        QString connectionId) {
  Navigator* navigator = context ? nearestNavigator(context) : nullptr;
  // The context may have been closed by now or have no navigator, so the home's page host serves
  // as the fallback.
  if (!navigator && home && home->pageHost()) navigator = nearestNavigator(home->pageHost());
  if (!navigator || !home) co_return false;
  auto* page = new AgentExternalPermissionPage(AgentExternalPermissionRepository::create(home->inputs().accessToken),
                                               AgentPermissionTarget::defaultPolicy(connectionId));
  const QVariant result = co_await navigator->push(page);
  // An empty result converts to false, so a page left without an answer counts as not saved.
  co_return result.toBool();
}

}  // namespace

// Being a child of the state ties this object's life to it, so a guard on this also covers later
// use of m_state.
HomeContactsActions::HomeContactsActions(HomeScreenState* home, HomeServerState* state)
    : QObject(state), m_home(home), m_state(state) {}

QCoro::Task<bool> HomeContactsActions::showPermissionPage(QPointer<QWidget> context, QString connectionId) {
  // An opener set in m_permissionPage takes the place of the real page, and its answer is handled
  // as that page's would be.
  if (m_permissionPage) return m_permissionPage(context, connectionId);
  return pushDefaultPolicyPage(context, QPointer<HomeScreenState>(m_home), connectionId);
}

// ---- Notices ----

void HomeContactsActions::applyNoticeAnswer(Notice& notice, const QString& status) {
  notice.status = status;
  notice.handled = true;
  notice.unread = false;
  // The accepted field has three states. A status other than accepted or rejected clears it,
  // although the notice still counts as handled and read.
  if (status == kAccepted) {
    notice.accepted = true;
  } else if (status == kRejected) {
    notice.accepted = false;
  } else {
    notice.accepted.reset();
  }
  notice.actions.clear();
}

// Records the answer under type and source id together, then applies it to the notices now in the
// list. The stored answer is kept even if no notice matches at the moment, and the loop does not
// stop at the first match, so duplicates change together.
void HomeContactsActions::markNoticeHandled(NoticeType type, const QString& sourceId, const QString& status) {
  m_state->refresh([&] {
    // Notices rebuilt later from an older server list keep the answer.
    m_state->m_noticeAnswers.insert(HomeServerState::noticeAnswerKey(type, sourceId), status);
    for (Notice& notice : m_state->m_notices) {
      if (notice.type != type || notice.sourceId != sourceId) continue;
      applyNoticeAnswer(notice, status);
    }
    Q_EMIT m_state->noticesChanged();
  });
}

// Accepts on the server, then brings the contacts, the conversation row and the notice into line
// with it. The liveness check is repeated after each wait because the home can close during any of
// them.
QCoro::Task<void> HomeContactsActions::acceptFriendRequest(QString requestId) {
  const AwaitGuard guard(this);
  const std::shared_ptr<FriendsRepository> repository = m_state->m_friendsRepository;
  if (!repository) throw ContactsActionError(HomeServerState::kLoadFailed);
  const FriendshipDto friendship = co_await repository->acceptFriendRequest(requestId);
  if (!guard || !m_state->isMounted()) co_return;
  // The friendship exists now: a failed reload shows its banner but does not undo the acceptance.
  try {
    co_await m_state->reloadContactsClosure();
  } catch (...) {
  }
  if (!guard || !m_state->isMounted()) co_return;
  const Friend accepted = home_contacts::friendFromDto(friendship);
  // The reload may have failed or may not list the new friend yet. Appending only when the friend
  // is absent avoids a duplicate entry.
  if (!m_state->friendByUserId(accepted.id)) {
    // Taken before the list changes, since the published identity changes are worked out against
    // this earlier snapshot.
    const QList<FriendIdentity> previous = m_state->friendIdentitySnapshot();
    m_state->refresh([&] {
      m_state->m_friends.append(accepted);
      m_state->pushContacts();
    });
    m_state->publishFriendIdentitySnapshotChanges(previous);
  }
  // The stored entry is preferred to the server's answer, as the reload may have just refreshed
  // it.
  const Friend* known = m_state->friendByUserId(accepted.id);
  const std::shared_ptr<Conversation> row = ensureFriendConversation(known ? *known : accepted);
  markNoticeHandled(NoticeType::friendRequest, requestId, kAccepted);
  // Detached, so the acceptance finishes without waiting for the conversation to load. A friend
  // without a remote conversation passes an empty id.
  runDetached(m_home->loadNewFriendConversation(row->remoteConversationId.value_or(QString())),
              QStringLiteral("Loading the new friend's conversation failed"));
}

QCoro::Task<void> HomeContactsActions::rejectFriendRequest(QString requestId) {
  const AwaitGuard guard(this);
  const std::shared_ptr<FriendsRepository> repository = m_state->m_friendsRepository;
  if (!repository) throw ContactsActionError(HomeServerState::kLoadFailed);
  co_await repository->rejectFriendRequest(requestId);
  if (!guard || !m_state->isMounted()) co_return;
  co_await m_state->reloadNotificationsOnly();
  if (!guard || !m_state->isMounted()) co_return;
  try {
    co_await m_state->syncFriendRequestStatuses();
  } catch (...) {
  }
  if (!guard || !m_state->isMounted()) co_return;
  // Marked last, so the rejection is laid over whatever the two reloads brought in.
  markNoticeHandled(NoticeType::friendRequest, requestId, kRejected);
}

// Accepts first and lets the returned status decide whether the permission page is needed. If the
// context is gone or the page is left unsaved, it throws AgentAccessPermissionCancelled and leaves
// the notice unmarked, although the server has already taken the acceptance.
QCoro::Task<AgentAccessRequest> HomeContactsActions::acceptAgentAccessRequestWithPermissionDialog(
    QPointer<QWidget> context, QString requestId) {
  const AwaitGuard guard(this);
  const std::shared_ptr<AgentsRepository> repository = co_await m_home->resolveAgentsRepository();
  if (!guard) throw AgentAccessPermissionCancelled();
  const AgentAccessRequest request = co_await repository->acceptAccessRequest(requestId);
  // The server has accepted by this point, so a closed home still returns the request and merely
  // skips the local update.
  if (!guard || !m_state->isMounted()) co_return request;
  if (request.status == kPendingPermission) {
    if (!context) throw AgentAccessPermissionCancelled();
    const QString connectionId = request.agentConnectionId;
    const bool saved = co_await showPermissionPage(context, connectionId);
    if (!guard || !saved) throw AgentAccessPermissionCancelled();
    // The returned request still carries the pending status it arrived with; only the notice is
    // moved on to accepted.
    markNoticeHandled(NoticeType::agentAccessRequest, requestId, kAccepted);
  } else {
    markNoticeHandled(NoticeType::agentAccessRequest, requestId, request.status);
  }
  co_return request;
}

QCoro::Task<AgentAccessRequest> HomeContactsActions::rejectAgentAccessRequest(QString requestId) {
  const AwaitGuard guard(this);
  const std::shared_ptr<AgentsRepository> repository = co_await m_home->resolveAgentsRepository();
  // The home closed before anything was sent, so the caller gets an empty request and the server
  // is not asked.
  if (!guard) co_return AgentAccessRequest{};
  const AgentAccessRequest request = co_await repository->rejectAccessRequest(requestId);
  if (guard && m_state->isMounted()) markNoticeHandled(NoticeType::agentAccessRequest, requestId, request.status);
  co_return request;
}

QCoro::Task<std::optional<GroupInvitationResult>> HomeContactsActions::acceptAgentGroupInvitationWithGroupSkillPolicy(
    QPointer<QWidget> context, QString invitationId, Notice notice) {
  const AwaitGuard guard(this);
  LiveChatRepository* store = m_home->chatRepository();
  if (!store) throw ContactsActionError(QStringLiteral("Chat repository is not ready"));
  const std::optional<GroupInvitationResult> result = co_await store->acceptAgentGroupInvitation(invitationId);
  if (!guard || !m_state->isMounted()) co_return result;
  const QString status = result ? result->status.trimmed() : QString();
  if (status == kPendingPermission) {
    // The connection id in the server's answer comes first. The notice's metadata is searched only
    // when that id is missing or blank.
    const QString connectionId = result->agentConnectionId && !result->agentConnectionId->trimmed().isEmpty()
                                     ? result->agentConnectionId->trimmed()
                                     : agentConnectionIdFromNotice(notice).value_or(QString());
    // Without a connection id there is no policy to edit, so this ends like a cancelled page and
    // the notice stays open.
    if (!context || connectionId.isEmpty()) throw AgentAccessPermissionCancelled();
    const bool saved = co_await showPermissionPage(context, connectionId);
    if (!guard || !saved) throw AgentAccessPermissionCancelled();
  }
  // A pending status reaches this line only after the page was saved, so it counts as accepted,
  // and so does an empty status. Any other status is passed on unchanged.
  const QString handled = status.isEmpty() || status == kPendingPermission ? kAccepted : status;
  markNoticeHandled(NoticeType::agentGroupInvitation, invitationId, handled);
  co_return result;
}

QCoro::Task<std::optional<GroupInvitationResult>> HomeContactsActions::rejectAgentGroupInvitation(
    QString invitationId) {
  const AwaitGuard guard(this);
  LiveChatRepository* store = m_home->chatRepository();
  if (!store) throw ContactsActionError(QStringLiteral("Chat repository is not ready"));
  const std::optional<GroupInvitationResult> result = co_await store->rejectAgentGroupInvitation(invitationId);
  if (!guard || !m_state->isMounted()) co_return result;
  const QString status = result ? result->status.trimmed() : QString();
  // A blank status, or no result at all, is recorded as rejected because that is what was asked
  // for.
  markNoticeHandled(NoticeType::agentGroupInvitation, invitationId, status.isEmpty() ? kRejected : status);
  co_return result;
}

// Looks for explicit connection keys at the top level before going into the nested agent object. A
// plain "id" is trusted only inside that object, as at the top level it could belong to something
// else. With a blank "connection_id" and an agent whose "id" is " a7 ", the result is "a7".
std::optional<QString> HomeContactsActions::agentConnectionIdFromNotice(const Notice& notice) {
  for (const QString& key : {QStringLiteral("agent_connection_id"), QStringLiteral("connection_id")}) {
    if (const std::optional<QString> id = nonBlankText(notice.metadata.value(key))) return id;
  }
  const QVariant agent = notice.metadata.value(QStringLiteral("agent"));
  if (agent.typeId() == QMetaType::QVariantMap) {
    const QVariantMap object = agent.toMap();
    for (const QString& key : {QStringLiteral("connection_id"), QStringLiteral("id")}) {
      if (const std::optional<QString> id = nonBlankText(object.value(key))) return id;
    }
  }
  return std::nullopt;
}

// ---- Friends ----

Friend HomeContactsActions::writeFriendAnswer(const Friend& loaded, quint64 requestNumber) {
  if (!m_state->isMounted()) return loaded;
  FriendIdentityProjectionViewModel* projection = m_state->m_identityProjection;
  // Answers for one friend can arrive out of order. If a detail load starts, a remark save follows
  // and the load answers last, the load's number is no longer current: its data is dropped and the
  // stored friend is returned. Without a projection there is nothing to compare with, so the
  // answer is written.
  if (!projection || projection->isAuthoritativeRequestCurrent(loaded.id, requestNumber)) {
    return m_state->syncFriendSnapshot(loaded);
  }
  const Friend* known = m_state->friendByUserId(loaded.id);
  return known ? *known : loaded;
}

QCoro::Task<Friend> HomeContactsActions::loadFriendDetail(QString userId) {
  const AwaitGuard guard(this);
  const std::shared_ptr<FriendsRepository> repository = m_state->m_friendsRepository;
  if (!repository) throw ContactsActionError(HomeServerState::kLoadFailed);
  FriendIdentityProjectionViewModel* projection = m_state->m_identityProjection;
  // The number is drawn before the request is sent, so answers are ranked by when they were
  // started and not by when they arrive.
  const quint64 number = projection ? projection->beginAuthoritativeRequest(userId) : 0;
  const FriendshipDto friendship = co_await repository->getFriendDetail(userId);
  const Friend loaded = home_contacts::friendFromDto(friendship);
  // The caller still gets the loaded friend, but nothing is stored once this object is gone.
  if (!guard) co_return loaded;
  co_return writeFriendAnswer(loaded, number);
}

QCoro::Task<Friend> HomeContactsActions::saveFriendRemark(QString userId, QString remark) {
  const AwaitGuard guard(this);
  const std::shared_ptr<FriendsRepository> repository = m_state->m_friendsRepository;
  if (!repository) throw ContactsActionError(HomeServerState::kLoadFailed);
  FriendIdentityProjectionViewModel* projection = m_state->m_identityProjection;
  // Draws from the same numbering as loadFriendDetail, which lets a save and a load of the same
  // friend be ordered against each other.
  const quint64 number = projection ? projection->beginAuthoritativeRequest(userId) : 0;
  const QString trimmed = remark.trimmed();
  const FriendshipDto friendship = co_await repository->updateFriendRemark(userId, trimmed);
  const Friend saved = home_contacts::friendFromDto(friendship);
  if (!guard) co_return saved;
  co_return writeFriendAnswer(saved, number);
}

QCoro::Task<void> HomeContactsActions::deleteFriendOnServer(QString userId) {
  const AwaitGuard guard(this);
  const std::shared_ptr<FriendsRepository> repository = m_state->m_friendsRepository;
  if (!repository) throw ContactsActionError(HomeServerState::kLoadFailed);
  co_await repository->deleteFriend(userId);
  if (!guard || !m_state->isMounted()) co_return;
  if (const Friend* known = m_state->friendByUserId(userId)) {
    // Copied because deleteFriend removes the very list entry that the pointer refers to.
    const Friend removed = *known;
    deleteFriend(removed);
    co_return;
  }
  // The friend is not in the local list, but a conversation may still be. Its rows are closed for
  // messages in the same way, and no identity change is published because the list did not change.
  m_state->refresh([&] {
    for (const std::shared_ptr<Conversation>& row : m_home->conversations()) {
      if (row->kind == ConversationKind::friend_ && row->peerId == userId) row->unavailableReason = kFriendshipRequired;
    }
    m_home->projection().ensureValidSelectedConversation();
  });
}

// Removes the friend locally and makes no server call. Conversations are kept and marked
// unavailable, so their history remains in the list.
void HomeContactsActions::deleteFriend(const Friend& friendContact) {
  const QString userId = friendContact.id;
  const QString remoteId = trimmedOrEmpty(friendContact.conversationId);
  const QList<FriendIdentity> previous = m_state->friendIdentitySnapshot();
  m_state->refresh([&] {
    m_state->m_friends.removeIf([&](const Friend& f) { return f.id == userId; });
    m_state->pushContacts();
    ConversationListProjection& projection = m_home->projection();
    for (const std::shared_ptr<Conversation>& row : m_home->conversations()) {
      if (row->kind != ConversationKind::friend_) continue;
      const bool samePeer = row->peerId == userId;
      // The emptiness test matters: without it, a friend with no conversation id would match every
      // friend row that also lacks one.
      const bool sameRemote = !remoteId.isEmpty() && trimmedOrEmpty(row->remoteConversationId) == remoteId;
      if (samePeer || sameRemote) row->unavailableReason = kFriendshipRequired;
    }
    projection.removeGroupMember(userId);
    // Compares with the row id built from the user id, so for user "7" the selection "friend-7"
    // moves to the first row, or to none when the list is empty.
    if (projection.selectedConversationId() == QStringLiteral("friend-") + userId) {
      const ConversationListProjection::Rows& rows = m_home->conversations();
      projection.setSelectedConversationId(rows.isEmpty() ? QString() : rows.first()->id);
    }
  });
  // Published after refresh has run, when the list no longer holds the friend and the difference
  // from the earlier snapshot shows the removal.
  m_state->publishFriendIdentitySnapshotChanges(previous);
}

// Returns the friend's existing row, matched by peer id, with its identity brought up to date, or
// appends a placeholder. Calling it again for the same friend therefore reuses the row.
std::shared_ptr<Conversation> HomeContactsActions::ensureFriendConversation(const Friend& friendContact) {
  ConversationListProjection& projection = m_home->projection();
  // No longer hidden; not counted as seen either: a snapshot that does not list it yet must not take the row away.
  const QString remoteId = trimmedOrEmpty(friendContact.conversationId);
  if (!remoteId.isEmpty()) projection.restoreDismissedConversation(remoteId);
  for (const std::shared_ptr<Conversation>& row : m_home->conversations()) {
    if (row->kind == ConversationKind::friend_ && row->peerId == friendContact.id) {
      projection.applyFriendIdentityToConversation(*row, friendContact);
      return row;
    }
  }
  std::shared_ptr<Conversation> row = projection.friendPlaceholderConversation(friendContact);
  m_state->refresh([&] { projection.appendConversation(row); });
  return row;
}

// ---- Search and requests ----

QCoro::Task<QList<SearchResultDto>> HomeContactsActions::searchUsers(QString query) {
  // The local shared pointer keeps the repository alive during the wait. No guard is needed, as
  // nothing of this object is used afterwards.
  const std::shared_ptr<FriendsRepository> repository = m_state->m_friendsRepository;
  if (!repository) throw ContactsActionError(HomeServerState::kLoadFailed);
  const QString trimmed = query.trimmed();
  QList<SearchResultDto> results = co_await repository->searchUsers(trimmed);
  co_return results;
}

QCoro::Task<FriendRequestDto> HomeContactsActions::createFriendRequest(QString message, QString toUserId) {
  const std::shared_ptr<FriendsRepository> repository = m_state->m_friendsRepository;
  if (!repository) throw ContactsActionError(HomeServerState::kLoadFailed);
  const QString text = message.trimmed();
  FriendRequestDto created = co_await repository->createFriendRequest(toUserId, text);
  co_return created;
}

// Picks the first non-blank of e-mail, phone and id. A result with a blank e-mail and the phone
// "123" gives "123".
QString HomeContactsActions::accountOf(const SearchResultDto& result) {
  const QString email = trimmedOrEmpty(result.email);
  if (!email.isEmpty()) return email;
  const QString phone = trimmedOrEmpty(result.phone);
  if (!phone.isEmpty()) return phone;
  return result.id;
}

// The server's flag alone is enough. Otherwise the local list is compared by id and by account,
// which also finds a friend whom the server did not flag.
bool HomeContactsActions::isExistingFriendSearchResult(const SearchResultDto& result) const {
  if (result.isFriend) return true;
  const QString account = accountOf(result);
  for (const Friend& f : m_state->friends()) {
    if (f.id == result.id || f.account == account) return true;
  }
  return false;
}

bool HomeContactsActions::isCurrentUserSearchResult(const SearchResultDto& result) const {
  const UserProfile& user = m_home->user();
  if (result.id == user.id) return true;
  const QString contact = user.account.trimmed();
  // A blank own account is not compared, leaving the id as the only test.
  return !contact.isEmpty() && accountOf(result) == contact;
}

// ---- Agents ----

QCoro::Task<AgentConfig> HomeContactsActions::saveAgentProfile(QString agentId, QString remark,
                                                               std::optional<QString> avatarUrl) {
  const AwaitGuard guard(this);
  const std::shared_ptr<AgentsRepository> repository = co_await m_home->resolveAgentsRepository();
  if (!guard) throw ContactsActionError(HomeServerState::kLoadFailed);
  UpdateAgentConnectionRequest changes;
  changes.remark = remark.trimmed();
  // An absent avatar leaves the field unset in the request, whereas an empty string is sent as a
  // value of its own.
  if (avatarUrl) changes.avatarUrl = avatarUrl->trimmed();
  const AgentConnection stored = co_await repository->updateConnection(agentId, changes);
  const AgentConfig saved = home_contacts::agentFromConnection(stored, m_home->user().id);
  if (!guard || !m_state->isMounted()) co_return saved;
  // Written before the reload, so the new profile shows even if the reload fails.
  const AgentConfig written = m_state->syncAgentSnapshot(saved);
  // The change is saved: a failing reload does not turn it into a failure.
  try {
    co_await m_state->reloadFriendsOnly();
  } catch (...) {
  }
  if (!guard) co_return written;
  // Looked up again because the reload may have replaced the entry; the saved version is the
  // fallback when the agent is no longer listed.
  const AgentConfig* known = m_state->agentById(agentId);
  co_return known ? *known : written;
}

// Clears an agent from both agent lists and removes its private conversations. It neither
// refreshes nor repairs the selection itself, so both callers wrap it in refresh and then call
// ensureValidSelectedConversation.
void HomeContactsActions::removeAgentConnectionSnapshot(const QString& agentId) {
  // The names must be gathered before the agent leaves the lists. They serve to recognise
  // conversations that carry no peer id and can be matched only by title.
  QStringList names;
  if (const AgentConfig* agent = m_state->agentById(agentId)) {
    for (const QString& name : {agent->contactName(), agent->name, agent->remark}) {
      const QString trimmed = name.trimmed();
      if (!trimmed.isEmpty() && !names.contains(trimmed)) names.append(trimmed);
    }
  }
  m_state->m_agents.removeIf([&](const AgentConfig& a) { return a.id == agentId; });
  m_state->m_friendAgents.removeIf([&](const AgentConfig& a) { return a.id == agentId; });
  m_state->pushContacts();
  ConversationListProjection& projection = m_home->projection();
  QStringList removedRemoteIds;
  // Ids are collected first and removed after the loop, because removing a row while walking the
  // list would disturb the iteration.
  QStringList removedRows;
  for (const std::shared_ptr<Conversation>& row : m_home->conversations()) {
    if (row->kind != ConversationKind::agentPrivate) continue;
    const QString peer = trimmedOrEmpty(row->peerId);
    // A conversation tied to another agent is never taken for this one, whatever its title.
    const bool mine = peer == agentId || (peer.isEmpty() && names.contains(row->title.trimmed()));
    if (!mine) continue;
    removedRows.append(row->id);
    const QString remote = trimmedOrEmpty(row->remoteConversationId);
    if (!remote.isEmpty()) removedRemoteIds.append(remote);
  }
  for (const QString& id : removedRows) projection.removeConversation(id);
  // Rows without a remote id have nothing to remember here; for the others the id is kept as
  // dismissed.
  for (const QString& remote : removedRemoteIds) projection.addDismissedConversationId(remote);
  projection.addRemovedAgentId(agentId);
  ++m_state->m_agentStateRevision;
}

QCoro::Task<UnbindAgentConnectionResult> HomeContactsActions::unbindAgentConnectionOnServer(QString connectionId) {
  const AwaitGuard guard(this);
  const std::shared_ptr<AgentsRepository> repository = co_await m_home->resolveAgentsRepository();
  if (!guard) throw ContactsActionError(HomeServerState::kLoadFailed);
  const UnbindAgentConnectionResult result = co_await repository->unbindConnection(connectionId);
  // If the home closed meanwhile, the local cleanup is skipped and the server's result is still
  // returned.
  if (guard && m_state->isMounted()) {
    m_state->refresh([&] {
      // The connection id is also the agent's id in the local lists, so it can be passed on
      // directly.
      removeAgentConnectionSnapshot(connectionId);
      m_home->projection().ensureValidSelectedConversation();
    });
  }
  co_return result;
}

// Gives up the user's own access where unbindAgentConnectionOnServer unbinds the connection. The
// local cleanup is the same for both.
QCoro::Task<AgentAccessRequest> HomeContactsActions::removeOwnAgentAccess(QString agentId) {
  const AwaitGuard guard(this);
  const std::shared_ptr<AgentsRepository> repository = co_await m_home->resolveAgentsRepository();
  if (!guard) throw ContactsActionError(HomeServerState::kLoadFailed);
  const AgentAccessRequest request = co_await repository->removeOwnAccess(agentId);
  if (guard && m_state->isMounted()) {
    m_state->refresh([&] {
      removeAgentConnectionSnapshot(agentId);
      m_home->projection().ensureValidSelectedConversation();
    });
  }
  co_return request;
}

std::shared_ptr<AgentPublicSpaceRepository> HomeContactsActions::publicSpace() {
  // Created on first use and then shared by later callers, including the profile pages.
  if (!m_publicSpace) m_publicSpace = RemoteAgentPublicSpaceRepository::create(m_home->inputs().accessToken);
  return m_publicSpace;
}

QCoro::Task<AddAgentFriendResult> HomeContactsActions::addAgentFriendFromProfile(
    QString agentId, AddAgentFriendUseCase::AccessNoteRequest requestAccessNote) {
  const AwaitGuard guard(this);
  const std::shared_ptr<AgentsRepository> repository = co_await m_home->resolveAgentsRepository();
  if (!guard) throw ContactsActionError(HomeServerState::kLoadFailed);
  // The use case lives in this coroutine's frame, so it stays valid while execute is being
  // awaited.
  AddAgentFriendUseCase useCase(std::make_shared<PublicSpaceAgentDirectAddGateway>(publicSpace()), repository);
  const AddAgentFriendResult result = co_await useCase.execute(agentId, requestAccessNote);
  // Only the added outcome changes the contacts. Other outcomes go straight back to the caller
  // without a reload.
  if (guard && m_state->isMounted() && result.outcome == AgentFriendAddOutcome::added) {
    co_await m_state->reloadAgentContactsOnly();
  }
  co_return result;
}

}  // namespace tovan
