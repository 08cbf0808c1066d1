#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "shared/utils/models/conversation.h"

namespace tovan {

// How many of the first `count` messages are the objects `known` lists at the same places. The lists' bytes are
// compared in blocks first, so a list that only grew at its end costs a memory compare rather than a loop over it.
inline qsizetype sameLeadingMessages(const Conversation::Messages& messages,
                                     const std::vector<std::shared_ptr<ChatMessage>>& known, qsizetype count) {
  count = std::min({count, messages.size(), qsizetype(known.size())});
  const std::shared_ptr<ChatMessage>* now = messages.constData();
  const std::shared_ptr<ChatMessage>* before = known.data();
  constexpr qsizetype kBlock = 256;
  qsizetype same = 0;
  // Equal bytes are equal pointers; a block that differs is compared message by message.
  while (same + kBlock <= count && std::memcmp(static_cast<const void*>(now + same),
                                               static_cast<const void*>(before + same), kBlock * sizeof(*now)) == 0) {
    same += kBlock;
  }
  while (same < count && now[same] == before[same]) ++same;
  return same;
}

// The positions, oldest first, of the messages of a list that pass a test fixed at build time (kind, question),
// kept from one list to the next: only the messages after the unchanged leading ones (the same objects in the same
// order) are tested again. The messages read are held, so an address is not reused while it is listed.
class MessagePositions {
 public:
  template <typename Test>
  const std::vector<qsizetype>& update(const Conversation::Messages& messages, Test test) {
    const qsizetype kept = sameLeadingMessages(messages, m_messages, messages.size());
    m_messages.resize(size_t(kept));
    while (!m_positions.empty() && m_positions.back() >= kept) m_positions.pop_back();
    for (qsizetype i = kept; i < messages.size(); ++i) {
      m_messages.push_back(messages.at(i));
      if (test(messages.at(i))) m_positions.push_back(i);
    }
    return m_positions;
  }

 private:
  std::vector<std::shared_ptr<ChatMessage>> m_messages;
  std::vector<qsizetype> m_positions;
};

}  // namespace tovan
