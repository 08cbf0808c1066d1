#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/model/dm_message.h"

// The one display order of a conversation's messages, and the marks that keep a local outgoing message at a
// stable place ("local_outgoing_display_anchor_sequence", "local_outgoing_display_retry_at").
//
// Messages fall into four buckets shown in this order: server messages without any sequence; messages with a
// display sequence or a local anchor (by sequence, a server message at N before a local one anchored at N);
// live messages without either; the agent reply that is still streaming. Within a bucket, by display time,
// creation time and a stable key.
namespace tovan {

// Negative when a is shown before b, zero when the order does not tell them apart, positive otherwise.
// A strict weak order; messages of different conversations order by conversation id first.
int compareConversationMessagesForDisplay(const DmMessage& a, const DmMessage& b);
// The messages sorted with compareConversationMessagesForDisplay; equal ones keep their order.
QList<DmMessage> sortConversationMessagesForDisplay(QList<DmMessage> messages);
// Tells the sort that this list (by its buffer, while it is unchanged) is in display order already, in place of
// what it knew of the list this one replaces (usually stale by now).
void rememberDisplayOrderedList(const QList<DmMessage>& sorted, const QList<DmMessage>& replacing = {});

// Where a stable sort puts the message among messages already in display order: after those shown before it,
// before those shown after it, and among equal ones at the preferred index (clamped), or after them all when
// the preferred index is negative.
qsizetype chatMessageDisplayInsertionIndex(const QList<DmMessage>& sorted, const DmMessage& message,
                                           qsizetype preferredIndex = -1);

// The retry time; else, for the streaming agent reply, its last activity; else, for an agent message with a
// server id, its "agent" → "display_anchor_at"; else "created_at". In UTC.
Instant chatMessageDisplayTime(const DmMessage& message);
// "agent" → "last_active_at" when it parses, else "created_at". In UTC.
Instant activeAgentStreamingSortTime(const DmMessage& message);
// The agent reply that is still growing: status "sending", a task id and a task status "waiting" or
// "processing", or "completed" while its announced result message has not arrived. Never a process event.
bool isActiveAgentStreamingMessage(const DmMessage& message);
// "agent_event" is a map with a non-blank text "kind".
bool isAgentProcessEventMessage(const DmMessage& message);

// A copy of the metadata anchored after the largest display sequence of the messages (0 when none has one).
JsonObject attachLocalOutgoingDisplayAnchor(const QList<DmMessage>& messages,
                                            const std::optional<JsonObject>& metadata);
// The retried message re-anchored at the current largest sequence, created and shown at now.
DmMessage prepareLocalOutgoingRetryDisplay(const QList<DmMessage>& messages, const DmMessage& message,
                                           const Instant& now);
// The message carries a readable retry time.
bool hasLocalOutgoingDisplayRetry(const DmMessage& message);
// None stays none; metadata without the anchor is returned unchanged; otherwise a copy without it, none when
// nothing else is left.
std::optional<JsonObject> removeLocalOutgoingDisplayAnchor(const std::optional<JsonObject>& metadata);
// Sender type "user" and "sender_user_id" exactly the current user id.
bool isCurrentUserOutgoing(const DmMessage& message, const QString& currentUserId);

// Restore pass 2: the current user's "not_sent" local messages become "failed" (keeping their failure code, else
// "LOCAL_SOCKET_UNAVAILABLE"); the current user's sending or failed local messages without an anchor are
// anchored after the largest display sequence created at or before them. The result is sorted.
QList<DmMessage> reconcileLocalOutgoingDisplayAnchors(const QList<DmMessage>& messages, const QString& currentUserId);
// Restore pass 1: the current user's "sending" messages created 10 s or more before now become "failed" with
// "LOCAL_ACK_TIMEOUT". Order kept.
QList<DmMessage> reconcileRestoredLocalOutgoingDeliveryStates(const QList<DmMessage>& messages,
                                                              const QString& currentUserId, const Instant& now);

}  // namespace tovan
