/*
 * Declares the abstract chat store that the screens work against: operations go in as virtual
 * calls, and state comes out through signals. A consumer reads currentSnapshot() for the present
 * state and follows snapshots for later ones, until snapshotsClosed ends the stream. Most
 * operations return a QCoro task and take their arguments by value, so a coroutine implementation
 * keeps its own copies across suspensions.
 */
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "features/chat/data/transport/chat_web_socket_connection_state.h"
#include "features/chat/data/wire/add_conversation_members_result.h"
#include "features/chat/data/wire/agent_task_cancel_send_result.h"
#include "features/chat/data/wire/chat_command_send_result.h"
#include "features/chat/data/wire/chat_conversation_open_target.h"
#include "features/chat/data/wire/chat_realtime_event_envelope.h"
#include "features/chat/data/wire/group_invitation_result.h"
#include "features/chat/domain/agent_interaction/guided_question_answer_draft.h"
#include "features/chat/model/dm_conversation_summary.h"
#include "features/chat/model/friend_dm_snapshot.h"
#include "features/chat/model/message_attachment_ref.h"
#include "features/chat/model/message_mention_target.h"

namespace tovan {

// The chat store as the home and the chat screen hold it. State is read through three synchronous streams
// (signals) and currentSnapshot(); everything else is an operation.
class ChatRepository : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // A destructor cannot await, so asynchronous shutdown belongs in dispose(), which has to be
  // awaited before the object is deleted.
  ~ChatRepository() override = default;

  // Returns a copy that later changes do not reach. Qt signals do not replay earlier emissions, so
  // a listener that connects late needs this call to get its first state.
  virtual FriendDmSnapshot currentSnapshot() const = 0;

  // Default arguments of a virtual method follow the static type of the call: they apply through
  // ChatRepository, but not through an implementing class unless it repeats them.
  virtual QCoro::Task<void> openConversation(QString conversationId,
                                             std::optional<ChatConversationOpenTarget> openTarget = std::nullopt,
                                             qint64 initialUnreadCount = 0) = 0;
  // An empty optional means that no conversation is in the foreground, which is different from
  // passing an empty id.
  virtual void setForegroundConversation(std::optional<QString> conversationId) = 0;
  // An empty optional is an answer without a summary, so callers have to handle it apart from an
  // exception thrown by the task.
  virtual QCoro::Task<std::optional<DmConversationSummary>> fetchConversationDetail(QString conversationId) = 0;
  virtual QCoro::Task<void> markConversationAvailableLocally(QString conversationId) = 0;
  virtual QCoro::Task<std::optional<DmConversationSummary>> setConversationPinned(QString conversationId,
                                                                                  bool pinned) = 0;
  virtual void updateAccessToken(QString token) = 0;

  // Agent connections and users travel in separate lists of the same type, so swapping them still
  // compiles.
  virtual QCoro::Task<std::optional<DmConversationSummary>> createGroup(QStringList agentConnectionIds,
                                                                        QStringList memberUserIds, QString title) = 0;
  virtual QCoro::Task<std::optional<DmConversationSummary>> updateGroupProfile(QString conversationId,
                                                                               QString title) = 0;
  // Here the conversation id stands between the two id lists, unlike the order in createGroup.
  virtual QCoro::Task<std::optional<AddConversationMembersResult>> addConversationMembers(
      QStringList agentConnectionIds, QString conversationId, QStringList userIds) = 0;
  virtual QCoro::Task<void> removeConversationMember(QString conversationId, QString memberId) = 0;
  virtual QCoro::Task<std::optional<DmConversationSummary>> disbandGroup(QString conversationId) = 0;
  virtual QCoro::Task<std::optional<GroupInvitationResult>> acceptAgentGroupInvitation(QString invitationId) = 0;
  virtual QCoro::Task<std::optional<GroupInvitationResult>> rejectAgentGroupInvitation(QString invitationId) = 0;

  virtual QCoro::Task<void> sendText(QString conversationId, QString text,
                                     QList<MessageMentionTarget> mentionTargets = {}) = 0;
  // The text comes before the conversation id here, while sendText takes the conversation id
  // first. Both are QString, so a mixed-up order compiles and has to be checked at each call.
  virtual QCoro::Task<void> sendAttachments(QList<MessageAttachmentRef> attachments, QString text,
                                            QString conversationId,
                                            QList<MessageMentionTarget> mentionTargets = {}) = 0;
  // The form for a single attachment has no mention targets; a message that needs them goes
  // through sendAttachments.
  virtual QCoro::Task<void> sendAttachment(MessageAttachmentRef attachment, QString text, QString conversationId) = 0;
  // Names the message by its client id and conversation, the same pair that delivery
  // reconciliation uses.
  virtual QCoro::Task<void> retryMessage(QString clientMessageId, QString conversationId) = 0;
  // mode: "merged" or "one_by_one".
  virtual QCoro::Task<void> forwardMessages(QString clientMessageId, QString mode, QStringList sourceMessageIds,
                                            QStringList targetConversationIds) = 0;

  // The agent commands never raise.
  virtual QCoro::Task<ChatCommandSendResult> answerAgentToolApproval(QString approvalRequestId, QString conversationId,
                                                                     QString decision, QString taskId) = 0;
  virtual QCoro::Task<ChatCommandSendResult> answerAgentQuestion(QList<GuidedQuestionAnswer> answers, QString content,
                                                                 QString conversationId, QString taskId) = 0;
  virtual QCoro::Task<AgentTaskCancelSendResult> cancelAgentTask(QString clientActionId, QString conversationId,
                                                                 QString taskId) = 0;

  virtual QCoro::Task<void> clearCurrentUserCache() = 0;
  virtual QCoro::Task<void> dispose() = 0;

 Q_SIGNALS:
  // Every published snapshot; listeners run inside the emission.
  void snapshots(const tovan::FriendDmSnapshot& snapshot);
  // The realtime socket's events and connection states, handed on unchanged.
  void realtimeEvents(const tovan::ChatRealtimeEventEnvelope& event);
  // The signal parameters spell out their namespace because moc records type names as text, and
  // string-based connections match on that text.
  void connectionStates(tovan::ChatWebSocketConnectionState state);
  // The snapshot stream ended (disposal); nothing is published afterwards.
  void snapshotsClosed();
};

}  // namespace tovan
