#pragma once

#include <QtGlobal>
#include <optional>

namespace tovan {

// What one sequence observation left behind: the conversation's last sequence and whether it opened a gap.
struct ChatMessageSequenceObservation {
  std::optional<qint64> lastSequence;
  bool gap = false;

  friend bool operator==(const ChatMessageSequenceObservation&, const ChatMessageSequenceObservation&) = default;
};

}  // namespace tovan
