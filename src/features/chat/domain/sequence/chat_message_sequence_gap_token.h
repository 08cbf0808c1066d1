#pragma once

#include <QString>

namespace tovan {

// Names one detected gap of one conversation: the trimmed conversation id and the gap generation at the time
// the token was made.
struct ChatMessageSequenceGapToken {
  QString conversationId;
  qint64 gapGeneration = 0;

  friend bool operator==(const ChatMessageSequenceGapToken&, const ChatMessageSequenceGapToken&) = default;
};

}  // namespace tovan
