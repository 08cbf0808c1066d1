/*
 * Judges incoming account-view events by comparing their versions with the last ones recorded, and
 * records the new ones when an event gets through. Unread, view and history events share one
 * account-wide sync version, while unread state and view versions are kept per conversation. The
 * accept methods run in the same order: look up the last versions, return early for older or
 * repeated ones without recording anything, measure any gap against the old values, then store the
 * new ones. A read receipt neither checks nor moves the sync version; it shares the unread state
 * versions with acceptUnread and replaces the watermark.
 */
#include "features/chat/domain/account_view/chat_account_view_version_tracker.h"

#include "features/chat/model/chat_read_receipt_data.h"
#include "features/chat/model/events/chat_realtime_conversation_history_updated_event.h"
#include "features/chat/model/events/chat_realtime_conversation_view_updated_event.h"

namespace tovan {

using Decision = ChatAccountViewEventDecision;

Decision ChatAccountViewVersionTracker::acceptUnread(const QString& conversationId, std::optional<qint64> stateVersion,
                                                     std::optional<qint64> syncVersion) {
  if (!syncVersion) return Decision::recover;
  const auto last = m_unreadStateVersions.constFind(conversationId);
  const std::optional<qint64> lastState =
      last == m_unreadStateVersions.constEnd() ? std::nullopt : std::optional<qint64>(*last);

  // An equal sync version passes here, because the repeat test below also needs the state version.
  if (m_lastSyncVersion && *syncVersion < *m_lastSyncVersion) return Decision::ignore;
  if (lastState && stateVersion && *stateVersion < *lastState) return Decision::ignore;
  // At the same sync version only a different state version makes the event new. With sync 7 and
  // state 3 recorded, (7, 3) and (7, none) are ignored, while (7, 4) is applied.
  if (syncVersion == m_lastSyncVersion && (!stateVersion || stateVersion == lastState)) return Decision::ignore;

  // Must run before the new versions are stored, or no gap would ever show. After sync 7, 8 is
  // next in turn and 9 means recover. Without a recorded value there is nothing to measure, so a
  // first event counts as in turn.
  const bool skipped = (m_lastSyncVersion && *syncVersion > *m_lastSyncVersion + 1) ||
                       (lastState && stateVersion && *stateVersion > *lastState + 1);
  m_lastSyncVersion = syncVersion;
  // An event without a state version moves only the sync version; the conversation keeps its last
  // state version.
  if (stateVersion) m_unreadStateVersions.insert(conversationId, *stateVersion);
  return skipped ? Decision::recover : Decision::apply;
}

Decision ChatAccountViewVersionTracker::acceptView(const ChatRealtimeConversationViewUpdatedEvent& event) {
  return acceptVersionedView(event.conversationId, event.syncVersion, event.viewVersion, event.visibilityGeneration);
}

Decision ChatAccountViewVersionTracker::acceptHistory(const ChatRealtimeConversationHistoryUpdatedEvent& event) {
  return acceptVersionedView(event.conversationId, event.syncVersion, event.viewVersion, event.visibilityGeneration);
}

Decision ChatAccountViewVersionTracker::acceptVersionedView(const QString& conversationId, qint64 syncVersion,
                                                            qint64 viewVersion, qint64 visibilityGeneration) {
  const auto found = m_viewVersions.constFind(conversationId);
  const std::optional<ViewVersions> last =
      found == m_viewVersions.constEnd() ? std::nullopt : std::optional<ViewVersions>(*found);

  // The sync version is shared with unread events: once one has recorded 9, a view event at 8 is
  // stale even if its view version is new.
  if (m_lastSyncVersion && syncVersion < *m_lastSyncVersion) return Decision::ignore;
  // One value going back is enough to refuse the event, so neither stored value falls until
  // clear().
  if (last && (viewVersion < last->viewVersion || visibilityGeneration < last->visibilityGeneration)) {
    return Decision::ignore;
  }
  if (last && syncVersion == m_lastSyncVersion && viewVersion == last->viewVersion &&
      visibilityGeneration == last->visibilityGeneration) {
    return Decision::ignore;
  }

  // With view version 4 and generation 2 recorded, (5, 2) is in turn, while (6, 2) or (5, 4) means
  // recover.
  const bool skipped =
      (m_lastSyncVersion && syncVersion > *m_lastSyncVersion + 1) ||
      (last && (viewVersion > last->viewVersion + 1 || visibilityGeneration > last->visibilityGeneration + 1));
  m_lastSyncVersion = syncVersion;
  m_viewVersions.insert(conversationId, {viewVersion, visibilityGeneration});
  return skipped ? Decision::recover : Decision::apply;
}

bool ChatAccountViewVersionTracker::acceptReadReceipt(const ChatReadReceiptData& receipt) {
  const auto last = m_unreadStateVersions.constFind(receipt.conversationId);
  // An equal state version still passes and refreshes the watermark. A jump is accepted too: going
  // from 3 to 9 makes later unread events below 9 stale.
  if (last != m_unreadStateVersions.constEnd() && receipt.stateVersion < *last) return false;
  m_unreadStateVersions.insert(receipt.conversationId, receipt.stateVersion);
  m_readWatermarks.insert(receipt.conversationId, {.readThroughMessageId = receipt.readThroughMessageId,
                                                   .firstUnreadMessageId = receipt.firstUnreadMessageId,
                                                   .unreadCount = receipt.unreadCount,
                                                   .unreadMentionCount = receipt.unreadMentionCount,
                                                   .stateVersion = receipt.stateVersion});
  return true;
}

void ChatAccountViewVersionTracker::clear() {
  m_lastSyncVersion.reset();
  m_unreadStateVersions.clear();
  m_readWatermarks.clear();
  m_viewVersions.clear();
}

std::optional<ChatAccountReadWatermark> ChatAccountViewVersionTracker::readWatermark(
    const QString& conversationId) const {
  const auto found = m_readWatermarks.constFind(conversationId);
  if (found == m_readWatermarks.constEnd()) return std::nullopt;
  return *found;
}

}  // namespace tovan
