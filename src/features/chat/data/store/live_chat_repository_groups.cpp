// Group operations of the chat store: creating, renaming and disbanding groups, adding and removing members,
// answering agent group invitations, and keeping the list consistent when the current user leaves a group or a
// member is added.
#include <QPointer>

#include "core/errors/format_exception.h"
#include "features/chat/data/store/live_chat_repository_p.h"
#include "features/chat/model/chat_wire_words.h"

namespace tovan {
namespace {

QString trimmedLower(const QString& text) { return text.trimmed().toLower(); }

}  // namespace

// ---- public operations ----

QCoro::Task<std::optional<DmConversationSummary>> LiveChatRepository::createGroup(QStringList agentConnectionIds,
                                                                                  QStringList memberUserIds,
                                                                                  QString title) {
  CreateGroupRequest request;
  request.title = title.trimmed();
  request.memberUserIds = memberUserIds;
  request.agentConnectionIds = agentConnectionIds;
  std::shared_ptr<ChatApi> api = d->api;
  std::function<QCoro::Task<ChatConversationEnvelope>()> send = [api, request]() { return api->createGroup(request); };
  co_return co_await d->applyGroupConversationAnswer(std::move(send));
}

QCoro::Task<std::optional<DmConversationSummary>> LiveChatRepository::updateGroupProfile(QString conversationId,
                                                                                         QString title) {
  const QString id = conversationId.trimmed();
  UpdateGroupProfileRequest request;
  request.title = title.trimmed();
  std::shared_ptr<ChatApi> api = d->api;
  std::function<QCoro::Task<ChatConversationEnvelope>()> send = [api, id, request]() {
    return api->updateGroupProfile(id, request);
  };
  co_return co_await d->applyGroupConversationAnswer(std::move(send));
}

QCoro::Task<std::optional<AddConversationMembersResult>> LiveChatRepository::addConversationMembers(
    QStringList agentConnectionIds, QString conversationId, QStringList userIds) {
  const AwaitGuard<LiveChatRepository> guard(this);
  AddConversationMemberRequest request;
  request.userIds = userIds;
  request.agentConnectionIds = agentConnectionIds;
  std::shared_ptr<ChatApi> api = d->api;
  std::function<QCoro::Task<AddConversationMemberEnvelope>()> send = [api, conversationId, request]() {
    return api->addConversationMembers(conversationId, request);
  };
  const ChatRepositoryLifecycleOutcome<AddConversationMemberEnvelope> outcome =
      co_await d->lifecycleGate.run(std::move(send));
  if (!guard || !outcome.isAccepted()) co_return std::nullopt;
  const AddConversationMemberEnvelope envelope = outcome.value();
  Private::ensureSuccess(envelope.code, envelope.message);
  if (!envelope.data) throw FormatException(QStringLiteral("Add conversation members response data is missing"));

  AddConversationMembersResult result;
  if (envelope.data->conversation) {
    result.conversation = d->conversationList->upsertConversationSummary(*envelope.data->conversation);
    co_await d->persistAndEmit();
    if (!guard) co_return std::nullopt;
  }
  for (const GroupMemberResultItem& item : envelope.data->itemResults) {
    result.items.append(AddConversationMemberItemResult{item.status, item.branch});
  }
  co_return result;
}

QCoro::Task<void> LiveChatRepository::removeConversationMember(QString conversationId, QString memberId) {
  const QString id = conversationId.trimmed();
  const QString member = memberId.trimmed();
  if (id.isEmpty() || member.isEmpty()) co_return;
  const AwaitGuard<LiveChatRepository> guard(this);
  std::shared_ptr<ChatApi> api = d->api;
  std::function<QCoro::Task<BasicEnvelope>()> send = [api, id, member]() {
    return api->removeConversationMember(id, member);
  };
  const ChatRepositoryLifecycleOutcome<BasicEnvelope> outcome = co_await d->lifecycleGate.run(std::move(send));
  if (!guard || !outcome.isAccepted()) co_return;
  const BasicEnvelope envelope = outcome.value();
  Private::ensureSuccess(envelope.code, envelope.message);
  co_await d->applyAcceptedMemberRemoval(id, member);
}

QCoro::Task<std::optional<DmConversationSummary>> LiveChatRepository::disbandGroup(QString conversationId) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty()) co_return std::nullopt;
  std::shared_ptr<ChatApi> api = d->api;
  std::function<QCoro::Task<ChatConversationEnvelope>()> send = [api, id]() { return api->disbandGroup(id); };
  co_return co_await d->applyGroupConversationAnswer(std::move(send));
}

QCoro::Task<std::optional<GroupInvitationResult>> LiveChatRepository::acceptAgentGroupInvitation(QString invitationId) {
  const QString id = invitationId.trimmed();
  const AwaitGuard<LiveChatRepository> guard(this);
  std::shared_ptr<ChatApi> api = d->api;
  std::function<QCoro::Task<GroupInvitationEnvelope>()> send = [api, id]() {
    return api->acceptAgentGroupInvitation(id);
  };
  const ChatRepositoryLifecycleOutcome<GroupInvitationEnvelope> outcome =
      co_await d->lifecycleGate.run(std::move(send));
  if (!guard || !outcome.isAccepted()) co_return std::nullopt;
  const std::optional<GroupInvitationResult> result = outcome.value().data;
  if (!result) co_return std::nullopt;
  // The agent now belongs to the group: the list shows it after a first-page refresh.
  co_await d->refreshConversations();
  co_return result;
}

QCoro::Task<std::optional<GroupInvitationResult>> LiveChatRepository::rejectAgentGroupInvitation(QString invitationId) {
  // Rejecting sends even after sign-out: it only answers the inviter.
  std::shared_ptr<ChatApi> api = d->api;
  const GroupInvitationEnvelope envelope = co_await api->rejectAgentGroupInvitation(invitationId.trimmed());
  co_return envelope.data;
}

// ---- private operations ----

QCoro::Task<std::optional<DmConversationSummary>> LiveChatRepository::Private::applyGroupConversationAnswer(
    std::function<QCoro::Task<ChatConversationEnvelope>()> send) {
  const AwaitGuard<LiveChatRepository> guard(q);
  const ChatRepositoryLifecycleOutcome<ChatConversationEnvelope> outcome = co_await lifecycleGate.run(std::move(send));
  if (!guard || !outcome.isAccepted()) co_return std::nullopt;
  const std::optional<ChatConversationListItem> item = outcome.value().data;
  if (!item) co_return std::nullopt;
  const DmConversationSummary summary = conversationList->upsertConversationSummary(*item);
  co_await persistAndEmit();
  co_return summary;
}

QCoro::Task<void> LiveChatRepository::Private::applyAcceptedMemberRemoval(QString conversationId, QString memberId) {
  const AwaitGuard<LiveChatRepository> guard(q);
  const bool removedSelf = memberId == currentUserId.trimmed();
  if (removedSelf && markCurrentUserGroupUnavailable(conversationId)) {
    co_await persistAndEmit();
    if (!guard) co_return;
  }
  try {
    co_await q->fetchConversationDetail(conversationId);
  } catch (...) {
    // A user who left can no longer read the group.
    if (!removedSelf) throw;
  }
}

bool LiveChatRepository::Private::markCurrentUserGroupUnavailable(const QString& conversationId) {
  QList<DmConversationSummary> conversations = snapshot.conversations();
  for (DmConversationSummary& summary : conversations) {
    if (summary.conversationId() != conversationId || trimmedLower(summary.type()) != QLatin1StringView("group")) {
      continue;
    }
    DmConversationSummary::Changes changes;
    changes.isAvailable = false;
    changes.unavailableReason = QString(kUnavailableGroupMemberRequired);
    changes.unreadCount = 0;
    summary = summary.copyWith(changes);
    setConversations(std::move(conversations));
    conversationList->markLocalMutation(conversationId);
    return true;
  }
  return false;
}

bool LiveChatRepository::Private::isGroupMemberAddedMessage(const MessageCreatedEventData& event) {
  if (trimmedLower(event.senderType) != chat_wire::kSenderSystem ||
      trimmedLower(event.contentType) != chat_wire::kContentSystem || !event.metadata) {
    return false;
  }
  const JsonValue& type = event.metadata->value(QLatin1StringView("type"));
  return type.isString() && trimmedLower(type.toString()) == QLatin1StringView("group_member_added");
}

bool LiveChatRepository::Private::handleGroupMemberAddedMessage(const MessageCreatedEventData& event) {
  if (!isGroupMemberAddedMessage(event)) return false;
  runDetachedHandler(persistEmitAndRefreshConversationDetail(event.conversationId));
  return true;
}

QCoro::Task<void> LiveChatRepository::Private::ensureGroupMembersLoaded(QString conversationId,
                                                                        ChatReconciliationGenerationToken token) {
  const QString id = conversationId.trimmed();
  if (id.isEmpty()) co_return;
  const std::optional<DmConversationSummary> summary = summaryFor(id);
  if (!summary || summary->type() != QLatin1StringView("group") || !summary->members().isEmpty()) co_return;
  co_await conversationList->refreshConversationDetailSilently(id, token);
}

}  // namespace tovan
