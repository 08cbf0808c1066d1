#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

#include "features/chat/data/store/chat_repository.h"
#include "features/chat/data/store/chat_repository_history_pagination.h"
#include "features/chat/domain/history/chat_history_runtime_state.h"
#include "features/chat/domain/session/chat_destructive_action_result.h"
#include "features/chat/domain/session/chat_session_end_reason.h"
#include "features/chat/domain/sync/chat_sync_recovery_result.h"

namespace tovan {

class AccountOperationStore;
class ChatApi;
class ChatLocalStore;
class ChatTextDraftRepository;
class ChatWebSocketClient;
class Clock;

// What the store is built over. create() fills it for the signed-in account; tests build their own.
struct LiveChatRepositoryDependencies {
  QString currentUserId;
  std::shared_ptr<ChatApi> api;
  std::shared_ptr<ChatLocalStore> localStore;
  std::shared_ptr<AccountOperationStore> accountOperationStore;
  // Owned by the store from construction on.
  std::unique_ptr<ChatWebSocketClient> socketClient;
  std::shared_ptr<ChatTextDraftRepository> chatTextDraftRepository;
  // nullptr for the default clock.
  Clock* clock = nullptr;
};

// The chat store of the signed-in account: owns its conversations and messages as one immutable snapshot,
// republished after every change and saved locally, its REST client, realtime socket, local snapshot store and
// account-operation coordinator. Behaviour is split over several source files by feature; the shared state is
// the private d-pointer.
class LiveChatRepository final : public ChatRepository {
  Q_OBJECT
 public:
  // Builds the REST client (bearer token), opens the snapshot store and the operation journal, and builds the
  // socket client. Nothing is sent and nothing is read beyond opening the stores.
  static QCoro::Task<std::unique_ptr<LiveChatRepository>> create(
      QString accessToken, std::shared_ptr<ChatTextDraftRepository> chatTextDraftRepository, QString currentUserId);

  explicit LiveChatRepository(LiveChatRepositoryDependencies dependencies, QObject* parent = nullptr);
  ~LiveChatRepository() override;

  // Restores the stored snapshot, subscribes to the socket, connects, loads the first conversation page and
  // recovers pending account operations. Runs once.
  QCoro::Task<void> bootstrap();

  FriendDmSnapshot currentSnapshot() const override;
  bool isRetainedCacheReadOnly() const;
  const QString& currentUserId() const;
  // Reads the conversation's messages still on disk into the snapshot (every conversation's for an empty id);
  // readers that need a conversation's whole history wait for this.
  QCoro::Task<void> loadStoredMessages(QString conversationId);

  QCoro::Task<void> openConversation(QString conversationId,
                                     std::optional<ChatConversationOpenTarget> openTarget = std::nullopt,
                                     qint64 initialUnreadCount = 0) override;
  void setForegroundConversation(std::optional<QString> conversationId) override;
  QCoro::Task<std::optional<DmConversationSummary>> fetchConversationDetail(QString conversationId) override;
  QCoro::Task<void> markConversationAvailableLocally(QString conversationId) override;
  QCoro::Task<std::optional<DmConversationSummary>> setConversationPinned(QString conversationId, bool pinned) override;
  void updateAccessToken(QString token) override;

  // Conversation list paging.
  bool canLoadMoreConversations() const;
  bool isLoadingMoreConversations() const;
  // The failure of the last next-page load; null when none.
  std::exception_ptr loadMoreConversationsError() const;
  QCoro::Task<void> loadMoreConversations();

  // History paging.
  ChatHistoryRuntimeState historyStateFor(const QString& conversationId) const;
  // Loads the conversation's next older page.
  QCoro::Task<ChatHistoryLoadResult> loadHistoryMessages(QString conversationId);

  // Writes every snapshot handed to the writer, staged ones included.
  QCoro::Task<void> flushPendingChatPersistence();
  // Counts a request and answers the running drain, or a completed result when none runs.
  QCoro::Task<ChatSyncRecoveryResult> requestChatSyncRecovery();

  // Keeps a read-only copy of the account's chat cache at the end of the session; runs once per store.
  QCoro::Task<void> retainCurrentUserCacheForSessionEnd(ChatSessionEndReason reason);

  // The destructive account operations.
  QCoro::Task<ChatDestructiveActionResult> deleteConversationMessagesOperation(QString conversationId,
                                                                               QStringList messageIds);
  QCoro::Task<ChatDestructiveActionResult> clearConversationMessagesOperation(QString conversationId);
  QCoro::Task<ChatDestructiveActionResult> deleteConversationOperation(QString conversationId);

  QCoro::Task<std::optional<DmConversationSummary>> createGroup(QStringList agentConnectionIds,
                                                                QStringList memberUserIds, QString title) override;
  QCoro::Task<std::optional<DmConversationSummary>> updateGroupProfile(QString conversationId, QString title) override;
  QCoro::Task<std::optional<AddConversationMembersResult>> addConversationMembers(QStringList agentConnectionIds,
                                                                                  QString conversationId,
                                                                                  QStringList userIds) override;
  QCoro::Task<void> removeConversationMember(QString conversationId, QString memberId) override;
  QCoro::Task<std::optional<DmConversationSummary>> disbandGroup(QString conversationId) override;
  QCoro::Task<std::optional<GroupInvitationResult>> acceptAgentGroupInvitation(QString invitationId) override;
  QCoro::Task<std::optional<GroupInvitationResult>> rejectAgentGroupInvitation(QString invitationId) override;

  QCoro::Task<void> sendText(QString conversationId, QString text,
                             QList<MessageMentionTarget> mentionTargets = {}) override;
  QCoro::Task<void> sendAttachments(QList<MessageAttachmentRef> attachments, QString text, QString conversationId,
                                    QList<MessageMentionTarget> mentionTargets = {}) override;
  QCoro::Task<void> sendAttachment(MessageAttachmentRef attachment, QString text, QString conversationId) override;
  // sendAttachments under the client message id of a message the caller already shows (a new one when blank),
  // so that the store's copy, and the server's after it, replace that message instead of joining it.
  QCoro::Task<void> sendAttachmentsAs(QString clientMessageId, QList<MessageAttachmentRef> attachments, QString text,
                                      QString conversationId, QList<MessageMentionTarget> mentionTargets);
  QCoro::Task<void> retryMessage(QString clientMessageId, QString conversationId) override;
  QCoro::Task<void> forwardMessages(QString clientMessageId, QString mode, QStringList sourceMessageIds,
                                    QStringList targetConversationIds) override;

  QCoro::Task<ChatCommandSendResult> answerAgentToolApproval(QString approvalRequestId, QString conversationId,
                                                             QString decision, QString taskId) override;
  QCoro::Task<ChatCommandSendResult> answerAgentQuestion(QList<GuidedQuestionAnswer> answers, QString content,
                                                         QString conversationId, QString taskId) override;
  QCoro::Task<AgentTaskCancelSendResult> cancelAgentTask(QString clientActionId, QString conversationId,
                                                         QString taskId) override;

  QCoro::Task<void> clearCurrentUserCache() override;
  QCoro::Task<void> dispose() override;

  class Private;

 private:
  std::unique_ptr<Private> d;
};

}  // namespace tovan
