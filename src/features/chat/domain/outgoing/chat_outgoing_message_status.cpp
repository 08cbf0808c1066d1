/*
 * Records the outcome of a send by deriving new values: a failed copy of a message, an upsert with
 * its new status, or a snapshot without a conversation's unsent messages. The snapshot passed in
 * stays as it is. For the two functions that work on a snapshot, an empty result means nothing was
 * found to change, so there is nothing to publish.
 */
#include "features/chat/domain/outgoing/chat_outgoing_message_status.h"

#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/model/commands/message_retry_command_payload.h"
#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan {

DmMessage withLocalSendFailure(const DmMessage& message, QLatin1StringView failureCode) {
  return message.copyWith({.status = QStringLiteral("failed"), .failedReasonCode = QString(failureCode)});
}

std::optional<ChatMessageUpsertResult> updateOutgoingMessageStatus(const FriendDmSnapshot& snapshot,
                                                                   const QString& clientMessageId,
                                                                   const QString& conversationId,
                                                                   const std::optional<QString>& failureCode,
                                                                   const std::optional<QString>& serverMessageId,
                                                                   const QString& status, const Instant& now) {
  // The comparison ignores case and outer spaces, so " Failed " also selects the server-first
  // lookup, but the copy below stores the status as given.
  const bool failed = chat_message_fields::equalsNormalized(status, QLatin1StringView("failed"));
  const std::optional<DmMessage> found =
      findChatMessage(snapshot, clientMessageId, conversationId, serverMessageId, /*serverFirst=*/failed);
  if (!found) return std::nullopt;
  // A report without a server id must not erase one already known, hence the fallback for
  // messageId. The failure code has no fallback, so an old code does not outlive a new status.
  const DmMessage updated = found->copyWith({
      .status = status,
      .failedReasonCode = failureCode,
      .messageId = serverMessageId ? serverMessageId : found->messageId(),
  });
  return upsertChatMessage(snapshot, updated, {}, now);
}

std::optional<FriendDmSnapshot> discardNotSentMessages(const FriendDmSnapshot& snapshot, const QString& conversationId,
                                                       const Instant& now) {
  const auto& map = snapshot.messagesByConversation();
  const auto it = map.constFind(conversationId);
  if (it == map.cend()) return std::nullopt;
  QList<DmMessage> kept;
  for (const DmMessage& message : *it) {
    if (chatMessageDeliveryStateFromWireValue(message.status()) != ChatMessageDeliveryState::notSent) {
      kept.append(message);
    }
  }
  // Equal sizes mean nothing was dropped, so the map is not copied. With 3 messages, 1 of them not
  // sent, 2 are kept and a new snapshot follows.
  if (kept.size() == it->size()) return std::nullopt;
  FriendDmSnapshot::MessagesByConversation next = map;
  if (kept.isEmpty()) {
    next.remove(conversationId);
  } else {
    next.insert(conversationId, kept);
  }
  return snapshot.copyWith({.messagesByConversation = std::move(next), .updatedAt = now.toUtc()});
}

QString chatSocketUnavailableLogText(QStringView command) {
  if (command == MessageRetryCommandPayload::kCommand) {
    return QStringLiteral("本地 WebSocket 未连接，消息重试未发送到服务端。");
  }
  return QStringLiteral("本地 WebSocket 未连接，消息未发送到服务端。");
}

}  // namespace tovan
