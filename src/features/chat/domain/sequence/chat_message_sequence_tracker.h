#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "features/chat/domain/sequence/chat_message_sequence_gap_token.h"
#include "features/chat/domain/sequence/chat_message_sequence_observation.h"
#include "features/chat/domain/sequence/chat_message_sequence_policy.h"

namespace tovan {

// Remembers the last sequence seen per conversation and the gaps that sync recovery still has to cover. Each
// gap raises the conversation's gap generation, so a recovery that took a token before it started clears
// only the gaps it knew of.
class ChatMessageSequenceTracker {
 public:
  // Updates the conversation's last sequence; a gap raises the gap generation and becomes the pending gap
  // unless one is already pending.
  ChatMessageSequenceObservation observe(const QString& conversationId, std::optional<qint64> sequence);
  // Observes the values that are not none in ascending order, all of them; true when any opened a gap.
  bool observeBatch(const QString& conversationId, const QList<std::optional<qint64>>& sequences);

  // Trimmed conversation id → the observation that opened its first unresolved gap. A copy.
  QMap<QString, ChatMessageSequenceObservation> pendingGaps() const { return m_pendingGaps; }
  // The conversation's gap generation; 0 before its first gap.
  qint64 gapGeneration(const QString& conversationId) const;
  // A token for the conversation's pending gap; none while it has none.
  std::optional<ChatMessageSequenceGapToken> gapToken(const QString& conversationId) const;
  // Removes the conversation's pending gap only when no gap was recorded since the token was made; true when
  // one was removed.
  bool clearPendingGapIfCurrent(const ChatMessageSequenceGapToken& token);
  void clear();

  std::optional<qint64> lastSequence(const QString& conversationId) const;

 private:
  ChatMessageSequencePolicy m_policy;
  QHash<QString, qint64> m_lastSequences;
  QMap<QString, ChatMessageSequenceObservation> m_pendingGaps;
  QHash<QString, qint64> m_gapGenerations;
};

}  // namespace tovan
