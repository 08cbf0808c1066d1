/*
 * Decides how the chat page treats a conversation: its mode, the composer's hint or blocking text,
 * the state key, the connection banner and which realtime events redraw it. These are pure
 * functions of their arguments, so they need no call order. isUnavailableConversation() is the
 * gate for disabledComposerText(), which then picks the text by reason.
 */
#include "features/chat/domain/timeline/chat_conversation_behavior.h"

namespace tovan {

ChatConversationMode chatConversationModeFor(ConversationKind kind) {
  switch (kind) {
    case ConversationKind::group: return ChatConversationMode::groupChat;
    case ConversationKind::agentPrivate: return ChatConversationMode::agentPrivate;
    case ConversationKind::friend_: break;
  }
  return ChatConversationMode::friendDm;
}

QString ChatConversationBehavior::inputHint(const Conversation& conversation) const {
  if (mode != ChatConversationMode::agentPrivate) return QStringLiteral("输入消息");
  QString name = conversation.title;
  // Each marker is cut once, at its first place in the title, with its blank: 2 characters here, 3
  // below. "与 小明 私聊" becomes "小明 私聊", then "小明". A title without the markers is used whole.
  const qsizetype with = name.indexOf(QStringLiteral("与 "));
  if (with >= 0) name.remove(with, 2);
  const qsizetype privately = name.indexOf(QStringLiteral(" 私聊"));
  if (privately >= 0) name.remove(privately, 3);
  return QStringLiteral("正在私聊 ") + name;
}

std::optional<QString> ChatConversationBehavior::disabledComposerText(const Conversation& conversation) {
  if (!isUnavailableConversation(conversation)) return std::nullopt;
  const QString reason = conversation.unavailableReason.value_or(QString()).trimmed();
  if (reason == QLatin1String("FRIENDSHIP_REQUIRED")) return QStringLiteral("好友关系已删除，无法发送消息");
  if (reason == QLatin1String("GROUP_DISBANDED")) return QStringLiteral("群聊已解散，无法发送消息");
  if (reason == QLatin1String("GROUP_MEMBER_REQUIRED")) return QStringLiteral("无法在已退出的群聊中发送消息");
  if (reason == QLatin1String("AGENT_UNAVAILABLE")) return QStringLiteral("智能体已不可用，无法发送消息");
  if (reason == QLatin1String("OWNER_READ_ONLY")) return QStringLiteral("只读查看，无法发送消息");
  // Reached by an unknown reason and by a conversation marked unavailable with no reason. The
  // codes above are compared with case, after trimming.
  return QStringLiteral("当前会话不可用，无法发送消息");
}

bool isUnavailableConversation(const Conversation& conversation) {
  return !conversation.isAvailable || !conversation.unavailableReason.value_or(QString()).trimmed().isEmpty();
}

QString chatConversationKey(const Conversation& conversation) {
  const QString remote = conversation.remoteConversationId.value_or(QString()).trimmed();
  return remote.isEmpty() ? conversation.id : remote;
}

std::optional<QString> chatConnectionNotice(ConversationKind kind, const std::optional<QString>& errorText,
                                            ChatConnectionPhase phase) {
  if (kind != ConversationKind::friend_) return std::nullopt;
  // An error text goes before the phase, so it shows even while connected. It is returned
  // untrimmed.
  if (errorText && !errorText->trimmed().isEmpty()) return errorText;
  if (phase == ChatConnectionPhase::reconnecting) return QStringLiteral("聊天连接异常，正在重连...");
  if (phase == ChatConnectionPhase::disconnected) return QStringLiteral("聊天连接已断开，请稍后重试。");
  return std::nullopt;
}

bool shouldRefreshChatPageForRealtimeEvent(const QString& eventType) {
  return eventType == QLatin1String("notification.created") || eventType == QLatin1String("system.notice") ||
         eventType == QLatin1String("message.forward_result");
}

}  // namespace tovan
