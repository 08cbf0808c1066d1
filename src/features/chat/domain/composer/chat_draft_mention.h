#pragma once

#include <QHashFunctions>
#include <QString>

namespace tovan {

// One mention of a stored draft: [start, end) in UTF-16 units of the draft text and its target.
struct ChatDraftMention {
  int start = 0;
  int end = 0;
  QString targetType;  // "user" or "agent"
  QString targetId;
  QString displayName;
  QString displayText;

  friend bool operator==(const ChatDraftMention&, const ChatDraftMention&) = default;
};

inline size_t qHash(const ChatDraftMention& mention, size_t seed = 0) {
  return qHashMulti(seed, mention.start, mention.end, mention.targetType, mention.targetId, mention.displayName,
                    mention.displayText);
}

}  // namespace tovan
