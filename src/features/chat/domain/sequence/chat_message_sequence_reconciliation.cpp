/*
 * Gives agent replies without a sequence of their own the position of the user message they
 * answer, by writing that message's sequence into the reply's metadata. Reconciling a list takes
 * two passes: the first indexes the user messages by conversation and server id, the second looks
 * up each reply's source and copies the reply with the anchor. Reading a display sequence falls
 * back to that anchor. Two further helpers work on metadata alone, to carry an anchor over or drop
 * it. No state is kept between calls.
 */
#include "features/chat/domain/sequence/chat_message_sequence_reconciliation.h"

#include <QHash>
#include <utility>

#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"

namespace tovan {

using namespace chat_metadata_keys;
using chat_message_fields::hasSenderType;
using chat_message_fields::mapValue;
using chat_message_fields::serverId;

namespace {

// (conversation id, trimmed server id) of a user message → its sequence.
using SourceSequences = QHash<std::pair<QString, QString>, qint64>;

SourceSequences sourceSequences(const QList<DmMessage>& messages) {
  SourceSequences sequences;
  for (const DmMessage& message : messages) {
    if (std::optional<ChatAgentDisplayAnchorSource> source = chatAgentDisplayAnchorSource(message)) {
      // Inserting replaces an equal key, so of two user messages with the same ids the later one
      // in the list decides the sequence.
      sequences.insert({std::move(source->conversationId), std::move(source->serverMessageId)}, source->sequence);
    }
  }
  return sequences;
}

// Every condition that is not met returns the message as it came. With a user message "m1" at
// sequence 7, a reply in the same conversation naming "m1" as its source gets the anchor 7.
DmMessage reanchor(const DmMessage& message, const SourceSequences& sources) {
  if (sources.isEmpty() || !canTakeAgentDisplayAnchor(message)) return message;
  const std::optional<JsonObject> agent = mapValue(message.metadata(), kAgent);
  if (!agent) return message;
  const std::optional<QString> sourceId = chat_message_fields::nonBlankTrimmedString(agent->value(kSourceMessageId));
  if (!sourceId) return message;
  // The conversation id is part of the key, so an equal server id in another conversation does not
  // match.
  const auto source = sources.constFind({message.conversationId(), *sourceId});
  if (source == sources.cend()) return message;
  // An anchor already present does not stop this: one that differs from the source's sequence is
  // replaced.
  return withAgentDisplayAnchorSequence(message, *source);
}

}  // namespace

std::optional<ChatAgentDisplayAnchorSource> chatAgentDisplayAnchorSource(const DmMessage& message) {
  const std::optional<qint64>& sequence = message.conversationSeq();
  if (!sequence || *sequence < 1 || !hasSenderType(message, QLatin1StringView("user"))) return std::nullopt;
  std::optional<QString> id = serverId(message);
  if (!id) return std::nullopt;
  return ChatAgentDisplayAnchorSource{message.conversationId(), std::move(*id), *sequence};
}

bool canTakeAgentDisplayAnchor(const DmMessage& message) {
  if (!hasSenderType(message, QLatin1StringView("agent")) || !serverId(message)) return false;
  // Zero and negative sequences count as missing, so such a reply can still be anchored.
  return !message.conversationSeq() || *message.conversationSeq() < 1;
}

std::optional<qint64> positiveAgentDisplayAnchorSequence(const std::optional<JsonObject>& metadata) {
  const std::optional<JsonObject> agent = mapValue(metadata, kAgent);
  if (!agent) return std::nullopt;
  const JsonValue& value = agent->value(kDisplayAnchorSequence);
  if (!value.isInteger() || value.toInteger() <= 0) return std::nullopt;
  return value.toInteger();
}

std::optional<qint64> chatMessageDisplaySequence(const DmMessage& message) {
  if (!serverId(message)) return std::nullopt;
  // The message's own sequence wins over an anchor: sequence 12 with anchor 7 is shown at 12.
  if (message.conversationSeq() && *message.conversationSeq() >= 1) return message.conversationSeq();
  if (hasSenderType(message, QLatin1StringView("agent"))) return positiveAgentDisplayAnchorSequence(message.metadata());
  return std::nullopt;
}

QList<DmMessage> reconcileAgentDisplayAnchorSequences(const QList<DmMessage>& messages) {
  // The index is complete before the first reply is handled, so a reply may stand ahead of its
  // source in the list.
  const SourceSequences sources = sourceSequences(messages);
  if (sources.isEmpty()) return messages;
  QList<DmMessage> result;
  result.reserve(messages.size());
  for (const DmMessage& message : messages) result.append(reanchor(message, sources));
  return result;
}

DmMessage reconcileAgentDisplayAnchorSequence(const QList<DmMessage>& messages, const DmMessage& message) {
  // Tested before the index is built, so a message that cannot change does not cost a pass through
  // the list.
  if (!canTakeAgentDisplayAnchor(message)) return message;
  return reanchor(message, sourceSequences(messages));
}

DmMessage withAgentDisplayAnchorSequence(const DmMessage& message, qint64 sourceSequence) {
  const std::optional<JsonObject> agent = mapValue(message.metadata(), kAgent);
  if (!agent) return message;
  const JsonValue& current = agent->value(kDisplayAnchorSequence);
  if (current.isInteger() && current.toInteger() == sourceSequence) return message;

  JsonObject anchored = *agent;
  anchored.insert(kDisplayAnchorSequence, sourceSequence);
  // Reading the metadata without a check relies on the agent map having been found in it. The map
  // is edited as a copy and put back, which keeps its other keys and those around it.
  JsonObject metadata = *message.metadata();
  metadata.insert(kAgent, anchored);
  return message.copyWith({.metadata = std::move(metadata)});
}

std::optional<JsonObject> preserveAgentDisplayAnchorSequence(const std::optional<JsonObject>& existing,
                                                             const std::optional<JsonObject>& incoming) {
  // An incoming anchor wins: 9 over an existing 7 stays 9, and only when it is missing or not
  // positive is the 7 carried over.
  if (positiveAgentDisplayAnchorSequence(incoming)) return incoming;
  const std::optional<qint64> anchor = positiveAgentDisplayAnchorSequence(existing);
  if (!anchor) return incoming;
  // Starts from an empty object when no metadata comes in, so the anchor survives an update
  // without any.
  JsonObject result = incoming.value_or(JsonObject());
  JsonObject agent = result.value(kAgent).toObject();
  agent.insert(kDisplayAnchorSequence, *anchor);
  result.insert(kAgent, agent);
  return result;
}

std::optional<JsonObject> removeAgentDisplayAnchorSequence(const std::optional<JsonObject>& metadata) {
  const std::optional<JsonObject> agent = mapValue(metadata, kAgent);
  if (!agent || !agent->contains(kDisplayAnchorSequence)) return metadata;
  JsonObject stripped = *agent;
  stripped.remove(QString(kDisplayAnchorSequence));
  JsonObject result = *metadata;
  result.insert(kAgent, stripped);
  return result;
}

}  // namespace tovan
