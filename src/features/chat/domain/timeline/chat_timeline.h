#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "shared/utils/models/chat_message.h"

namespace tovan {

// One entry of the chat list: a message with its key, or a time divider before the message of that key.
struct ChatTimelineItem {
  std::shared_ptr<ChatMessage> message;
  QString keyId;
  std::optional<QString> dividerLabel;

  static ChatTimelineItem forMessage(std::shared_ptr<ChatMessage> message, QString keyId) {
    return {std::move(message), std::move(keyId), std::nullopt};
  }
  static ChatTimelineItem divider(QString label, QString keyId) {
    return {nullptr, std::move(keyId), std::move(label)};
  }
  bool isDivider() const { return dividerLabel.has_value(); }
  // "chat-time-divider:" + key for a divider, "chat-message-item:" + key for a message.
  QString keyValue() const;
};

// The identity of a message across its delivery states: "client:" + client id, else "message:" + server id,
// else "local:" + id (ids trimmed).
QString chatMessageKeyId(const ChatMessage& message);

// "HH:mm" today, "昨天 HH:mm", "M月D日 HH:mm" this year, "Y年M月D日 HH:mm" otherwise; both in local time.
QString formatChatTimeDivider(const QDateTime& time, const QDateTime& now);

// The divider label before a message at `time`, none when it follows `previous` closely: not later than it, or
// on the same local date and at most one hour later.
std::optional<QString> chatTimeDividerLabel(const QDateTime& time, const QDateTime& now,
                                            const std::optional<QDateTime>& previous);

// The list of a conversation's messages (oldest first) with a divider before each message that opens a new time
// group. `now` is read once for the list (the current local time when not given).
QList<ChatTimelineItem> chatTimelineItems(const QList<std::shared_ptr<ChatMessage>>& messages,
                                          const std::function<QDateTime()>& now = {});
// Appends the items of messages[from, to) to a list built the same way; `previous` is the local time of the
// last message already in it (none for an empty list) and becomes that of the last message appended.
void appendChatTimelineItems(QList<ChatTimelineItem>& items, std::optional<QDateTime>& previous,
                             const QList<std::shared_ptr<ChatMessage>>& messages, qsizetype from, qsizetype to,
                             const QDateTime& now);

// The index of the first item whose keyValue() is `key`, none when no item has it.
std::optional<int> timelineItemIndexForKey(const QString& key, const QList<ChatTimelineItem>& items);

// A reply of an agent still growing: kind agent, sending, no attachment, non-blank text. It is never an anchor.
bool isActiveStreamingAgentText(const ChatMessage& message);

}  // namespace tovan
