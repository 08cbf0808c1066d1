#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/model/dm_message.h"

// Display sequences and the agent display anchor: an agent reply with a server id but no sequence of its own
// is shown at the sequence of the user message it answers ("agent" → "display_anchor_sequence").
namespace tovan {

// The positive integer under "agent" → "display_anchor_sequence"; a real number does not count.
std::optional<qint64> positiveAgentDisplayAnchorSequence(const std::optional<JsonObject>& metadata);

// None without a server id; else "conversation_seq" when it is at least 1; else, for an agent message, its
// positive agent anchor.
std::optional<qint64> chatMessageDisplaySequence(const DmMessage& message);

// What a message lends to the anchors of agent replies: a user message with a server id and a sequence of at
// least 1 lends its sequence under (conversation id, trimmed server id).
struct ChatAgentDisplayAnchorSource {
  QString conversationId;
  QString serverMessageId;
  qint64 sequence = 0;
  bool operator==(const ChatAgentDisplayAnchorSource&) const = default;
};
std::optional<ChatAgentDisplayAnchorSource> chatAgentDisplayAnchorSource(const DmMessage& message);
// An agent message with a server id and no sequence of its own: the only kind the anchor rule can change.
bool canTakeAgentDisplayAnchor(const DmMessage& message);

// Every agent message of the list without a sequence of its own is anchored at the sequence of the user
// message of the list that its "agent" → "source_message_id" names. Order kept; unchanged messages stay.
QList<DmMessage> reconcileAgentDisplayAnchorSequences(const QList<DmMessage>& messages);
// The same rule for one message against the user messages of a list.
DmMessage reconcileAgentDisplayAnchorSequence(const QList<DmMessage>& messages, const DmMessage& message);
// The agent message with its "agent" → "display_anchor_sequence" set to the sequence of its source; the message
// itself when it already holds that sequence or has no "agent" map.
DmMessage withAgentDisplayAnchorSequence(const DmMessage& message, qint64 sourceSequence);

// The incoming metadata, taking the existing positive agent anchor when it has none of its own.
std::optional<JsonObject> preserveAgentDisplayAnchorSequence(const std::optional<JsonObject>& existing,
                                                             const std::optional<JsonObject>& incoming);
// The metadata without "agent" → "display_anchor_sequence"; unchanged when it has none.
std::optional<JsonObject> removeAgentDisplayAnchorSequence(const std::optional<JsonObject>& metadata);

}  // namespace tovan
