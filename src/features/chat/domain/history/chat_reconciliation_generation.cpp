/*
 * Tells whether a server answer still counts by comparing counters captured before the request
 * with the counters as they stand now. A begin call raises its lane's counter and returns a token
 * with the raised value, so a later raise of that counter makes the token stale. isCurrent
 * compares the global counter, then the conversation's, then the lane's, and one mismatch is
 * enough to reject the token. The counters are plain members without a lock, so a call that
 * changes them must not overlap with another call on a different thread.
 */
#include "features/chat/domain/history/chat_reconciliation_generation.h"

#include <stdexcept>

namespace tovan {

namespace {

// operator[] creates a missing entry as 0, so the first raise yields 1, which differs from the 0
// an absent entry is read as.
void increment(QHash<QString, qint64>& generations, const QString& key) { ++generations[key]; }

}  // namespace

ChatReconciliationGenerationToken ChatReconciliationGeneration::captureGlobal() const {
  return {QString(), m_globalGeneration, 0, ChatReconciliationRequestLane::collection, m_collectionGeneration};
}

void ChatReconciliationGeneration::invalidateCollection() { ++m_collectionGeneration; }

ChatReconciliationGenerationToken ChatReconciliationGeneration::beginCollection() {
  ++m_collectionGeneration;
  return captureGlobal();
}

ChatReconciliationGenerationToken ChatReconciliationGeneration::beginLatest(const QString& conversationId) {
  const QString id = conversationId.trimmed();
  increment(m_latestGenerations, id);
  // The returned token records only the latest counter; this raise is aimed at detail tokens. One
  // that holds 1 meets 2 from here on and is stale.
  increment(m_detailGenerations, id);
  return captureConversation(id, ChatReconciliationRequestLane::latest);
}

ChatReconciliationGenerationToken ChatReconciliationGeneration::beginDetail(const QString& conversationId) {
  const QString id = conversationId.trimmed();
  increment(m_detailGenerations, id);
  return captureConversation(id, ChatReconciliationRequestLane::detail);
}

ChatReconciliationGenerationToken ChatReconciliationGeneration::beginOlder(const QString& conversationId) {
  const QString id = conversationId.trimmed();
  increment(m_olderGenerations, id);
  return captureConversation(id, ChatReconciliationRequestLane::older);
}

void ChatReconciliationGeneration::invalidateOlder(const QString& conversationId) {
  increment(m_olderGenerations, conversationId.trimmed());
}

void ChatReconciliationGeneration::invalidateNewer(const QString& conversationId) {
  increment(m_newerGenerations, conversationId.trimmed());
}

void ChatReconciliationGeneration::invalidateConversation(const QString& conversationId) {
  const QString id = conversationId.trimmed();
  // This raise has to accompany the removals below. After them a new beginLatest hands out lane
  // value 1 again, and only the conversation value tells it from an older token that also holds 1.
  increment(m_conversationGenerations, id);
  m_latestGenerations.remove(id);
  m_olderGenerations.remove(id);
  m_newerGenerations.remove(id);
  m_detailGenerations.remove(id);
}

void ChatReconciliationGeneration::invalidateAll() {
  // Makes up for the counters cleared below, which start again at 0. The collection counter needs
  // no reset, because its tokens carry the global value too.
  ++m_globalGeneration;
  m_conversationGenerations.clear();
  m_latestGenerations.clear();
  m_olderGenerations.clear();
  m_newerGenerations.clear();
  m_detailGenerations.clear();
}

bool ChatReconciliationGeneration::isCurrent(const ChatReconciliationGenerationToken& token) const {
  if (token.globalGeneration != m_globalGeneration) return false;
  if (!token.conversationId.isEmpty() &&
      token.conversationGeneration != m_conversationGenerations.value(token.conversationId)) {
    return false;
  }
  const QHash<QString, qint64>* lane = laneGenerations(token.lane);
  const qint64 current = lane ? lane->value(token.conversationId) : m_collectionGeneration;
  return token.laneGeneration == current;
}

ChatReconciliationGenerationToken ChatReconciliationGeneration::captureConversation(
    const QString& trimmedId, ChatReconciliationRequestLane lane) const {
  const QHash<QString, qint64>* generations = laneGenerations(lane);
  if (!generations) throw std::invalid_argument("requestLane");
  return {trimmedId, m_globalGeneration, m_conversationGenerations.value(trimmedId), lane,
          generations->value(trimmedId)};
}

// Null stands for the collection lane, whose counter is a single number: isCurrent then reads
// m_collectionGeneration, while captureConversation throws.
const QHash<QString, qint64>* ChatReconciliationGeneration::laneGenerations(ChatReconciliationRequestLane lane) const {
  switch (lane) {
    case ChatReconciliationRequestLane::collection: return nullptr;
    case ChatReconciliationRequestLane::latest: return &m_latestGenerations;
    case ChatReconciliationRequestLane::older: return &m_olderGenerations;
    case ChatReconciliationRequestLane::newer: return &m_newerGenerations;
    case ChatReconciliationRequestLane::detail: return &m_detailGenerations;
  }
  return nullptr;
}

}  // namespace tovan
