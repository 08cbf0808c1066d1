/*
 * Decides which of two optional sequences to keep and whether numbers were skipped between them.
 */
#include "features/chat/domain/sequence/chat_message_sequence_policy.h"

namespace tovan {

ChatMessageSequenceObservation ChatMessageSequencePolicy::observe(std::optional<qint64> last,
                                                                  std::optional<qint64> incoming) const {
  if (last && *last < 1) last.reset();
  if (incoming && *incoming < 1) incoming.reset();
  if (!incoming) return {last, false};
  if (!last) return {incoming, false};
  // After 5, a 6 follows directly, while an 8 skips 6 and 7.
  if (*incoming > *last) return {incoming, *incoming - *last > 1};
  return {last, false};
}

}  // namespace tovan
