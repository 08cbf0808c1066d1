#pragma once

#include <QString>

namespace tovan {

// One agent task of one conversation. Equal when both texts are equal exactly; the task structures trim both
// before using them.
struct ChatAgentTaskKey {
  QString conversationId;
  QString taskId;

  ChatAgentTaskKey trimmed() const { return {conversationId.trimmed(), taskId.trimmed()}; }

  friend bool operator==(const ChatAgentTaskKey&, const ChatAgentTaskKey&) = default;
};

}  // namespace tovan
