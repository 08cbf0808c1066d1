/*
 * Keeps hash lookups from message ids to list positions in step with single edits of the list. The
 * constructor enters each message once; replace, remove and insert then take out, shift and add
 * just the keys an edit touches. They share the two position tables and the anchor counts, and
 * each edit has to be reported with the list state its parameter names. Once an edit answers
 * false, the index no longer describes the list.
 */
#include "features/chat/domain/messages/chat_message_id_index.h"

#include <optional>

#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/domain/messages/chat_message_metadata_keys.h"
#include "features/chat/domain/sequence/chat_message_sequence_reconciliation.h"

namespace tovan {

namespace {

// Trimmed; empty for a blank or missing id, which is never indexed.
QString indexedServerId(const DmMessage& message) {
  return message.messageId() ? message.messageId()->trimmed() : QString();
}

QString indexedClientId(const DmMessage& message) { return message.clientMessageId().trimmed(); }

// The user message an agent message takes its display anchor from: its conversation and the source's server id.
std::optional<std::pair<QString, QString>> indexedAnchorSource(const DmMessage& message) {
  if (!canTakeAgentDisplayAnchor(message)) return std::nullopt;
  const std::optional<JsonObject> agent = chat_message_fields::mapValue(message.metadata(), chat_metadata_keys::kAgent);
  if (!agent) return std::nullopt;
  std::optional<QString> source =
      chat_message_fields::nonBlankTrimmedString(agent->value(chat_metadata_keys::kSourceMessageId));
  if (!source) return std::nullopt;
  // The conversation id is kept as it is while the source id is trimmed, so a lookup through
  // anchorsTo has to pass the same forms.
  return std::pair(message.conversationId(), std::move(*source));
}

}  // namespace

void ChatMessageIdIndex::Positions::add(const QString& key, qsizetype position) {
  if (key.isEmpty()) return;
  const auto it = first.find(key);
  if (it == first.end()) {
    first.insert(key, position);
    return;
  }
  repeated.insert(key);
  // An edit can add a copy in front of the known one: a first position of 5 becomes 2 when the id
  // is added at 2.
  if (position < *it) *it = position;
}

bool ChatMessageIdIndex::Positions::remove(const QString& key, qsizetype position) {
  if (key.isEmpty()) return true;
  const auto it = first.find(key);
  // An unknown id, or a first position behind this one, means the index does not match the list.
  if (it == first.end() || *it > position) return false;
  // A later copy leaves, so the first position stays exact. The id stays in repeated even if one
  // holder is left, which is why that set can only say "may".
  if (*it < position) return true;
  // The next holder of a repeated id is unknown without a walk.
  if (repeated.contains(key)) return false;
  first.erase(it);
  return true;
}

void ChatMessageIdIndex::Positions::move(const QString& key, qsizetype from, qsizetype to) {
  if (key.isEmpty()) return;
  const auto it = first.find(key);
  if (it != first.end() && *it == from) *it = to;
}

ChatMessageIdIndex::ChatMessageIdIndex(const QList<DmMessage>& messages) {
  m_serverIds.first.reserve(messages.size());
  m_clientIds.first.reserve(messages.size());
  for (qsizetype i = 0; i < messages.size(); ++i) addKeys(messages.at(i), i);
}

// Can fail halfway, with the anchor count or the server id already taken out, so after false the
// index has to be rebuilt.
bool ChatMessageIdIndex::removeKeys(const DmMessage& message, qsizetype position) {
  if (const auto source = indexedAnchorSource(message)) {
    const auto it = m_anchorSources.find(*source);
    if (it == m_anchorSources.end()) return false;
    // Dropped at zero because anchorsTo tests for the key, not the count.
    if (--*it == 0) m_anchorSources.erase(it);
  }
  return m_serverIds.remove(indexedServerId(message), position) &&
         m_clientIds.remove(indexedClientId(message), position);
}

void ChatMessageIdIndex::addKeys(const DmMessage& message, qsizetype position) {
  m_serverIds.add(indexedServerId(message), position);
  m_clientIds.add(indexedClientId(message), position);
  if (const auto source = indexedAnchorSource(message)) ++m_anchorSources[*source];
}

// Anchor sources are counted without positions, so a shift leaves them alone.
void ChatMessageIdIndex::moveKeys(const DmMessage& message, qsizetype from, qsizetype to) {
  m_serverIds.move(indexedServerId(message), from, to);
  m_clientIds.move(indexedClientId(message), from, to);
}

bool ChatMessageIdIndex::replace(qsizetype position, const DmMessage& before, const DmMessage& after) {
  if (!removeKeys(before, position)) return false;
  addKeys(after, position);
  return true;
}

bool ChatMessageIdIndex::remove(const QList<DmMessage>& before, qsizetype position) {
  // Counts the messages behind the removed one: in a list of 100, removing at 35 moves 64 and is
  // followed, removing at 34 moves 65 and is refused.
  if (before.size() - 1 - position > kMaxMoved) return false;
  if (!removeKeys(before.at(position), position)) return false;
  // Front to back: a message only ever takes the place its predecessor has left.
  for (qsizetype i = position + 1; i < before.size(); ++i) moveKeys(before.at(i), i, i - 1);
  return true;
}

bool ChatMessageIdIndex::insert(const QList<DmMessage>& after, qsizetype position) {
  if (after.size() - 1 - position > kMaxMoved) return false;
  // Back to front: a message only ever takes the place its successor has left.
  for (qsizetype i = after.size() - 1; i > position; --i) moveKeys(after.at(i), i - 1, i);
  // Added after the shift: if an id already at 4 is inserted again at 4, adding first would let
  // the shift carry the first position on to 5.
  addKeys(after.at(position), position);
  return true;
}

}  // namespace tovan
