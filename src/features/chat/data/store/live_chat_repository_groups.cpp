/*
 * Passes group creation, profile, membership and invitation calls to the ChatStoreGroups
 * collaborator and builds it with callbacks into this store. Changes come back through those
 * callbacks, which update the conversation list and then save or emit. The persistence lifecycle
 * header is included because the private header only forward-declares that class, and scheduling a
 * save needs its full definition.
 */
#include "features/chat/data/store/chat_repository_persistence_lifecycle.h"
#include "features/chat/data/store/live_chat_repository_p.h"

namespace tovan {

// Both id lists have the same type, so swapping agents and members would compile without a
// warning. Keep the order the same here and in the collaborator.
QCoro::Task<std::optional<DmConversationSummary>> LiveChatRepository::createGroup(QStringList agentConnectionIds,
                                                                                  QStringList memberUserIds,
                                                                                  QString title) {
  return d->groups->createGroup(std::move(agentConnectionIds), std::move(memberUserIds), std::move(title));
}

QCoro::Task<std::optional<DmConversationSummary>> LiveChatRepository::updateGroupProfile(QString conversationId,
                                                                                         QString title) {
  return d->groups->updateGroupProfile(std::move(conversationId), std::move(title));
}

QCoro::Task<std::optional<AddConversationMembersResult>> LiveChatRepository::addConversationMembers(
    QStringList agentConnectionIds, QString conversationId, QStringList userIds) {
  return d->groups->addConversationMembers(std::move(agentConnectionIds), std::move(conversationId),
                                           std::move(userIds));
}

// Both ids are plain strings: the conversation comes first, then the member.
QCoro::Task<void> LiveChatRepository::removeConversationMember(QString conversationId, QString memberId) {
  return d->groups->removeConversationMember(std::move(conversationId), std::move(memberId));
}

QCoro::Task<std::optional<DmConversationSummary>> LiveChatRepository::disbandGroup(QString conversationId) {
  return d->groups->disbandGroup(std::move(conversationId));
}

QCoro::Task<std::optional<GroupInvitationResult>> LiveChatRepository::acceptAgentGroupInvitation(QString invitationId) {
  return d->groups->acceptAgentGroupInvitation(std::move(invitationId));
}

QCoro::Task<std::optional<GroupInvitationResult>> LiveChatRepository::rejectAgentGroupInvitation(QString invitationId) {
  return d->groups->rejectAgentGroupInvitation(std::move(invitationId));
}

// The callbacks offer two ways to save: persistAndEmit is awaited and also publishes the snapshot,
// while scheduleSave only hands the current snapshot to the persistence lifecycle. Detail is
// likewise fetched in two ways: fetchDetail uses the repository's public method and takes no
// token, while refreshDetailSilently goes through the conversation list with a generation token.
// As all of them capture this, the collaborator must not call them after the store is destroyed.
std::unique_ptr<ChatStoreGroups> LiveChatRepository::Private::createGroups() {
  return std::make_unique<ChatStoreGroups>(
      api, currentUserId, lifecycleGate,
      ChatStoreGroups::Port{
          .snapshot = [this] { return snapshot; },
          .setConversations =
              [this](QList<DmConversationSummary> conversations) { setConversations(std::move(conversations)); },
          .upsertConversationSummary =
              [this](const ChatConversationListItem& item) {
                // The result is passed back, so the collaborator can act on what the conversation
                // list reports.
                return conversationList->upsertConversationSummary(item);
              },
          .markLocalMutation =
              [this](const QString& conversationId) { conversationList->markLocalMutation(conversationId); },
          .persistAndEmit = [this] { return persistAndEmit(); },
          .refreshConversations = [this] { return refreshConversations(); },
          .fetchDetail =
              [this](QString conversationId) { return q->fetchConversationDetail(std::move(conversationId)); },
          .refreshDetailSilently =
              [this](QString conversationId, ChatReconciliationGenerationToken token) {
                return conversationList->refreshConversationDetailSilently(std::move(conversationId), std::move(token));
              },
          .scheduleSave = [this] { persistence->schedule(snapshot); }});
}

}  // namespace tovan
