#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "shared/utils/models/conversation.h"

namespace tovan {

// The positions, oldest first, of the messages of a list that pass a test fixed at build time (kind, question),
// kept from one list to the next: only the messages after the unchanged leading ones (the same objects in the same
// order) are tested again. The messages read are held, so an address is not reused while it is listed.
class MessagePositions {
 public:
  template <typename Test>
  const std::vector<qsizetype>& update(const Conversation::Messages& messages, Test test) {
    const qsizetype common = std::min(messages.size(), qsizetype(m_messages.size()));
    qsizetype kept = 0;
    while (kept < common && messages.at(kept) == m_messages[size_t(kept)]) ++kept;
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
