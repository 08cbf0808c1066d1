#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "core/logging/debug_console.h"

namespace tovan {

class DmMessage;

// One entry of the developer send log: the outcome of writing "message.send" or "message.retry".
//
// How the store uses this: after each send attempt (written, socket unusable, write threw),
// printChatSendLog(ChatSendLogEntry::of(command, message, status, failureCode, error)); the ack timeout writes no
// entry.
struct ChatSendLogEntry {
  QString command;  // "message.send" or "message.retry"
  QString conversationId;
  std::optional<QString> messageId;
  QString clientMessageId;
  QString content;
  QString status;  // "sending" or "failed"
  std::optional<QString> failureCode;
  std::optional<QString> error;

  // The entry of a message: its conversation id, server id, client id and content.
  static ChatSendLogEntry of(const QString& command, const DmMessage& message, const QString& status,
                             const std::optional<QString>& failureCode = std::nullopt,
                             const std::optional<QString>& error = std::nullopt);

  friend bool operator==(const ChatSendLogEntry&, const ChatSendLogEntry&) = default;
};

// The block's entries between its frame lines; "无" for a missing server id, failure code or error.
QStringList chatSendLogEntries(const ChatSendLogEntry& entry);
// Prints the framed block, one line per printed line, when the developer setting chatSendLogEnabled is on.
void printChatSendLog(const ChatSendLogEntry& entry, const DebugConsoleSink& print = debugConsolePrint);

}  // namespace tovan
