#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/domain/outgoing/chat_outgoing_targeting.h"
#include "features/chat/model/commands/chat_command_envelope.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/friend_dm_snapshot.h"
#include "features/chat/model/message_attachment_ref.h"
#include "features/chat/model/message_mention_target.h"

// How the store builds what it sends:
// - sendText(conversationId, text, mentions): after the read-only check,
//     prepared = prepareOutgoingMessage(snapshot, conversationId, mentions);
//     message = buildLocalOutgoingMessage(conversationId, text, {}, prepared, currentUserId, newClientMessageId(),
//                                         now);
//   then the first send with prepared.agentDirected, the mentions and chatMessagePreview(message).
// - sendAttachments(attachments, text, conversationId, mentions): after the read-only check, nothing for an empty
//   list; otherwise the same with the attachments (content type "image" or "multimodal", preview of the first
//   attachment).
// - The first send writes messageSendCommand(message, std::nullopt, mentions).
// - retryMessage(clientId, conversationId): message = findChatMessageByClientMessageId(...); nothing unless
//   isRetryableOutgoingMessage(message); retried = prepareOutgoingRetryMessage(conversation messages, *message,
//   now); register the retry attempt, upsert, touch the conversation with chatMessagePreview(retried) and its
//   created_at, persist and emit; then hasOutgoingServerId(retried) ? messageRetryCommand(retried) :
//   messageSendCommand(retried, targeting.agentContext, targeting.mentionTargets) with the targeting of
//   readLocalOutgoingTargeting(retried.metadata()).
namespace tovan {

// The snapshot's summary of the conversation has the type "agent" (trimmed, case-insensitive), or a mention
// target's type is "agent" (trimmed, case-insensitive).
bool isAgentDirectedSend(const FriendDmSnapshot& snapshot, const QString& conversationId,
                         const QList<MessageMentionTarget>& mentionTargets);

struct ChatOutgoingPreparation {
  bool agentDirected = false;
  // The display anchor over the conversation's current messages, and for an agent-directed send the targeting
  // mark with the mention targets.
  JsonObject metadata;
};

ChatOutgoingPreparation prepareOutgoingMessage(const FriendDmSnapshot& snapshot, const QString& conversationId,
                                               const QList<MessageMentionTarget>& mentionTargets);

// "image" when every attachment's kind, trimmed and lower-cased, is "image"; otherwise "multimodal".
QString outgoingAttachmentsContentType(const QList<MessageAttachmentRef>& attachments);
// "[图片]" for the kind exactly "image", else "[文件] " followed by the name.
QString chatAttachmentPreview(const MessageAttachmentRef& attachment);
// The preview of the first attachment when there is one, else the content.
QString chatMessagePreview(const DmMessage& message);

// A new local message, status "sending": the trimmed text, content type "text" without attachments (else by
// outgoingAttachmentsContentType), sender "user" with the current user id, created now (UTC), and the prepared
// metadata with "local_outgoing_live_order" = true.
DmMessage buildLocalOutgoingMessage(const QString& conversationId, const QString& text,
                                    const QList<MessageAttachmentRef>& attachments,
                                    const ChatOutgoingPreparation& prepared, const QString& currentUserId,
                                    const QString& clientMessageId, const Instant& now);

// A message exists and its delivery state is a retryable failure ("failed"); "not_sent" and every other status
// cannot be retried.
bool isRetryableOutgoingMessage(const std::optional<DmMessage>& message);
// The message sending again, failure code cleared, re-anchored at the end of the conversation and created now.
DmMessage prepareOutgoingRetryMessage(const QList<DmMessage>& conversationMessages, const DmMessage& message,
                                      const Instant& now);
// A retried message with a server id is retried on the server ("message.retry"); one without is sent again.
bool hasOutgoingServerId(const DmMessage& message);

// "message.send" for the message: its conversation id, client id, content, content type and attachments.
ChatCommandEnvelope messageSendCommand(const DmMessage& message, const std::optional<MessageAgentContext>& agentContext,
                                       const QList<MessageMentionTarget>& mentionTargets);
// "message.retry" for a message with a server id (trimmed).
ChatCommandEnvelope messageRetryCommand(const DmMessage& message);

}  // namespace tovan
