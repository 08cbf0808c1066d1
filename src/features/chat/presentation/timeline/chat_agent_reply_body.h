#pragma once

#include <QString>
#include <optional>

#include "features/chat/domain/playback/chat_agent_reply_playback_controller.h"
#include "features/chat/presentation/timeline/chat_message_text_layout.h"

namespace tovan {

class ChatMessage;

// The body of an agent reply row that the page's reply playback feeds: it applies the row's playback
// instruction to the controller and reads back what the row draws. Keyed by (conversation key, task id).
class ChatAgentReplyBody {
 public:
  // What the row draws: the typing dots while loading, else the revealed text (Markdown once settled).
  struct Shown {
    ChatAgentReplyPlaybackPhase phase = ChatAgentReplyPlaybackPhase::loading;
    QString text;
    ChatMessageTextMode mode = ChatMessageTextMode::streaming;
    bool typing = true;
    bool pulse = false;
  };

  ChatAgentReplyBody(QString conversationKey, QString taskId);
  // The body of a message with a task id (trimmed), none without one.
  static std::optional<ChatAgentReplyBody> forMessage(const ChatMessage& message, QString conversationKey);

  const ChatAgentReplyPlaybackKey& key() const { return m_key; }
  // Applies the row's mode for the message's text; a task status "completed" (any case) awaits the final.
  void syncPlayback(ChatAgentReplyPlaybackController& playback, ChatAgentReplyPlaybackRowMode mode,
                    const ChatMessage& message) const;
  // The controller's snapshot for this reply; messageText stands in while the controller has none.
  Shown buildSnapshot(ChatAgentReplyPlaybackController& playback, const QString& messageText) const;

 private:
  ChatAgentReplyPlaybackKey m_key;
};

}  // namespace tovan
