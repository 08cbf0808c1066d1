#include "features/chat/data/store/chat_send_log.h"

#include "core/network/network_developer_options.h"
#include "features/chat/domain/messages/chat_message_fields.h"
#include "features/chat/model/dm_message.h"

namespace tovan {

namespace {

QString orNone(const std::optional<QString>& text) {
  return chat_message_fields::isBlank(text) ? QStringLiteral("无") : *text;
}

}  // namespace

ChatSendLogEntry ChatSendLogEntry::of(const QString& command, const DmMessage& message, const QString& status,
                                      const std::optional<QString>& failureCode, const std::optional<QString>& error) {
  return {command,
          message.conversationId(),
          message.messageId(),
          message.clientMessageId(),
          message.content(),
          status,
          failureCode,
          error};
}

QStringList chatSendLogEntries(const ChatSendLogEntry& entry) {
  return {
      QStringLiteral("日志类型: 消息发送结果"),
      QStringLiteral("命令类型: ") + entry.command,
      QStringLiteral("会话 ID: ") + entry.conversationId,
      QStringLiteral("消息 ID: ") + orNone(entry.messageId),
      QStringLiteral("客户端消息 ID: ") + entry.clientMessageId,
      QStringLiteral("消息内容: ") + entry.content,
      QStringLiteral("发送状态: ") + entry.status,
      QStringLiteral("失败原因: ") + orNone(entry.failureCode),
      QStringLiteral("错误信息: ") + orNone(entry.error),
  };
}

void printChatSendLog(const ChatSendLogEntry& entry, const DebugConsoleSink& print) {
  if (!NetworkDeveloperOptions::current().chatSendLogEnabled) return;
  printDebugLogBlock(print ? print : DebugConsoleSink(debugConsolePrint),
                     QStringLiteral("*****************ChatSendLog****************"), chatSendLogEntries(entry),
                     QStringLiteral("*****************ChatSendLog end****************"));
}

}  // namespace tovan
