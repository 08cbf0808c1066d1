#pragma once

#include <QString>
#include <optional>

#include "shared/utils/models/conversation.h"

namespace tovan {

// The chat page's mode, from the conversation's kind.
enum class ChatConversationMode { groupChat, friendDm, agentPrivate };

ChatConversationMode chatConversationModeFor(ConversationKind kind);

// What differs between the chat page's modes.
struct ChatConversationBehavior {
  ChatConversationMode mode = ChatConversationMode::friendDm;

  static ChatConversationBehavior of(const Conversation& conversation) {
    return {chatConversationModeFor(conversation.kind)};
  }

  // Every mode loads the conversation's server history when opened.
  bool shouldOpenRemoteHistory() const { return true; }
  // "正在私聊 " + the title without "与 " and " 私聊" for agent conversations; "输入消息" otherwise.
  QString inputHint(const Conversation& conversation) const;
  // None while the conversation is writable; otherwise the text shown in place of the composer, by reason.
  static std::optional<QString> disabledComposerText(const Conversation& conversation);
};

// Marked unavailable, or with a non-blank unavailable reason.
bool isUnavailableConversation(const Conversation& conversation);

// The key the page files per-conversation state under: the trimmed remote id, else the local id.
QString chatConversationKey(const Conversation& conversation);

// The chat socket's state as the connection banner reads it.
enum class ChatConnectionPhase { connecting, connected, reconnecting, disconnected };

// The connection banner of a conversation, for friend conversations only: the chat error text when not blank,
// else "聊天连接异常，正在重连..." while reconnecting or "聊天连接已断开，请稍后重试。" when disconnected; none
// otherwise.
std::optional<QString> chatConnectionNotice(ConversationKind kind, const std::optional<QString>& errorText,
                                            ChatConnectionPhase phase);

// Whether a realtime event makes the open chat page redraw: notices, notifications and forward results do; the
// store's own events reach the page through its snapshots, presence never redraws it.
bool shouldRefreshChatPageForRealtimeEvent(const QString& eventType);

}  // namespace tovan
