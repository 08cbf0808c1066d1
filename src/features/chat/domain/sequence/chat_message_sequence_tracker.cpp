/*
 * Follows message sequences per conversation and records where numbers were skipped. Each
 * observation is judged by the policy against the stored last sequence, and the result updates
 * that sequence and, on a gap, the generation and the pending entry. A recovery takes a token
 * first and hands it back when done, and the pending gap is removed only if the generation has not
 * moved since.
 */
#include "features/chat/domain/sequence/chat_message_sequence_tracker.h"

#include <algorithm>

namespace tovan {

ChatMessageSequenceObservation ChatMessageSequenceTracker::observe(const QString& conversationId,
                                                                   std::optional<qint64> sequence) {
  const ChatMessageSequenceObservation observation = m_policy.observe(lastSequence(conversationId), sequence);
  if (observation.lastSequence) m_lastSequences.insert(conversationId, *observation.lastSequence);
  if (observation.gap) {
    const QString key = conversationId.trimmed();
    m_gapGenerations.insert(key, m_gapGenerations.value(key) + 1);
    // The first gap stays on record while the generation counts on: 5 to 8 and then 8 to 12 give
    // generation 2 and an entry with last sequence 8.
    if (!m_pendingGaps.contains(key)) m_pendingGaps.insert(key, observation);
  }
  return observation;
}

bool ChatMessageSequenceTracker::observeBatch(const QString& conversationId,
                                              const QList<std::optional<qint64>>& sequences) {
  QList<qint64> values;
  values.reserve(sequences.size());
  for (const std::optional<qint64>& sequence : sequences) {
    if (sequence) values.append(*sequence);
  }
  // Sorting keeps a shuffled batch from looking like a gap: after 4, the values 7, 5, 6 are
  // observed as 5, 6, 7.
  std::sort(values.begin(), values.end());
  bool gap = false;
  // The call stands left of the ||, so later values are still observed once a gap was found.
  for (qint64 value : values) gap = observe(conversationId, value).gap || gap;
  return gap;
}

qint64 ChatMessageSequenceTracker::gapGeneration(const QString& conversationId) const {
  return m_gapGenerations.value(conversationId.trimmed());
}

std::optional<ChatMessageSequenceGapToken> ChatMessageSequenceTracker::gapToken(const QString& conversationId) const {
  const QString key = conversationId.trimmed();
  const auto generation = m_gapGenerations.constFind(key);
  if (!m_pendingGaps.contains(key) || generation == m_gapGenerations.cend()) return std::nullopt;
  return ChatMessageSequenceGapToken{key, *generation};
}

bool ChatMessageSequenceTracker::clearPendingGapIfCurrent(const ChatMessageSequenceGapToken& token) {
  const QString key = token.conversationId.trimmed();
  // A token of generation 1 no longer matches after a second gap raised it to 2, so the entry
  // stays for another recovery.
  if (m_gapGenerations.value(key) != token.gapGeneration) return false;
  return m_pendingGaps.remove(key) > 0;
}

void ChatMessageSequenceTracker::clear() {
  m_lastSequences.clear();
  m_pendingGaps.clear();
  m_gapGenerations.clear();
}

std::optional<qint64> ChatMessageSequenceTracker::lastSequence(const QString& conversationId) const {
  const auto last = m_lastSequences.constFind(conversationId);
  if (last == m_lastSequences.cend()) return std::nullopt;
  return *last;
}

}  // namespace tovan
