#pragma once

#include <QHash>
#include <QString>
#include <optional>

#include "features/chat/domain/account_view/chat_account_read_watermark.h"

namespace tovan {

struct ChatReadReceiptData;
struct ChatRealtimeConversationViewUpdatedEvent;
struct ChatRealtimeConversationHistoryUpdatedEvent;

// What to do with an account-view event, in index order.
enum class ChatAccountViewEventDecision { apply, ignore, recover };

// Keeps the account's last sync version and, per conversation, the last unread state version, view version
// and visibility generation, so that account-view events are applied in version order: stale and repeated ones
// are ignored, a skipped version asks for sync recovery. Recover decisions still record the new versions.
class ChatAccountViewVersionTracker {
 public:
  // "conversation.unread_updated". No sync version: recover, nothing recorded.
  ChatAccountViewEventDecision acceptUnread(const QString& conversationId, std::optional<qint64> stateVersion,
                                            std::optional<qint64> syncVersion);
  // "conversation.view_updated" and "conversation.history_updated" share one versioning.
  ChatAccountViewEventDecision acceptView(const ChatRealtimeConversationViewUpdatedEvent& event);
  ChatAccountViewEventDecision acceptHistory(const ChatRealtimeConversationHistoryUpdatedEvent& event);
  // Refused only when its state version is below the conversation's last one; an accepted receipt records its
  // state version and replaces the conversation's watermark.
  bool acceptReadReceipt(const ChatReadReceiptData& receipt);
  // Forgets every version and watermark.
  void clear();

  std::optional<qint64> lastSyncVersion() const { return m_lastSyncVersion; }
  std::optional<ChatAccountReadWatermark> readWatermark(const QString& conversationId) const;

 private:
  struct ViewVersions {
    qint64 viewVersion = 0;
    qint64 visibilityGeneration = 0;
  };

  ChatAccountViewEventDecision acceptVersionedView(const QString& conversationId, qint64 syncVersion,
                                                   qint64 viewVersion, qint64 visibilityGeneration);

  std::optional<qint64> m_lastSyncVersion;
  QHash<QString, qint64> m_unreadStateVersions;
  QHash<QString, ChatAccountReadWatermark> m_readWatermarks;
  QHash<QString, ViewVersions> m_viewVersions;
};

}  // namespace tovan
