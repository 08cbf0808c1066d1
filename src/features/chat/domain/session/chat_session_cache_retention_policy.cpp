/*
 * Builds the reduced snapshot that outlives a session, tells when it has aged out and lifts its
 * retained mark. retain works in two passes: it first filters, sorts and trims the messages, then
 * rewrites the summaries from what was kept. A summary without kept messages is dropped, while
 * kept messages stay even if no summary names their conversation.
 */
#include "features/chat/domain/session/chat_session_cache_retention_policy.h"

#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan {

FriendDmSnapshot ChatSessionCacheRetentionPolicy::retain(const FriendDmSnapshot& snapshot, const Instant& now,
                                                         ChatSessionEndReason reason) const {
  FriendDmSnapshot::MessagesByConversation kept;
  for (auto it = snapshot.messagesByConversation().cbegin(); it != snapshot.messagesByConversation().cend(); ++it) {
    QList<DmMessage> sent;
    for (const DmMessage& message : it.value()) {
      if (chat_message_fields::serverId(message) &&
          chatMessageDeliveryStateFromWireValue(message.status()) == ChatMessageDeliveryState::sent) {
        sent.append(message);
      }
    }
    if (sent.isEmpty()) continue;
    sent = sortConversationMessagesForDisplay(std::move(sent));
    // The newest stand at the end in display order, so the cut is taken from the front: with a
    // limit of 50, 53 messages lose the first 3. The limit must be at least 1, as the last kept
    // message is read for the summary.
    if (sent.size() > maxMessagesPerConversation) sent.remove(0, sent.size() - maxMessagesPerConversation);
    kept.insert(it.key(), sent);
  }

  QList<DmConversationSummary> conversations;
  for (const DmConversationSummary& summary : snapshot.conversations()) {
    const auto messages = kept.constFind(summary.conversationId());
    if (messages == kept.constEnd()) continue;
    const DmMessage& last = messages->constLast();
    const QString content = last.content().trimmed();
    conversations.append(
        summary.copyWith({.isMentionedMe = false,
                          .lastMessagePreview = content.isEmpty() ? summary.lastMessagePreview() : content,
                          .unreadCount = 0,
                          .updatedAt = last.createdAt()}));
  }

  const Instant at = now.toUtc();
  // Built anew rather than copied, so a snapshot field not named here is not carried over.
  return FriendDmSnapshot({.conversations = std::move(conversations),
                           .messagesByConversation = std::move(kept),
                           .updatedAt = at,
                           .retainedAt = at,
                           .retentionReason = chatSessionEndReasonValue(reason)});
}

bool ChatSessionCacheRetentionPolicy::isExpired(const FriendDmSnapshot& snapshot, const Instant& now) const {
  const std::optional<Instant>& retainedAt = snapshot.retainedAt();
  // Compares in microseconds: the default 30 days are 2,592,000 s, or 2,592,000,000,000
  // microseconds, which needs the 64-bit type of maxAgeSeconds.
  return retainedAt && now.microsSinceEpoch() - retainedAt->microsSinceEpoch() > maxAgeSeconds * 1'000'000;
}

FriendDmSnapshot ChatSessionCacheRetentionPolicy::unlock(const FriendDmSnapshot& snapshot) {
  return snapshot.copyWith({.retainedAt = std::nullopt, .retentionReason = std::nullopt});
}

}  // namespace tovan
