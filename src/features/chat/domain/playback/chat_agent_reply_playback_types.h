#pragma once

#include <QHashFunctions>
#include <QString>

namespace tovan {

enum class ChatAgentReplyPlaybackPhase { loading, streaming, awaitingFinal, catchingUp, settled };

// The instruction a reply row gives its view.
enum class ChatAgentReplyPlaybackRowMode { hydrateTransient, retainedTransient, liveTransient, matchingFinal };

// One task of one conversation (the conversation key of the chat page, the trimmed task id).
struct ChatAgentReplyPlaybackKey {
  QString conversationId;
  QString taskId;
  friend bool operator==(const ChatAgentReplyPlaybackKey&, const ChatAgentReplyPlaybackKey&) = default;
};

inline size_t qHash(const ChatAgentReplyPlaybackKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.conversationId, key.taskId);
}

// All a view reads of a reply: its phase, the full target text and the revealed prefix.
struct ChatAgentReplyPlaybackSnapshot {
  ChatAgentReplyPlaybackPhase phase = ChatAgentReplyPlaybackPhase::loading;
  QString fullText;
  QString visibleText;
  friend bool operator==(const ChatAgentReplyPlaybackSnapshot&, const ChatAgentReplyPlaybackSnapshot&) = default;
};

}  // namespace tovan
