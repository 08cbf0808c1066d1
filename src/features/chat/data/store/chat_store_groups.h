#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/data/wire/add_conversation_members_result.h"
#include "features/chat/data/wire/chat_conversation_envelope.h"
#include "features/chat/data/wire/group_invitation_result.h"
#include "features/chat/domain/history/chat_reconciliation_generation_token.h"
#include "features/chat/model/chat_conversation_list_item.h"
#include "features/chat/model/dm_conversation_summary.h"
#include "features/chat/model/events/message_created_event_data.h"
#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

class ChatApi;
class ChatRepositoryLifecycleGate;

// The chat store's group operations: creating, renaming and disbanding groups, adding and removing members,
// answering agent group invitations, and keeping the list right when the current user leaves a group or a
// member is added. Every request but a rejected invitation runs under the store's lifecycle gate.
class ChatStoreGroups final : public QObject {
  Q_OBJECT
 public:
  // What the group operations need from the store.
  struct Port {
    std::function<FriendDmSnapshot()> snapshot;
    // Replaces the snapshot's conversations and stamps it; neither saves nor emits.
    std::function<void(QList<DmConversationSummary> conversations)> setConversations;
    // The server's conversation as a summary in the list, marked as a local change; neither saves nor emits.
    std::function<DmConversationSummary(const ChatConversationListItem& item)> upsertConversationSummary;
    // A loaded page requested before this does not undo the conversation's summary.
    std::function<void(const QString& conversationId)> markLocalMutation;
    std::function<QCoro::Task<void>()> persistAndEmit;
    // Reloads the first page and saves; raises when that failed.
    std::function<QCoro::Task<void>()> refreshConversations;
    // Loads the conversation's detail into the list; raises when that failed.
    std::function<QCoro::Task<std::optional<DmConversationSummary>>(QString conversationId)> fetchDetail;
    // Loads the detail unless the token went stale, one refresh per conversation at a time; never raises.
    std::function<QCoro::Task<void>(QString conversationId, ChatReconciliationGenerationToken token)>
        refreshDetailSilently;
    // Schedules a later save of the current snapshot.
    std::function<void()> scheduleSave;
  };

  // The gate is the store's and outlives this.
  ChatStoreGroups(std::shared_ptr<ChatApi> api, QString currentUserId, ChatRepositoryLifecycleGate& gate, Port port);
  ~ChatStoreGroups() override;

  // ---- Requests (none when the gate rejected the request or the answer carried no conversation) ----
  QCoro::Task<std::optional<DmConversationSummary>> createGroup(QStringList agentConnectionIds,
                                                                QStringList memberUserIds, QString title);
  QCoro::Task<std::optional<DmConversationSummary>> updateGroupProfile(QString conversationId, QString title);
  QCoro::Task<std::optional<AddConversationMembersResult>> addConversationMembers(QStringList agentConnectionIds,
                                                                                  QString conversationId,
                                                                                  QStringList userIds);
  // Marks the group unavailable when the current user left, then reloads its detail (a failure is swallowed
  // only when the current user left).
  QCoro::Task<void> removeConversationMember(QString conversationId, QString memberId);
  QCoro::Task<std::optional<DmConversationSummary>> disbandGroup(QString conversationId);
  // The list shows the group the agent joined after a first-page reload.
  QCoro::Task<std::optional<GroupInvitationResult>> acceptAgentGroupInvitation(QString invitationId);
  // Sent even once the gate is closed: it only answers the inviter.
  QCoro::Task<std::optional<GroupInvitationResult>> rejectAgentGroupInvitation(QString invitationId);

  // ---- The list ----
  // Loads the detail of a listed group that has no members yet.
  QCoro::Task<void> ensureGroupMembersLoaded(QString conversationId, ChatReconciliationGenerationToken token);
  // A system message announcing that a member was added to a group.
  static bool isGroupMemberAddedMessage(const MessageCreatedEventData& event);
  // Called once a created message is applied: for a member-added message it saves, emits and reloads the
  // conversation's detail in the background, and returns true (the usual follow-up is skipped).
  bool handleGroupMemberAddedMessage(const MessageCreatedEventData& event);

 private:
  // Sends a request answered with a conversation under the gate; upserts, saves and emits it.
  QCoro::Task<std::optional<DmConversationSummary>> applyGroupConversationAnswer(
      std::function<QCoro::Task<ChatConversationEnvelope>()> send);
  QCoro::Task<void> applyAcceptedMemberRemoval(QString conversationId, QString memberId);
  // Marks the listed group unavailable ("GROUP_MEMBER_REQUIRED", no unread messages) and as locally mutated;
  // false when the list holds no such group. Neither saves nor emits.
  bool markCurrentUserGroupUnavailable(const QString& conversationId);
  // Saves, emits and reloads the conversation's detail, swallowing both failures; a failed save is scheduled
  // again while the gate is open.
  QCoro::Task<void> saveAndRefreshDetail(QString conversationId);

  std::shared_ptr<ChatApi> m_api;
  QString m_currentUserId;
  ChatRepositoryLifecycleGate& m_gate;
  Port m_port;
};

}  // namespace tovan
