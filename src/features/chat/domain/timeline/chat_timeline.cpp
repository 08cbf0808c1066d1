/*
 * Turns a conversation's messages into the flat rows of the chat list, putting a time divider in
 * front of a message when the gap or the date calls for one. The running previous time links the
 * steps: an appended message becomes the reference for the next, so a list can be extended later
 * by passing that time back in. Row keys derive from message ids, which lets a row be found again
 * after the list is rebuilt.
 */
#include "features/chat/domain/timeline/chat_timeline.h"

#include "core/time/local_date_time.h"

namespace tovan {

namespace {

constexpr qint64 kDividerGapMs = 60LL * 60 * 1000;

QString paddedTwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

QString timeOfDay(const QDateTime& time) {
  return paddedTwoDigits(time.time().hour()) + QLatin1Char(':') + paddedTwoDigits(time.time().minute());
}

}  // namespace

QString ChatTimelineItem::keyValue() const {
  // A divider and the message below it carry the same keyId; the prefix is what keeps their keys
  // distinct.
  return (isDivider() ? QStringLiteral("chat-time-divider:") : QStringLiteral("chat-message-item:")) + keyId;
}

QString chatMessageKeyId(const ChatMessage& message) {
  const QString client = message.clientMessageId.value_or(QString()).trimmed();
  // The client id wins so that a message having one keeps its key when a server id arrives later.
  // The prefixes keep equal ids of different kinds apart.
  if (!client.isEmpty()) return QStringLiteral("client:") + client;
  const QString server = message.serverMessageId.value_or(QString()).trimmed();
  if (!server.isEmpty()) return QStringLiteral("message:") + server;
  return QStringLiteral("local:") + message.id;
}

QString formatChatTimeDivider(const QDateTime& time, const QDateTime& now) {
  // Fixed-offset local date-times: their dates need no time-zone lookup.
  const QDateTime t = localDateTimeOf(time);
  const QDate today = localDateTimeOf(now).date();
  const QDate date = t.date();
  if (date == today) return timeOfDay(t);
  // QDate::addDays normalises across month and year ends.
  if (date == today.addDays(-1)) return QStringLiteral("昨天 ") + timeOfDay(t);
  // Month and day are not zero-padded, unlike the time. With now on 2 January 2025, 31 December
  // 2024 at 09:05 gives "2024年12月31日 09:05".
  const QString monthDay = QString::number(date.month()) + QStringLiteral("月") + QString::number(date.day()) +
                           QStringLiteral("日 ") + timeOfDay(t);
  if (date.year() == today.year()) return monthDay;
  return QString::number(date.year()) + QStringLiteral("年") + monthDay;
}

std::optional<QString> chatTimeDividerLabel(const QDateTime& time, const QDateTime& now,
                                            const std::optional<QDateTime>& previous) {
  const QDateTime t = localDateTimeOf(time);
  if (previous) {
    const QDateTime p = localDateTimeOf(*previous);
    const qint64 gap = p.msecsTo(t);
    // Tested before the dates, so a message that is out of order opens no group even when its date
    // differs.
    if (gap <= 0) return std::nullopt;
    // 10:00 to 11:00 is exactly the limit and gives no label; 23:58 to 00:02 gives one because the
    // date changed.
    if (t.date() == p.date() && gap <= kDividerGapMs) return std::nullopt;
  }
  return formatChatTimeDivider(t, now);
}

void appendChatTimelineItems(QList<ChatTimelineItem>& items, std::optional<QDateTime>& previous,
                             const QList<std::shared_ptr<ChatMessage>>& messages, qsizetype from, qsizetype to,
                             const QDateTime& now) {
  for (qsizetype i = from; i < to; ++i) {
    const std::shared_ptr<ChatMessage>& message = messages[i];
    if (!message) continue;
    const QString key = chatMessageKeyId(*message);
    const QDateTime current = localDateTimeOf(message->time);
    if (std::optional<QString> label = chatTimeDividerLabel(current, now, previous)) {
      items.append(ChatTimelineItem::divider(std::move(*label), key));
    }
    items.append(ChatTimelineItem::forMessage(message, key));
    // Updated after messages without a divider too, so gaps are measured between neighbours:
    // 10:00, 10:50 and 11:40 stay in one group although the first and last are 100 minutes apart.
    previous = current;
  }
}

QList<ChatTimelineItem> chatTimelineItems(const QList<std::shared_ptr<ChatMessage>>& messages,
                                          const std::function<QDateTime()>& now) {
  QList<ChatTimelineItem> items;
  items.reserve(messages.size() + messages.size() / 4 + 1);
  std::optional<QDateTime> previous;
  appendChatTimelineItems(items, previous, messages, 0, messages.size(), now ? now() : QDateTime::currentDateTime());
  return items;
}

std::optional<int> timelineItemIndexForKey(const QString& key, const QList<ChatTimelineItem>& items) {
  for (int i = 0; i < items.size(); ++i) {
    if (items[i].keyValue() == key) return i;
  }
  return std::nullopt;
}

bool isActiveStreamingAgentText(const ChatMessage& message) {
  return message.kind == MessageKind::agent && message.state == ChatMessageDeliveryState::sending &&
         !message.attachment && message.attachments.isEmpty() && !message.text.trimmed().isEmpty();
}

}  // namespace tovan
