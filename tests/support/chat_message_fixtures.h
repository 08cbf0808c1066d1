#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/json/json_text.h"
#include "core/time/instant.h"
#include "features/chat/model/dm_message.h"
#include "features/chat/model/friend_dm_snapshot.h"

namespace tovan::testing {

// A JSON object from its text; "null" or an empty text gives none.
inline std::optional<JsonObject> jsonObjectOrNone(QByteArrayView text) {
  if (text.isEmpty()) return std::nullopt;
  const JsonValue value = parseJsonText(text);
  if (value.isNull()) return std::nullopt;
  return value.toObject();
}

// The fixtures' clock: 2026-01-05T08:30:00Z plus the given seconds.
inline Instant atSecond(qint64 seconds) {
  return Instant::fromMicrosSinceEpoch(Instant::parse(QStringLiteral("2026-01-05T08:30:00Z")).microsSinceEpoch() +
                                       seconds * 1'000'000);
}

// A message with the blanks filled in: conversation "c1", sender type "user", content type "text", status "sent".
inline DmMessage chatMessage(DmMessage::Fields fields) {
  if (fields.conversationId.isEmpty()) fields.conversationId = QStringLiteral("c1");
  if (fields.senderType.isEmpty()) fields.senderType = QStringLiteral("user");
  if (fields.contentType.isEmpty()) fields.contentType = QStringLiteral("text");
  if (fields.status.isEmpty()) fields.status = QStringLiteral("sent");
  return DmMessage(std::move(fields));
}

// The ids of the snapshot's conversations, in list order.
inline QStringList conversationIds(const FriendDmSnapshot& snapshot) {
  QStringList ids;
  for (const DmConversationSummary& conversation : snapshot.conversations()) ids.append(conversation.conversationId());
  return ids;
}

// The server ids of a conversation's messages in the snapshot, in order; "-" for a message without one.
inline QStringList serverMessageIds(const FriendDmSnapshot& snapshot,
                                    const QString& conversationId = QStringLiteral("c1")) {
  QStringList ids;
  for (const DmMessage& message : snapshot.messagesByConversation().value(conversationId)) {
    ids.append(message.messageId().value_or(QStringLiteral("-")));
  }
  return ids;
}

}  // namespace tovan::testing
