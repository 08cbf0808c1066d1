/*
 * Turns group requests into changes of the conversation list. A request is packed into a closure
 * and run by the lifecycle gate; its answer is dropped when the gate did not accept the outcome or
 * this object was destroyed during the wait. What remains is upserted through the port, then saved
 * and emitted, in that order. Snapshots arrive as copies, so an edit counts only once it is
 * written back through the port. The follow-up to a member-added message runs detached and
 * therefore deals with its own failures.
 */
#include "features/chat/data/store/chat_store_groups.h"

#include "core/async/await_guard.h"
#include "core/errors/format_exception.h"
#include "core/network/api_exception.h"
#include "features/chat/data/store/chat_repository_lifecycle_gate.h"
#include "features/chat/data/store/chat_repository_persistence_lifecycle.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/model/chat_wire_words.h"

namespace tovan {
namespace {

// Lets wire words be compared without regard to case or outer blanks, so " Group " equals "group".
QString trimmedLower(const QString& text) { return text.trimmed().toLower(); }

// Code 0 passes; any other code throws ApiException with the message unchanged.
void ensureSuccess(qint64 code, const QString& message) {
  if (code == 0) return;
  throw ApiException(message, QString::number(code));
}

}  // namespace

ChatStoreGroups::ChatStoreGroups(std::shared_ptr<ChatApi> api, QString currentUserId, ChatRepositoryLifecycleGate& gate,
                                 Port port)
    : m_api(std::move(api)), m_currentUserId(std::move(currentUserId)), m_gate(gate), m_port(std::move(port)) {}

ChatStoreGroups::~ChatStoreGroups() = default;

// ---- Requests ----

QCoro::Task<std::optional<DmConversationSummary>> ChatStoreGroups::createGroup(QStringList agentConnectionIds,
                                                                               QStringList memberUserIds,
                                                                               QString title) {
  CreateGroupRequest request;
  request.title = title.trimmed();
  request.memberUserIds = memberUserIds;
  request.agentConnectionIds = agentConnectionIds;
  // The closure gets its own reference to the API and its own copy of the request, so it needs
  // nothing from this object or from the caller's arguments while it waits in the gate.
  std::shared_ptr<ChatApi> api = m_api;
  std::function<QCoro::Task<ChatConversationEnvelope>()> send = [api, request]() { return api->createGroup(request); };
  co_return co_await applyGroupConversationAnswer(std::move(send));
}

QCoro::Task<std::optional<DmConversationSummary>> ChatStoreGroups::updateGroupProfile(QString conversationId,
                                                                                      QString title) {
  const QString id = conversationId.trimmed();
  UpdateGroupProfileRequest request;
  request.title = title.trimmed();
  std::shared_ptr<ChatApi> api = m_api;
  std::function<QCoro::Task<ChatConversationEnvelope>()> send = [api, id, request]() {
    return api->updateGroupProfile(id, request);
  };
  co_return co_await applyGroupConversationAnswer(std::move(send));
}

QCoro::Task<std::optional<AddConversationMembersResult>> ChatStoreGroups::addConversationMembers(
    QStringList agentConnectionIds, QString conversationId, QStringList userIds) {
  // This does not go through applyGroupConversationAnswer because the caller also needs the result
  // of each added member, and because a refusal must reach it as an exception rather than as an
  // empty result.
  const AwaitGuard guard(this);
  AddConversationMemberRequest request;
  request.userIds = userIds;
  request.agentConnectionIds = agentConnectionIds;
  std::shared_ptr<ChatApi> api = m_api;
  std::function<QCoro::Task<AddConversationMemberEnvelope>()> send = [api, conversationId, request]() {
    return api->addConversationMembers(conversationId, request);
  };
  const ChatRepositoryLifecycleOutcome<AddConversationMemberEnvelope> outcome = co_await m_gate.run(std::move(send));
  // The guard is tested first: after the wait this object may be gone, and then no member may be
  // touched, the port included.
  if (!guard || !outcome.isAccepted()) co_return std::nullopt;
  const AddConversationMemberEnvelope envelope = outcome.value();
  // The code is checked before the data, so a refused request surfaces with the server's own
  // message and not as missing data.
  ensureSuccess(envelope.code, envelope.message);
  if (!envelope.data) throw FormatException(QStringLiteral("Add conversation members response data is missing"));

  AddConversationMembersResult result;
  // The conversation is optional. Without it the list stays as it is and nothing is saved, but the
  // item results below are still returned.
  if (envelope.data->conversation) {
    result.conversation = guard->m_port.upsertConversationSummary(*envelope.data->conversation);
    co_await guard->m_port.persistAndEmit();
    // Saving suspends again, so the earlier guard check no longer holds.
    if (!guard) co_return std::nullopt;
  }
  for (const GroupMemberResultItem& item : envelope.data->itemResults) {
    result.items.append(AddConversationMemberItemResult{item.status, item.branch});
  }
  co_return result;
}

QCoro::Task<void> ChatStoreGroups::removeConversationMember(QString conversationId, QString memberId) {
  const QString id = conversationId.trimmed();
  const QString member = memberId.trimmed();
  // A blank id ends the call before any request is sent. The trimmed ids are used from here on,
  // since the later comparisons with the list and the current user are exact.
  if (id.isEmpty() || member.isEmpty()) co_return;
  const AwaitGuard guard(this);
  std::shared_ptr<ChatApi> api = m_api;
  std::function<QCoro::Task<BasicEnvelope>()> send = [api, id, member]() {
    return api->removeConversationMember(id, member);
  };
  const ChatRepositoryLifecycleOutcome<BasicEnvelope> outcome = co_await m_gate.run(std::move(send));
  // An outcome that was not accepted ends quietly, without an exception and without a change to
  // the list; only a nonzero code below throws.
  if (!guard || !outcome.isAccepted()) co_return;
  const BasicEnvelope envelope = outcome.value();
  ensureSuccess(envelope.code, envelope.message);
  co_await guard->applyAcceptedMemberRemoval(id, member);
}

QCoro::Task<std::optional<DmConversationSummary>> ChatStoreGroups::disbandGroup(QString conversationId) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty()) co_return std::nullopt;
  std::shared_ptr<ChatApi> api = m_api;
  std::function<QCoro::Task<ChatConversationEnvelope>()> send = [api, id]() { return api->disbandGroup(id); };
  co_return co_await applyGroupConversationAnswer(std::move(send));
}

QCoro::Task<std::optional<GroupInvitationResult>> ChatStoreGroups::acceptAgentGroupInvitation(QString invitationId) {
  const QString id = invitationId.trimmed();
  const AwaitGuard guard(this);
  std::shared_ptr<ChatApi> api = m_api;
  std::function<QCoro::Task<GroupInvitationEnvelope>()> send = [api, id]() {
    return api->acceptAgentGroupInvitation(id);
  };
  const ChatRepositoryLifecycleOutcome<GroupInvitationEnvelope> outcome = co_await m_gate.run(std::move(send));
  if (!guard || !outcome.isAccepted()) co_return std::nullopt;
  // The presence of data alone decides whether the invitation counts as answered; without it the
  // list is not reloaded.
  const std::optional<GroupInvitationResult> result = outcome.value().data;
  if (!result) co_return std::nullopt;
  // The answer describes the invitation, not a conversation to upsert, so the list has to be
  // fetched again. A failed reload reaches the caller as an exception, although the server has
  // already answered the invitation.
  co_await guard->m_port.refreshConversations();
  co_return result;
}

QCoro::Task<std::optional<GroupInvitationResult>> ChatStoreGroups::rejectAgentGroupInvitation(QString invitationId) {
  std::shared_ptr<ChatApi> api = m_api;
  // No guard is needed: after the wait only the local envelope is read, and the local API pointer
  // keeps the API alive until then.
  const GroupInvitationEnvelope envelope = co_await api->rejectAgentGroupInvitation(invitationId.trimmed());
  co_return envelope.data;
}

QCoro::Task<std::optional<DmConversationSummary>> ChatStoreGroups::applyGroupConversationAnswer(
    std::function<QCoro::Task<ChatConversationEnvelope>()> send) {
  const AwaitGuard guard(this);
  const ChatRepositoryLifecycleOutcome<ChatConversationEnvelope> outcome = co_await m_gate.run(std::move(send));
  // Callers see an empty result both for an outcome that was not accepted and for an answer
  // without data; in neither case has the list changed.
  if (!guard || !outcome.isAccepted()) co_return std::nullopt;
  const std::optional<ChatConversationListItem> item = outcome.value().data;
  if (!item) co_return std::nullopt;
  // The summary is kept as a local value, so it can be returned after the save even if this object
  // was destroyed meanwhile.
  const DmConversationSummary summary = guard->m_port.upsertConversationSummary(*item);
  co_await guard->m_port.persistAndEmit();
  co_return summary;
}

QCoro::Task<void> ChatStoreGroups::applyAcceptedMemberRemoval(QString conversationId, QString memberId) {
  const AwaitGuard guard(this);
  // The member id comes in trimmed, so the stored user id is trimmed too: "u7" matches a stored "
  // u7 ".
  const bool removedSelf = memberId == m_currentUserId.trimmed();
  // The group is marked and saved before its detail is requested, because that request may fail
  // for a user who has left, and the mark must survive this. When another member was removed, the
  // marking is skipped and only the reload runs.
  if (removedSelf && markCurrentUserGroupUnavailable(conversationId)) {
    co_await m_port.persistAndEmit();
    if (!guard) co_return;
  }
  try {
    co_await guard->m_port.fetchDetail(conversationId);
  } catch (...) {
    // A user who left can no longer read the group.
    if (!removedSelf) throw;
  }
}

bool ChatStoreGroups::markCurrentUserGroupUnavailable(const QString& conversationId) {
  // This is a private copy of the list. The loop edits an entry in place, and nothing shows in the
  // store until setConversations hands the copy back.
  QList<DmConversationSummary> conversations = m_port.snapshot().conversations();
  for (DmConversationSummary& summary : conversations) {
    if (summary.conversationId() != conversationId || trimmedLower(summary.type()) != QLatin1StringView("group")) {
      continue;
    }
    DmConversationSummary::Changes changes;
    changes.isAvailable = false;
    changes.unavailableReason = QString(kUnavailableGroupMemberRequired);
    // Unread messages of a group the user can no longer open would otherwise keep counting.
    changes.unreadCount = 0;
    summary = summary.copyWith(changes);
    // The list is moved away while summary still refers into it, so summary must not be read after
    // this line and the loop has to end here.
    m_port.setConversations(std::move(conversations));
    m_port.markLocalMutation(conversationId);
    return true;
  }
  return false;
}

// ---- The list ----

QCoro::Task<void> ChatStoreGroups::ensureGroupMembersLoaded(QString conversationId,
                                                            ChatReconciliationGenerationToken token) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty()) co_return;
  std::optional<DmConversationSummary> summary;
  // The snapshot is held in a named local so that it lives as long as the loop over its
  // conversations.
  const FriendDmSnapshot snapshot = m_port.snapshot();
  for (const DmConversationSummary& listed : snapshot.conversations()) {
    if (listed.conversationId() != id) continue;
    summary = listed;
    break;
  }
  // Unlisted conversations, other types and groups with members already present cost no request.
  // The token is passed on unchanged, so the refresh can tell whether it has been overtaken.
  if (!summary || summary->type() != QLatin1StringView("group") || !summary->members().isEmpty()) co_return;
  co_await m_port.refreshDetailSilently(id, token);
}

bool ChatStoreGroups::isGroupMemberAddedMessage(const MessageCreatedEventData& event) {
  // Sender and content must both be system, so a user's message carrying the same metadata does
  // not trigger a reload. The metadata is tested last, before it is dereferenced below.
  if (trimmedLower(event.senderType) != chat_wire::kSenderSystem ||
      trimmedLower(event.contentType) != chat_wire::kContentSystem || !event.metadata) {
    return false;
  }
  const JsonValue& type = event.metadata->value(QLatin1StringView("type"));
  // A type that is not a string is turned down before it is read as text; "Group_Member_Added"
  // passes, the number 1 does not.
  return type.isString() && trimmedLower(type.toString()) == QLatin1StringView("group_member_added");
}

bool ChatStoreGroups::handleGroupMemberAddedMessage(const MessageCreatedEventData& event) {
  if (!isGroupMemberAddedMessage(event)) return false;
  // The id is passed by value, so the background task keeps its own copy once the event is gone.
  // The caller gets its answer without waiting for the save or the reload.
  ChatRepositoryPersistenceLifecycle::runDetached(saveAndRefreshDetail(event.conversationId));
  return true;
}

QCoro::Task<void> ChatStoreGroups::saveAndRefreshDetail(QString conversationId) {
  const AwaitGuard guard(this);
  QCoro::Task<void> save = m_port.persistAndEmit();
  // The outcome of the save is only remembered here: a failed save must not keep the detail from
  // being reloaded.
  const bool saved = co_await ChatRepositoryPersistenceLifecycle::continueAfterDetachedFailure(std::move(save));
  if (!guard) co_return;
  try {
    // Nobody awaits this task, so a failed reload is swallowed and the list keeps what it had.
    co_await guard->m_port.fetchDetail(conversationId);
  } catch (...) {
  }
  if (!guard) co_return;
  // A failed save is made up for only after the reload attempt, and not once the gate has closed.
  if (!saved && guard->m_gate.isOpen()) guard->m_port.scheduleSave();
}

}  // namespace tovan
