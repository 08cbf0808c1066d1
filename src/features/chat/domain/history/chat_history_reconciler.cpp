/*
 * Folds the copies of a conversation's messages into one list, matching them by server id, client
 * id and the result id an agent placeholder names. deduplicate() first indexes the waiting
 * placeholders, then folds the server messages and lets them take over placeholders, and last
 * keeps the local messages that nothing has replaced. The second pass must precede the third,
 * because it records what the third one skips. Input order matters too: a later copy supplies the
 * base and an earlier one fills in metadata and sequence, which is why merge() puts the current
 * messages first.
 */
#include "features/chat/domain/history/chat_history_reconciler.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include "features/chat/domain/messages/chat_message_created_field_merger.h"
#include "features/chat/domain/messages/chat_message_display_order.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"
#include "features/chat/domain/outgoing/chat_outgoing_live_order_metadata.h"
#include "features/chat/domain/sequence/chat_message_sequence_reconciliation.h"

namespace tovan {

using namespace chat_metadata_keys;
using chat_message_fields::clientId;
using chat_message_fields::hasSenderType;
using chat_message_fields::mapValue;
using chat_message_fields::serverId;

namespace {

// The result id a completed agent placeholder waits for.
std::optional<QString> agentResultId(const DmMessage& message) {
  if (!hasSenderType(message, QLatin1StringView("agent"))) return std::nullopt;
  const std::optional<JsonObject> agent = mapValue(message.metadata(), kAgent);
  if (!agent) return std::nullopt;
  const JsonValue& status = agent->value(kTaskStatus);
  // A task in any other state yields no result id, so its placeholder is handled like an ordinary
  // local message.
  if (!status.isString() || !chat_message_fields::equalsNormalized(status.toString(), QLatin1StringView("completed"))) {
    return std::nullopt;
  }
  return chat_message_fields::nonBlankTrimmedString(agent->value(kResultMessageId));
}

// Keeps what only the client knows: the existing agent anchor when the incoming has none, and non-empty
// tool traces when the incoming has none.
std::optional<JsonObject> mergeTransientMetadata(const std::optional<JsonObject>& existing,
                                                 const std::optional<JsonObject>& incoming) {
  std::optional<JsonObject> result = preserveAgentDisplayAnchorSequence(existing, incoming);
  const JsonValue& traces = chat_message_fields::valueOf(existing, kAgentToolTraces);
  if (chat_message_fields::isNonEmptyList(traces) &&
      !chat_message_fields::isNonEmptyList(chat_message_fields::valueOf(result, kAgentToolTraces))) {
    // The incoming copy may have no metadata at all; an empty object is started then, so the
    // traces are not lost.
    JsonObject withTraces = result.value_or(JsonObject());
    withTraces.insert(kAgentToolTraces, traces);
    result = std::move(withTraces);
  }
  return result;
}

// The agent's server message takes the place of the placeholder that waited for it.
DmMessage takeOverPlaceholder(const DmMessage& server, const DmMessage& placeholder, const QString& resultId) {
  const std::optional<JsonObject> finalMetadata =
      mergeAgentDurableFinalMetadata(server.metadata(), placeholder.metadata(), resultId);
  // The placeholder's client id moves onto the server message, while deduplicate() marks it
  // consumed so that no local message with that id stays beside it.
  return server.copyWith({.clientMessageId = placeholder.clientMessageId(),
                          .metadata = mergeTransientMetadata(placeholder.metadata(), finalMetadata)});
}

DmMessage mergeServerFacts(const DmMessage& existing, const DmMessage& incoming) {
  // The incoming copy is the base, so its fields replace the existing ones except where the steps
  // below bring something over.
  DmMessage base = incoming;
  const std::optional<QString> id = serverId(incoming);
  // id holds a value here, so an existing message without a result id cannot match.
  if (id && hasSenderType(incoming, QLatin1StringView("agent")) && agentResultId(existing) == id) {
    base = takeOverPlaceholder(incoming, existing, *id);
  }
  const std::optional<qint64>& incomingSeq = incoming.conversationSeq();
  const std::optional<qint64>& existingSeq = existing.conversationSeq();
  // A sequence of at least 1 wins, the incoming one first; failing that, whichever is present.
  // Existing 12 with incoming 0 gives 12, and no existing with incoming 0 gives 0. It is settled
  // before the metadata because the live-order step takes it as input.
  std::optional<qint64> sequence;
  if (incomingSeq && *incomingSeq >= 1) {
    sequence = incomingSeq;
  } else if (existingSeq && *existingSeq >= 1) {
    sequence = existingSeq;
  } else {
    sequence = incomingSeq ? incomingSeq : existingSeq;
  }
  const std::optional<JsonObject> metadata = reconcileLocalOutgoingLiveOrder(
      existing.metadata(), mergeTransientMetadata(existing.metadata(), base.metadata()), sequence);
  return base.copyWith({.conversationSeq = sequence, .metadata = metadata});
}

// Same sender type, and the local message names no sender or the same one.
bool hasCompatibleSender(const DmMessage& server, const DmMessage& local) {
  if (chat_message_fields::normalized(server.senderType()) != chat_message_fields::normalized(local.senderType())) {
    return false;
  }
  const std::optional<QString> localSender = chat_message_fields::nonBlankTrimmed(local.senderUserId());
  // A server message without a sender counts as an empty id, so it does not match a local message
  // that names one.
  return !localSender || server.senderUserId().value_or(QString()).trimmed() == *localSender;
}

bool hasAgentDisplayAnchorKey(const DmMessage& message) {
  const std::optional<JsonObject> agent = mapValue(message.metadata(), kAgent);
  // Only the presence of the key counts, whatever its value, so even a null anchor gets stripped
  // by merge().
  return agent && agent->contains(kDisplayAnchorSequence);
}

}  // namespace

QList<DmMessage> ChatHistoryReconciler::deduplicate(const QList<DmMessage>& messages) {
  // Pass 1: completed placeholders by the result id they wait for; the first one wins.
  QHash<QString, qsizetype> placeholders;
  for (qsizetype i = 0; i < messages.size(); ++i) {
    // A message that already has a server id is not waiting for one, even when its metadata names
    // a result.
    if (serverId(messages[i])) continue;
    const std::optional<QString> resultId = agentResultId(messages[i]);
    if (resultId && !placeholders.contains(*resultId)) placeholders.insert(*resultId, i);
  }

  // Pass 2: server messages in the order their ids first appear.
  QList<DmMessage> servers;
  QHash<QString, qsizetype> serverIndexById;
  QSet<QString> consumedClientIds;
  QSet<qsizetype> consumedPlaceholders;
  QHash<QString, QList<qsizetype>> serverGroupsByClientId;
  for (qsizetype i = 0; i < messages.size(); ++i) {
    const DmMessage& message = messages[i];
    const std::optional<QString> id = serverId(message);
    if (!id) continue;
    const auto kept = serverIndexById.constFind(*id);
    if (kept == serverIndexById.cend()) {
      DmMessage first = message;
      const auto placeholder = placeholders.constFind(*id);
      // A result id that points to a message not sent by an agent leaves the placeholder in place.
      // Otherwise, a placeholder with client id c1 waiting for s9 and the agent's message s9
      // become one message with server id s9 and client id c1.
      if (placeholder != placeholders.cend() && hasSenderType(message, QLatin1StringView("agent"))) {
        const DmMessage& waiting = messages[*placeholder];
        first = takeOverPlaceholder(message, waiting, *id);
        // Consuming by client id also drops other local messages that share it; without a client
        // id, only the position in the input can identify the placeholder.
        if (const std::optional<QString> waitingClientId = clientId(waiting)) {
          consumedClientIds.insert(*waitingClientId);
        } else {
          consumedPlaceholders.insert(*placeholder);
        }
      }
      serverIndexById.insert(*id, servers.size());
      servers.append(first);
    } else {
      // Later copies keep the slot of the first one, so the indexes already stored remain valid.
      servers[*kept] = mergeServerFacts(servers[*kept], message);
    }
    // The groups hold positions in the input, not in servers, so the third pass checks the sender
    // of each original copy rather than that of the merged message.
    if (const std::optional<QString> client = clientId(message)) serverGroupsByClientId[*client].append(i);
  }

  // Pass 3: local messages.
  QList<DmMessage> localsWithClientId;
  QHash<QString, qsizetype> localIndexByClientId;
  QList<DmMessage> localsWithoutClientId;
  for (qsizetype i = 0; i < messages.size(); ++i) {
    const DmMessage& message = messages[i];
    if (serverId(message)) continue;
    const std::optional<QString> client = clientId(message);
    if (!client) {
      if (!consumedPlaceholders.contains(i)) localsWithoutClientId.append(message);
      continue;
    }
    if (consumedClientIds.contains(*client)) continue;
    // A completed placeholder that names a result is not dropped for a server message that merely
    // shares its client id; it stays until the result itself arrives.
    if (!agentResultId(message)) {
      const QList<qsizetype> group = serverGroupsByClientId.value(*client);
      const bool confirmed = std::any_of(group.cbegin(), group.cend(), [&](qsizetype server) {
        return hasCompatibleSender(messages[server], message);
      });
      if (confirmed) continue;
    }
    const auto earlier = localIndexByClientId.constFind(*client);
    if (earlier != localIndexByClientId.cend()) {
      // The later local copy replaces the earlier one whole but keeps its slot: copies A1, B1, A2
      // become A2, B1.
      localsWithClientId[*earlier] = message;
    } else {
      localIndexByClientId.insert(*client, localsWithClientId.size());
      localsWithClientId.append(message);
    }
  }

  QList<DmMessage> result = std::move(servers);
  result.append(localsWithClientId);
  result.append(localsWithoutClientId);
  // Anchors are reconciled over the complete list first, so the sort works on the final metadata.
  return sortConversationMessagesForDisplay(reconcileAgentDisplayAnchorSequences(result));
}

QList<DmMessage> ChatHistoryReconciler::merge(const QList<DmMessage>& current, const QList<DmMessage>& incoming) {
  QList<DmMessage> all;
  all.reserve(current.size() + incoming.size());
  all.append(current);
  for (const DmMessage& message : incoming) {
    // Without an anchor of its own, an incoming copy cannot override the one the current message
    // holds, which mergeTransientMetadata() then carries over.
    all.append(hasAgentDisplayAnchorKey(message)
                   ? message.copyWith({.metadata = removeAgentDisplayAnchorSequence(message.metadata())})
                   : message);
  }
  return deduplicate(all);
}

}  // namespace tovan
