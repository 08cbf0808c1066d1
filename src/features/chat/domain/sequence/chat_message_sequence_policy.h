#pragma once

#include <optional>

#include "features/chat/domain/sequence/chat_message_sequence_observation.h"

namespace tovan {

// The rule that turns a conversation's last sequence and an incoming one into an observation. Values below 1
// count as none; the first valid value sets the baseline; a value more than one above the last opens a gap;
// late and repeated values change nothing.
class ChatMessageSequencePolicy {
 public:
  constexpr ChatMessageSequencePolicy() = default;

  ChatMessageSequenceObservation observe(std::optional<qint64> last, std::optional<qint64> incoming) const;
};

}  // namespace tovan
