/*
 * Defines the order in which a conversation's messages are shown and prepares local outgoing
 * messages so that they keep a sensible place in it. Each message is reduced to a DisplayKey, and
 * sorting, comparing and insertion all go through the same key comparison, so they agree with each
 * other. Local messages without a server sequence are placed by an anchor in their metadata,
 * written on sending or retrying or filled in by reconcileLocalOutgoingDisplayAnchors. Sorted
 * lists are remembered per thread, which makes sorting the same list again a lookup.
 */
#include "features/chat/domain/messages/chat_message_display_order.h"

#include <algorithm>
#include <vector>

#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"
#include "features/chat/domain/outgoing/chat_outgoing_live_order_metadata.h"
#include "features/chat/domain/sequence/chat_message_sequence_reconciliation.h"
#include "features/chat/model/chat_json_readers.h"
#include "features/chat/model/chat_local_failure_codes.h"
#include "features/chat/model/chat_wire_words.h"

namespace tovan {

using namespace chat_metadata_keys;
using chat_message_fields::hasSenderType;
using chat_message_fields::hasStatus;
using chat_message_fields::mapValue;
using chat_message_fields::nonBlankTrimmedString;
using chat_message_fields::serverId;
using chat_message_fields::valueOf;

namespace {

// Ten seconds. A message still sending at this age is marked failed by
// reconcileRestoredLocalOutgoingDeliveryStates.
constexpr qint64 kAckTimeoutMicros = 10'000'000;

// In the order in which buckets are shown.
enum class DisplayBucket { compatibility, sequence, transientLive, activeLive };

// The sort values of one message, computed once. The key points at the message without owning it,
// so the message must stay where it is for as long as the key is used.
struct DisplayKey {
  // displayKey leaves this default for a message with neither a server id nor an anchor, which
  // puts it after all sequenced messages.
  DisplayBucket bucket = DisplayBucket::transientLive;
  // Only for the sequence bucket: the local anchor with kind 1, else the display sequence with kind 0.
  qint64 sequenceValue = 0;
  // Breaks a tie between a server message and a local one anchored to it: with sequence 42 and
  // anchor 42 the local message (kind 1) comes after 42 and before 43.
  int sequenceKind = 0;
  qint64 displayTime = 0;
  qint64 createdAt = 0;
  // The message itself: its stable key is built only when everything else ties.
  const DmMessage* message = nullptr;
};

// Anything but a readable time text gives none, and the callers then fall back to another time.
std::optional<Instant> parsedUtc(const JsonValue& value) {
  if (!value.isString()) return std::nullopt;
  const std::optional<Instant> instant = Instant::tryParse(value.toString());
  if (!instant) return std::nullopt;
  return instant->toUtc();
}

std::optional<Instant> localOutgoingDisplayRetryAt(const DmMessage& message) {
  return parsedUtc(valueOf(message.metadata(), kLocalOutgoingDisplayRetryAt));
}

// Only for the user's messages that are sending, failed or retried; a real number is truncated.
std::optional<qint64> localOutgoingDisplayAnchorSequence(const DmMessage& message) {
  if (!hasSenderType(message, QLatin1StringView("user"))) return std::nullopt;
  if (!hasStatus(message, chat_wire::kSending) && !hasStatus(message, QLatin1StringView("failed")) &&
      !localOutgoingDisplayRetryAt(message)) {
    return std::nullopt;
  }
  const JsonValue& value = valueOf(message.metadata(), kLocalOutgoingDisplayAnchorSequence);
  // Zero is a valid anchor, meaning that no sequenced message came before; a negative number
  // counts as no anchor.
  if (value.isInteger()) return value.toInteger() >= 0 ? std::optional<qint64>(value.toInteger()) : std::nullopt;
  // A stored 41.9 becomes 41.
  if (value.isReal() && value.toReal() >= 0) return chat_json::truncatedInteger(value);
  return std::nullopt;
}

bool isPersistentAgentMessage(const DmMessage& message) {
  return hasSenderType(message, QLatin1StringView("agent")) && serverId(message).has_value();
}

// The first time that applies wins: the retry time, the last activity of a streaming agent
// message, the anchor time of an agent message with a server id, and finally the creation time.
Instant displayTime(const DmMessage& message, bool activeStreaming) {
  if (const std::optional<Instant> retryAt = localOutgoingDisplayRetryAt(message)) return *retryAt;
  if (activeStreaming) return activeAgentStreamingSortTime(message);
  if (isPersistentAgentMessage(message)) {
    const std::optional<JsonObject> agent = mapValue(message.metadata(), kAgent);
    if (agent) {
      if (const std::optional<Instant> anchorAt = parsedUtc(agent->value(kDisplayAnchorAt))) return *anchorAt;
    }
  }
  return message.createdAt().toUtc();
}

// The prefixes keep a server id and a client id with the same text apart. Only a message without
// either id falls back to its type and content, so two such messages can tie completely.
QString stableKey(const DmMessage& message) {
  if (const std::optional<QString> id = serverId(message)) return QStringLiteral("m:") + *id;
  const QString clientId = message.clientMessageId().trimmed();
  if (!clientId.isEmpty()) return QStringLiteral("c:") + clientId;
  return message.senderType() + QLatin1Char('|') + message.contentType() + QLatin1Char('|') + message.content();
}

// Compares stableKey(a) with stableKey(b), without building them when both are server ids or both client ids.
int compareStableKeys(const DmMessage& a, const DmMessage& b) {
  const std::optional<QString> serverA = serverId(a);
  const std::optional<QString> serverB = serverId(b);
  // Leaving out the common prefix does not change the order, and it saves building two texts.
  // Mixed cases need the full keys below, where the prefixes decide.
  if (serverA && serverB) return serverA->compare(*serverB);
  if (!serverA && !serverB) {
    const QString clientA = a.clientMessageId().trimmed();
    const QString clientB = b.clientMessageId().trimmed();
    if (!clientA.isEmpty() && !clientB.isEmpty()) return clientA.compare(clientB);
  }
  return stableKey(a).compare(stableKey(b));
}

// The order of the branches is the rule. Active streaming comes first, even if the message has a
// sequence; then a live order without a sequence, even if there is an anchor; then the anchor,
// even if there is a server id. A message with a server id but no sequence lands in the
// compatibility bucket, ahead of all others.
DisplayKey displayKey(const DmMessage& message) {
  DisplayKey key;
  const bool activeStreaming = isActiveAgentStreamingMessage(message);
  const std::optional<qint64> sequence = chatMessageDisplaySequence(message);
  const std::optional<qint64> anchor = localOutgoingDisplayAnchorSequence(message);
  if (activeStreaming) {
    key.bucket = DisplayBucket::activeLive;
  } else if (!sequence && hasLocalOutgoingLiveOrder(message.metadata())) {
    key.bucket = DisplayBucket::transientLive;
  } else if (anchor) {
    key.bucket = DisplayBucket::sequence;
    key.sequenceValue = *anchor;
    key.sequenceKind = 1;
  } else if (serverId(message)) {
    key.bucket = sequence ? DisplayBucket::sequence : DisplayBucket::compatibility;
    key.sequenceValue = sequence.value_or(0);
  }
  key.displayTime = displayTime(message, activeStreaming).microsSinceEpoch();
  key.createdAt = message.createdAt().microsSinceEpoch();
  key.message = &message;
  return key;
}

template <typename T>
int compareValues(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Goes from the coarsest criterion to the finest and stops at the first difference. Within the
// sequence bucket the sequence outranks all times, so a server message with a late clock still
// keeps its place.
int compareKeys(const DisplayKey& a, const DisplayKey& b) {
  if (int c = compareValues(a.bucket, b.bucket)) return c;
  if (a.bucket == DisplayBucket::sequence) {
    if (int c = compareValues(a.sequenceValue, b.sequenceValue)) return c;
    if (int c = compareValues(a.sequenceKind, b.sequenceKind)) return c;
  }
  if (int c = compareValues(a.displayTime, b.displayTime)) return c;
  if (int c = compareValues(a.createdAt, b.createdAt)) return c;
  return compareStableKeys(*a.message, *b.message);
}

int compareConversationIds(const DmMessage& a, const DmMessage& b) {
  const int c = a.conversationId().compare(b.conversationId());
  return c < 0 ? -1 : (c > 0);
}

bool isLocalOfCurrentUser(const DmMessage& message, const QString& currentUserId) {
  return isCurrentUserOutgoing(message, currentUserId) && !serverId(message);
}

// Lists this thread has seen in display order, by buffer: a sort's input with its result, and lists known to be
// sorted already (the result is the list itself). A kept copy keeps each buffer shared, so nothing can change
// it in place: meeting the same buffer of the same size again means meeting the same list. The store's upserts
// and the views of one conversation sort the same long lists over and over; this makes that free.
class SortedListMemo {
 public:
  // Compares buffer address and size, never the messages themselves. The returned pointer leads
  // into m_entries and becomes invalid with the next remember or forget, so the list has to be
  // copied out at once.
  const QList<DmMessage>* find(const QList<DmMessage>& input) const {
    if (input.isEmpty()) return nullptr;
    for (const Entry& entry : m_entries) {
      if (entry.input.constData() == input.constData() && entry.input.size() == input.size()) return &entry.sorted;
    }
    return nullptr;
  }

  void forget(const QList<DmMessage>& input) {
    m_entries.removeIf([&input](const Entry& entry) {
      return entry.input.constData() == input.constData() && entry.input.size() == input.size();
    });
  }

  void remember(const QList<DmMessage>& input, const QList<DmMessage>& sorted) {
    if (input.isEmpty() || find(input)) return;
    // New entries go to the front and a hit does not move its entry, so the one dropped here is
    // the one added longest ago, not the one used least.
    if (m_entries.size() == kCapacity) m_entries.removeLast();
    m_entries.prepend({input, sorted});
  }

 private:
  struct Entry {
    QList<DmMessage> input;
    QList<DmMessage> sorted;
  };
  // A few lists per conversation in play.
  static constexpr qsizetype kCapacity = 64;
  QList<Entry> m_entries;
};

// One memo per thread needs no lock; a list sorted on one thread is simply sorted again on
// another.
thread_local SortedListMemo sortedLists;

}  // namespace

// The order of the given list is not checked. A list that is not in display order would be handed
// back by sortConversationMessagesForDisplay as if it were sorted, for as long as the memo holds
// it.
void rememberDisplayOrderedList(const QList<DmMessage>& sorted, const QList<DmMessage>& replacing) {
  // Drops the memo's entry for the outdated list, so that it neither takes up a slot nor keeps
  // that buffer alive through this entry.
  if (!replacing.isEmpty()) sortedLists.forget(replacing);
  sortedLists.remember(sorted, sorted);
}

int compareConversationMessagesForDisplay(const DmMessage& a, const DmMessage& b) {
  if (int c = compareConversationIds(a, b)) return c;
  const int c = compareKeys(displayKey(a), displayKey(b));
  return c < 0 ? -1 : (c > 0);
}

QList<DmMessage> sortConversationMessagesForDisplay(QList<DmMessage> messages) {
  if (messages.size() < 2) return messages;
  if (const QList<DmMessage>* known = sortedLists.find(messages)) return *known;
  // The keys are computed once per message rather than once per comparison.
  std::vector<std::pair<DisplayKey, qsizetype>> keyed;
  keyed.reserve(messages.size());
  // The keys point into the buffer of messages, so the list must not be changed until the result
  // is built; at() only reads and does not detach it.
  for (qsizetype i = 0; i < messages.size(); ++i) keyed.emplace_back(displayKey(messages.at(i)), i);
  const auto before = [&messages](const auto& a, const auto& b) {
    if (int c = compareConversationIds(messages.at(a.second), messages.at(b.second))) return c < 0;
    return compareKeys(a.first, b.first) < 0;
  };
  // A list kept in display order (restored, loaded or upserted elsewhere) is the usual case: one pass tells.
  if (std::is_sorted(keyed.begin(), keyed.end(), before)) {
    sortedLists.remember(messages, messages);
    return messages;
  }
  // Stable, so messages that tie even in their stable keys keep their order from the input.
  std::stable_sort(keyed.begin(), keyed.end(), before);
  QList<DmMessage> sorted;
  sorted.reserve(messages.size());
  for (const auto& entry : keyed) sorted.append(messages.at(entry.second));
  sortedLists.remember(messages, sorted);
  // The second entry serves callers that pass the result in again: it has a different buffer from
  // the input and would not be found under the first entry.
  sortedLists.remember(sorted, sorted);
  return sorted;
}

// Expects a list that is already in display order. Two binary searches bracket the run of messages
// that compare equal, and the preferred index is honoured only inside that run. If indexes 2 and 3
// of five messages are equal to the new one, the bracket is 2 to 4: preferred 3 gives 3, 0 gives
// 2, 5 gives 4, and a negative index gives 4.
qsizetype chatMessageDisplayInsertionIndex(const QList<DmMessage>& sorted, const DmMessage& message,
                                           qsizetype preferredIndex) {
  const DisplayKey key = displayKey(message);
  const auto compareTo = [&](const DmMessage& other) {
    if (int c = compareConversationIds(other, message)) return c;
    return compareKeys(displayKey(other), key);
  };
  // First index not shown before the message, then first index shown after it.
  qsizetype low = 0;
  qsizetype high = sorted.size();
  while (low < high) {
    const qsizetype middle = low + (high - low) / 2;
    if (compareTo(sorted.at(middle)) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // The second search goes on from here, so its result cannot be smaller, which the clamp below
  // requires of its bounds.
  const qsizetype firstEqual = low;
  high = sorted.size();
  while (low < high) {
    const qsizetype middle = low + (high - low) / 2;
    if (compareTo(sorted.at(middle)) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (preferredIndex < 0) return low;
  return std::clamp(preferredIndex, firstEqual, low);
}

Instant chatMessageDisplayTime(const DmMessage& message) {
  return displayTime(message, isActiveAgentStreamingMessage(message));
}

Instant activeAgentStreamingSortTime(const DmMessage& message) {
  const std::optional<JsonObject> agent = mapValue(message.metadata(), kAgent);
  if (agent) {
    // Each newer activity time moves the message further down among the active ones.
    if (const std::optional<Instant> lastActive = parsedUtc(agent->value(kLastActiveAt))) return *lastActive;
  }
  return message.createdAt().toUtc();
}

bool isActiveAgentStreamingMessage(const DmMessage& message) {
  // Process events are ruled out first, since they may otherwise look like a streaming answer.
  if (isAgentProcessEventMessage(message)) return false;
  if (!hasSenderType(message, QLatin1StringView("agent")) || !hasStatus(message, chat_wire::kSending)) {
    return false;
  }
  const std::optional<JsonObject> agent = mapValue(message.metadata(), kAgent);
  if (!agent || !nonBlankTrimmedString(agent->value(kTaskId))) return false;
  const JsonValue& taskStatus = agent->value(kTaskStatus);
  if (!taskStatus.isString()) return false;
  using chat_message_fields::equalsNormalized;
  if (equalsNormalized(taskStatus.toString(), QLatin1StringView("waiting")) ||
      equalsNormalized(taskStatus.toString(), QLatin1StringView("processing"))) {
    return true;
  }
  // A completed task counts as active while its message names a result but has no server id yet.
  // This keeps the message in the last bucket until the durable answer takes over, instead of
  // letting it jump up in between.
  return equalsNormalized(taskStatus.toString(), QLatin1StringView("completed")) && !serverId(message) &&
         nonBlankTrimmedString(agent->value(kResultMessageId)).has_value();
}

bool isAgentProcessEventMessage(const DmMessage& message) {
  const std::optional<JsonObject> event = mapValue(message.metadata(), kAgentEvent);
  return event && nonBlankTrimmedString(event->value(kAgentEventKind)).has_value();
}

// Anchors to the largest display sequence in the list: 40, 42 and none give 42, and a list without
// sequences gives 0. An anchor already in the metadata is replaced.
JsonObject attachLocalOutgoingDisplayAnchor(const QList<DmMessage>& messages,
                                            const std::optional<JsonObject>& metadata) {
  qint64 anchor = 0;
  for (const DmMessage& message : messages) {
    if (const std::optional<qint64> sequence = chatMessageDisplaySequence(message))
      anchor = std::max(anchor, *sequence);
  }
  JsonObject result = metadata.value_or(JsonObject());
  result.insert(kLocalOutgoingDisplayAnchorSequence, anchor);
  return result;
}

// Moves the message to where a newly sent one would stand, with a fresh anchor and with the retry
// moment as creation time. The stored retry time also makes displayKey respect the anchor when the
// status is neither sending nor failed.
DmMessage prepareLocalOutgoingRetryDisplay(const QList<DmMessage>& messages, const DmMessage& message,
                                           const Instant& now) {
  const Instant retryAt = now.toUtc();
  JsonObject metadata = attachLocalOutgoingDisplayAnchor(messages, message.metadata());
  metadata.insert(kLocalOutgoingDisplayRetryAt, retryAt.toIso8601());
  return message.copyWith({.createdAt = retryAt, .metadata = std::move(metadata)});
}

bool hasLocalOutgoingDisplayRetry(const DmMessage& message) { return localOutgoingDisplayRetryAt(message).has_value(); }

std::optional<JsonObject> removeLocalOutgoingDisplayAnchor(const std::optional<JsonObject>& metadata) {
  if (!metadata || !metadata->contains(kLocalOutgoingDisplayAnchorSequence)) return metadata;
  JsonObject result = *metadata;
  result.remove(QString(kLocalOutgoingDisplayAnchorSequence));
  // Metadata that held nothing but the anchor becomes none rather than an empty map.
  if (result.isEmpty()) return std::nullopt;
  return result;
}

bool isCurrentUserOutgoing(const DmMessage& message, const QString& currentUserId) {
  // A message without a sender id is not equal to any user id, not even to an empty one.
  return hasSenderType(message, QLatin1StringView("user")) && message.senderUserId() == currentUserId;
}

// Gives local messages without an anchor the one they would have had when they were created, then
// sorts the list. Looking up the anchors in a sorted table avoids scanning the whole list for each
// local message.
QList<DmMessage> reconcileLocalOutgoingDisplayAnchors(const QList<DmMessage>& messages, const QString& currentUserId) {
  // Anchor candidates by creation time, each with the largest display sequence created at or before it.
  std::vector<std::pair<qint64, qint64>> candidates;
  for (const DmMessage& message : messages) {
    if (const std::optional<qint64> sequence = chatMessageDisplaySequence(message)) {
      candidates.emplace_back(message.createdAt().microsSinceEpoch(), *sequence);
    }
  }
  std::sort(candidates.begin(), candidates.end());
  // A running maximum, because sequences need not rise with time: (10, 5), (20, 3), (30, 8)
  // becomes 5, 5, 8. A message created at 25 then gets 5, one at 30 gets 8, and one at 5 gets 0.
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    candidates[i].second = std::max(candidates[i].second, candidates[i - 1].second);
  }
  const auto anchorAt = [&candidates](qint64 createdAt) -> qint64 {
    const auto after = std::upper_bound(candidates.begin(), candidates.end(), createdAt,
                                        [](qint64 time, const auto& candidate) { return time < candidate.first; });
    return after == candidates.begin() ? 0 : std::prev(after)->second;
  };

  QList<DmMessage> result;
  result.reserve(messages.size());
  for (DmMessage message : messages) {
    if (isLocalOfCurrentUser(message, currentUserId)) {
      // Has to run before the next check, which looks for "failed": a message that was not sent
      // then gets an anchor in the same pass. A reason code that is not blank is kept in trimmed
      // form.
      if (hasStatus(message, QLatin1StringView("not_sent"))) {
        const std::optional<QString> code = chat_message_fields::nonBlankTrimmed(message.failedReasonCode());
        message =
            message.copyWith({.status = QStringLiteral("failed"),
                              .failedReasonCode = code.value_or(QString(chat_failure_codes::kSocketUnavailable))});
      }
      // Fills in only a missing anchor, so one set on sending or retrying survives repeated calls.
      if ((hasStatus(message, chat_wire::kSending) || hasStatus(message, QLatin1StringView("failed"))) &&
          valueOf(message.metadata(), kLocalOutgoingDisplayAnchorSequence).isAbsent()) {
        JsonObject metadata = message.metadata().value_or(JsonObject());
        metadata.insert(kLocalOutgoingDisplayAnchorSequence, anchorAt(message.createdAt().microsSinceEpoch()));
        message = message.copyWith({.metadata = std::move(metadata)});
      }
    }
    result.append(message);
  }
  return sortConversationMessagesForDisplay(std::move(result));
}

// Fails the current user's messages whose acknowledgement is overdue: one created exactly 10
// seconds ago fails, one created 9 seconds ago goes on sending. A creation time ahead of now gives
// a negative age and leaves the message alone. The list order is not touched.
QList<DmMessage> reconcileRestoredLocalOutgoingDeliveryStates(const QList<DmMessage>& messages,
                                                              const QString& currentUserId, const Instant& now) {
  QList<DmMessage> result;
  result.reserve(messages.size());
  for (const DmMessage& message : messages) {
    if (isCurrentUserOutgoing(message, currentUserId) && hasStatus(message, chat_wire::kSending) &&
        now.microsSinceEpoch() - message.createdAt().microsSinceEpoch() >= kAckTimeoutMicros) {
      result.append(message.copyWith(
          {.status = QStringLiteral("failed"), .failedReasonCode = QString(chat_failure_codes::kAckTimeout)}));
    } else {
      result.append(message);
    }
  }
  return result;
}

}  // namespace tovan
