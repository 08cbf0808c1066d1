#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/domain/account_view/chat_account_view_version_tracker.h"
#include "features/chat/model/dm_conversation_summary.h"
#include "features/chat/model/events/chat_realtime_conversation_history_updated_event.h"
#include "features/chat/model/events/chat_realtime_conversation_unread_updated_event.h"
#include "features/chat/model/events/chat_realtime_conversation_view_updated_event.h"

namespace tovan {

class ChatApi;

// The chat store's account view: the versions of the account's read and unread views per conversation, the
// read receipts being sent, and the agent conversations marked unread locally. It applies unread counts and read
// receipts to the conversation summaries and decides whether a view or history event applies.
class ChatStoreAccountView final : public QObject {
  Q_OBJECT
 public:
  // What the account view needs from the store.
  struct Port {
    std::function<std::optional<DmConversationSummary>(const QString& conversationId)> summaryFor;
    // Replaces the summary of the same conversation and marks it locally changed; neither saves nor emits.
    std::function<void(const DmConversationSummary& summary)> replaceSummary;
    std::function<QCoro::Task<void>()> persistAndEmit;
    std::function<void()> requestSyncRecovery;
    // Whether the conversation is on screen.
    std::function<bool(const QString& conversationId)> isForeground;
  };

  ChatStoreAccountView(std::shared_ptr<ChatApi> api, QString currentUserId, Port port);
  ~ChatStoreAccountView() override;

  // Applies the current user's unread count or read receipt in version order, then saves and emits when a
  // summary changed; a conversation on screen counted unread is read again.
  QCoro::Task<void> handleUnreadUpdated(ChatRealtimeConversationUnreadUpdatedEvent event);
  // Whether the current user's view or history event applies; a skipped version requests sync recovery.
  bool acceptView(const ChatRealtimeConversationViewUpdatedEvent& event);
  bool acceptHistory(const ChatRealtimeConversationHistoryUpdatedEvent& event);
  // Sends a read receipt (one at a time per conversation) and applies the answer. Never raises.
  QCoro::Task<void> markConversationRead(QString conversationId);
  // Keeps an agent conversation unread (at least 1) until a read receipt arrives; neither saves nor emits.
  void markAgentConversationUnreadLocally(const QString& conversationId);
  // The server's count, raised to 1 for an agent conversation marked unread locally.
  qint64 effectiveUnreadCount(const QString& conversationId, const QString& type, qint64 count) const;
  // Forgets the versions, the receipts in flight and the local unread marks.
  void clear();

 private:
  // True for apply; a recover decision requests sync recovery.
  bool canApply(ChatAccountViewEventDecision decision);
  // Whether the summary changed.
  bool applyAuthoritativeUnreadCount(const ChatRealtimeConversationUnreadUpdatedEvent& event);
  bool applyAuthoritativeReadReceipt(const ChatReadReceiptData& receipt);

  std::shared_ptr<ChatApi> m_api;
  QString m_currentUserId;
  Port m_port;
  ChatAccountViewVersionTracker m_versions;
  QSet<QString> m_readReceiptsInFlight;
  QSet<QString> m_locallyUnreadAgentConversations;
};

}  // namespace tovan
