#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <optional>

#include "core/time/instant.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/friend_dm_snapshot.h"

// How the store records the outcome of a send (failure codes in chat_local_failure_codes.h):
// - First send, socket unusable: upsert withLocalSendFailure(message, kSocketUnavailable), touch, persist and emit,
//   send log with chatSocketUnavailableLogText("message.send"); no watchdog.
// - Any other local failure (a later socket check, a write that threw, the ack timeout):
//   updateOutgoingMessageStatus(snapshot, clientId, conversationId, code, the message's server id, "failed", now).
// - A "message.status_updated" with a status other than "sent" or "failed": updateOutgoingMessageStatus with the
//   payload's code, server id and the normalised status.
// - setForegroundConversation, for the conversation being left: discardNotSentMessages; emit when it gives a
//   snapshot.
namespace tovan {

// A copy with status "failed" and the code.
DmMessage withLocalSendFailure(const DmMessage& message, QLatin1StringView failureCode);

// Finds the message (status "failed": server id first, then the client placeholder; otherwise the client
// placeholder first) and upserts a copy with the given server id (else its own), the status and the code (none
// clears it). None when no message matches.
std::optional<ChatMessageUpsertResult> updateOutgoingMessageStatus(const FriendDmSnapshot& snapshot,
                                                                   const QString& clientMessageId,
                                                                   const QString& conversationId,
                                                                   const std::optional<QString>& failureCode,
                                                                   const std::optional<QString>& serverMessageId,
                                                                   const QString& status, const Instant& now);

// The snapshot without the conversation's "not_sent" messages (its entry removed when none remain) and updated
// now; none when it holds no such message.
std::optional<FriendDmSnapshot> discardNotSentMessages(const FriendDmSnapshot& snapshot, const QString& conversationId,
                                                       const Instant& now);

// The send log's error text of an unusable socket: for "message.retry" the retry text, otherwise the send text.
QString chatSocketUnavailableLogText(QStringView command);

}  // namespace tovan
