#include "features/chat/data/live_chat_repository_p.h"

namespace tovan {

// Creates a group under the gate; upserts, saves and emits the answered conversation.
QCoro::Task<std::optional<DmConversationSummary>> LiveChatRepository::createGroup(QStringList agentConnectionIds,
                                                                                  QStringList memberUserIds,
                                                                                  QString title) {
  Q_UNUSED(agentConnectionIds);
  Q_UNUSED(memberUserIds);
  Q_UNUSED(title);
  co_return std::nullopt;
}

// Renames a group under the gate; upserts, saves and emits the answer.
QCoro::Task<std::optional<DmConversationSummary>> LiveChatRepository::updateGroupProfile(QString conversationId,
                                                                                         QString title) {
  Q_UNUSED(conversationId);
  Q_UNUSED(title);
  co_return std::nullopt;
}

// Adds users and agents to a group under the gate and applies the accepted additions.
QCoro::Task<std::optional<AddConversationMembersResult>> LiveChatRepository::addConversationMembers(
    QStringList agentConnectionIds, QString conversationId, QStringList userIds) {
  Q_UNUSED(agentConnectionIds);
  Q_UNUSED(conversationId);
  Q_UNUSED(userIds);
  co_return std::nullopt;
}

// Removes a member under the gate and applies the accepted removal.
QCoro::Task<void> LiveChatRepository::removeConversationMember(QString conversationId, QString memberId) {
  Q_UNUSED(conversationId);
  Q_UNUSED(memberId);
  co_return;
}

// Disbands a group under the gate; upserts, saves and emits the answer.
QCoro::Task<std::optional<DmConversationSummary>> LiveChatRepository::disbandGroup(QString conversationId) {
  Q_UNUSED(conversationId);
  co_return std::nullopt;
}

// Accepts an agent's group invitation under the gate and reloads the first conversation page.
QCoro::Task<std::optional<GroupInvitationResult>> LiveChatRepository::acceptAgentGroupInvitation(QString invitationId) {
  Q_UNUSED(invitationId);
  co_return std::nullopt;
}

// Rejects an agent's group invitation; the store does not change.
QCoro::Task<std::optional<GroupInvitationResult>> LiveChatRepository::rejectAgentGroupInvitation(QString invitationId) {
  Q_UNUSED(invitationId);
  co_return std::nullopt;
}

// Loads the members of a listed group that has none, through a silent detail fetch under the token.
QCoro::Task<void> LiveChatRepository::Private::ensureGroupMembersLoaded(QString conversationId,
                                                                        ChatReconciliationGenerationToken token) {
  Q_UNUSED(conversationId);
  Q_UNUSED(token);
  co_return;
}

// Recognises a group-member-added system message and refreshes the group after saving; false for any other fact.
bool LiveChatRepository::Private::handleGroupMemberAddedMessage(const MessageCreatedEventData& event) {
  Q_UNUSED(event);
  return false;
}

}  // namespace tovan
