/*
 * Builds what an outgoing message needs as plain values: the local message, its retry and the
 * command envelope for either. For a new message, the preparation derives metadata from the
 * snapshot, the builder puts it into the message, and the send command copies its fields from that
 * message. A retry starts from a stored message instead, and the presence of a server id tells
 * which of the two commands fits. The snapshot is only read, so storing and sending the results is
 * left to the caller.
 */
#include "features/chat/domain/outgoing/chat_outgoing_message_builder.h"

#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/outgoing/chat_outgoing_live_order_metadata.h"
#include "features/chat/domain/outgoing/chat_outgoing_targeting_metadata.h"
#include "features/chat/model/chat_wire_words.h"
#include "features/chat/model/commands/message_retry_command_payload.h"
#include "features/chat/model/commands/message_send_command_payload.h"
#include "shared/utils/models/chat_message_delivery_state.h"

namespace tovan {

using chat_message_fields::equalsNormalized;

// A conversation missing from the snapshot is no error: the first loop finds nothing and the
// mentions alone decide.
bool isAgentDirectedSend(const FriendDmSnapshot& snapshot, const QString& conversationId,
                         const QList<MessageMentionTarget>& mentionTargets) {
  for (const DmConversationSummary& summary : snapshot.conversations()) {
    if (summary.conversationId() == conversationId && equalsNormalized(summary.type(), QLatin1StringView("agent"))) {
      return true;
    }
  }
  for (const MessageMentionTarget& target : mentionTargets) {
    if (equalsNormalized(target.targetType, QLatin1StringView("agent"))) return true;
  }
  return false;
}

ChatOutgoingPreparation prepareOutgoingMessage(const FriendDmSnapshot& snapshot, const QString& conversationId,
                                               const QList<MessageMentionTarget>& mentionTargets) {
  ChatOutgoingPreparation prepared;
  prepared.agentDirected = isAgentDirectedSend(snapshot, conversationId, mentionTargets);
  // The anchor is worked out from the messages held so far, so this has to run before the new
  // message is stored. A conversation without an entry gives an empty list.
  prepared.metadata =
      attachLocalOutgoingDisplayAnchor(snapshot.messagesByConversation().value(conversationId), std::nullopt);
  // Targeting is added on top of the metadata that already holds the anchor; passing anything else
  // here would lose the anchor.
  if (prepared.agentDirected) prepared.metadata = attachLocalOutgoingTargeting(mentionTargets, prepared.metadata);
  return prepared;
}

QString outgoingAttachmentsContentType(const QList<MessageAttachmentRef>& attachments) {
  for (const MessageAttachmentRef& attachment : attachments) {
    // One attachment of another kind decides for the whole list, so an image plus a file gives
    // "multimodal". An empty list ends as "image", which is why buildLocalOutgoingMessage tests
    // for emptiness before calling.
    if (!equalsNormalized(attachment.kind, QLatin1StringView("image"))) return QStringLiteral("multimodal");
  }
  return QStringLiteral("image");
}

QString chatAttachmentPreview(const MessageAttachmentRef& attachment) {
  if (attachment.kind == QLatin1StringView("image")) return QStringLiteral("[图片]");
  return QStringLiteral("[文件] ") + attachment.name;
}

QString chatMessagePreview(const DmMessage& message) {
  // Attachments win over text: an image sent with a caption is previewed by the image marker,
  // without the caption.
  if (!message.attachments().isEmpty()) return chatAttachmentPreview(message.attachments().constFirst());
  return message.content();
}

DmMessage buildLocalOutgoingMessage(const QString& conversationId, const QString& text,
                                    const QList<MessageAttachmentRef>& attachments,
                                    const ChatOutgoingPreparation& prepared, const QString& currentUserId,
                                    const QString& clientMessageId, const Instant& now) {
  // No messageId is given, so clientMessageId is what identifies the message until a server id is
  // recorded. The live-order flag goes into a copy of the metadata, leaving prepared unchanged.
  return DmMessage({
      .conversationId = conversationId,
      .clientMessageId = clientMessageId,
      .senderType = QString(chat_wire::kSenderUser),
      .senderUserId = currentUserId,
      .avatarUrl = QString(),
      .content = text.trimmed(),
      .contentType =
          attachments.isEmpty() ? QString(chat_wire::kContentText) : outgoingAttachmentsContentType(attachments),
      .status = QString(chat_wire::kSending),
      .createdAt = now.toUtc(),
      .metadata = attachLocalOutgoingLiveOrder(prepared.metadata),
      .attachments = attachments,
  });
}

bool isRetryableOutgoingMessage(const std::optional<DmMessage>& message) {
  return message &&
         chatMessageDeliveryStateFromWireValue(message->status()) == ChatMessageDeliveryState::retryableFailure;
}

DmMessage prepareOutgoingRetryMessage(const QList<DmMessage>& conversationMessages, const DmMessage& message,
                                      const Instant& now) {
  // Naming failedReasonCode with no value clears the old code, which would otherwise stay on a
  // message that is sending again.
  const DmMessage sending =
      message.copyWith({.status = QString(chat_wire::kSending), .failedReasonCode = std::nullopt});
  return prepareLocalOutgoingRetryDisplay(conversationMessages, sending, now.toUtc());
}

bool hasOutgoingServerId(const DmMessage& message) { return chat_message_fields::serverId(message).has_value(); }

ChatCommandEnvelope messageSendCommand(const DmMessage& message, const std::optional<MessageAgentContext>& agentContext,
                                       const QList<MessageMentionTarget>& mentionTargets) {
  return ChatCommandEnvelope::of(MessageSendCommandPayload(message.conversationId(), message.clientMessageId(),
                                                           message.content(), message.contentType(), agentContext,
                                                           message.attachments(), mentionTargets));
}

ChatCommandEnvelope messageRetryCommand(const DmMessage& message) {
  // Without a server id the payload would carry an empty string, so call this only when
  // hasOutgoingServerId holds.
  return ChatCommandEnvelope::of(MessageRetryCommandPayload(
      message.conversationId(), message.messageId().value_or(QString()).trimmed(), message.clientMessageId()));
}

}  // namespace tovan
