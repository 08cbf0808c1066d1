#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/data/store/chat_conversation_list_reconciler.h"
#include "features/chat/data/transport/chat_conversation_cursor_loader.h"
#include "features/chat/domain/history/chat_reconciliation_generation_token.h"
#include "features/chat/model/chat_conversation_list_item.h"
#include "features/chat/model/dm_conversation_summary.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/events/chat_realtime_conversation_updated_event.h"
#include "features/chat/model/events/message_created_event_data.h"
#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan {

class ChatApi;

// The chat store's conversation list: the cursor pages loaded from the server and their paging state, the local
// list changes a loaded page must not undo, and the conversations whose detail is being refreshed. It turns
// server items and messages into the summaries of the list.
class ChatStoreConversationList final : public QObject {
  Q_OBJECT
 public:
  // What the conversation list needs from the store.
  struct Port {
    // Whether the store's lifecycle gate is open.
    std::function<bool()> isOpen;
    std::function<FriendDmSnapshot()> snapshot;
    // Replaces the snapshot's conversations and stamps it; neither saves nor emits.
    std::function<void(QList<DmConversationSummary> conversations)> setConversations;
    std::function<void()> emitSnapshot;
    std::function<QCoro::Task<void>()> persistAndEmit;
    // Reloads the first page and saves; raises when that failed.
    std::function<QCoro::Task<void>()> refreshConversations;
    // A token of the collection generation, taken by every page load; a later load or a removal moves it on.
    std::function<ChatReconciliationGenerationToken()> beginCollection;
    std::function<bool(const ChatReconciliationGenerationToken& token)> isCurrent;
    // Loads the conversation's detail into the list unless the token went stale; raises when that failed.
    std::function<QCoro::Task<std::optional<DmConversationSummary>>(QString conversationId,
                                                                    ChatReconciliationGenerationToken token)>
        fetchDetail;
    // Whether the conversation is on screen.
    std::function<bool(const QString& conversationId)> isForeground;
    // The unread count the account view shows for the server's count.
    std::function<qint64(const QString& conversationId, const QString& type, qint64 count)> effectiveUnreadCount;
    // Keeps an agent conversation unread until a read receipt arrives; neither saves nor emits.
    std::function<void(const QString& conversationId)> markAgentConversationUnreadLocally;
    std::function<Instant()> now;
  };

  // What a first page load captures before it is asked for.
  struct FirstPageRequest {
    ChatReconciliationGenerationToken token;
    qint64 listMutationMark = 0;
  };

  ChatStoreConversationList(std::shared_ptr<ChatApi> api, QString currentUserId, Port port);
  ~ChatStoreConversationList() override;

  // ---- Paging ----
  bool canLoadMoreConversations() const;
  bool isLoadingMoreConversations() const;
  std::exception_ptr loadMoreConversationsError() const;
  // Appends the next page, one load at a time; emits when it starts and when it fails. A stale cursor reloads
  // the first page instead.
  QCoro::Task<void> loadMoreConversations();
  // Takes the collection token and the list mark, and cancels a next page load.
  FirstPageRequest beginFirstPage();
  QCoro::Task<ChatConversationCursorPage> loadFirstPage(std::function<bool()> isActive = nullptr) const;
  // The first page's supported items replace `current`, keeping local changes made after the mark; paging
  // starts again from its cursor.
  QList<DmConversationSummary> mergeFirstPage(const QList<DmConversationSummary>& current, qint64 listMutationMark,
                                              const QList<ChatConversationListItem>& items,
                                              const std::optional<QString>& nextCursor);

  // ---- Local changes ----
  // A loaded page requested before this does not undo the conversation's summary.
  void markLocalMutation(const QString& conversationId);
  void forgetLocalMutation(const QString& conversationId);
  // Forgets the paging and the local changes.
  void clear();
  void clearDetailRefreshes();

  // ---- Summaries ----
  // The item as a summary in the list (sorted), marked as a local change.
  DmConversationSummary upsertConversationSummary(const ChatConversationListItem& item,
                                                  std::optional<bool> pinnedOverride = std::nullopt);
  // Shows the message as the conversation's latest; a conversation not listed is added only for a known type.
  void touchConversationForMessage(const QString& conversationId, const QString& preview, const Instant& time,
                                   const std::optional<QString>& conversationType = std::nullopt,
                                   const QString& senderName = QString(), bool isMentionedMe = false);
  bool isCurrentConversationSummaryForMessage(const DmMessage& message) const;
  // The conversations with the conversation's preview and unread count cleared at the time.
  QList<DmConversationSummary> clearConversationPreviewLocally(const Instant& time,
                                                               const QString& conversationId) const;
  // Whether the snapshot changed.
  bool ensureMessageCreatedSummary(const MessageCreatedEventData& event, bool equivalent, bool sameServerId,
                                   const DmMessage& storedMessage, bool summaryShowsPlaceholder);
  void handleConversationUpdated(const ChatRealtimeConversationUpdatedEvent& event);

  // ---- Detail ----
  // One refresh per conversation at a time; failures are swallowed.
  QCoro::Task<void> refreshConversationDetailSilently(QString conversationId, ChatReconciliationGenerationToken token);

 private:
  std::optional<DmConversationSummary> summaryFor(const QString& conversationId) const;
  // Ends the loading state of a next page whose answer went stale, unless another load took over since.
  void endDroppedNextPage(qint64 load);
  // Supported items as summaries, in page order.
  QList<DmConversationSummary> summariesFromPage(const QList<ChatConversationListItem>& items) const;
  DmConversationSummary summaryFromConversationListItem(const ChatConversationListItem& item,
                                                        std::optional<bool> pinnedOverride) const;
  static bool shouldKeepLocalConversationPreview(const std::optional<DmConversationSummary>& existing,
                                                 const ChatConversationListItem& item);
  static bool shouldKeepExistingGroupMembers(const std::optional<DmConversationSummary>& existing,
                                             const ChatConversationListItem& item);
  static bool shouldKeepExistingUnavailableGroupState(const std::optional<DmConversationSummary>& existing,
                                                      const ChatConversationListItem& item);
  static bool isSupportedConversationType(const ChatConversationListItem& item);
  static std::optional<QString> normalizedConversationType(const std::optional<QString>& type);
  static std::optional<QString> reliableConversationTypeForMessage(const DmMessage& message);
  static QString senderNameForConversationSummary(const DmMessage& message);
  bool messageMentionsCurrentUser(const std::optional<JsonObject>& metadata) const;
  bool isHiddenAgentPrivateMessage(const MessageCreatedEventData& event) const;

  QString m_currentUserId;
  Port m_port;
  ChatConversationCursorLoader m_cursorLoader;
  ChatConversationPaginationState m_pagination;
  // Moves on with every next page load, first page and clear.
  qint64 m_nextPageLoad = 0;
  ChatConversationListReconciler m_reconciler;
  QSet<QString> m_detailRefreshesInFlight;
};

}  // namespace tovan
