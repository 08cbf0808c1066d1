#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/chat/model/chat_history_message_item.h"
#include "features/chat/model/dm_message.h"

// How a message of a history page becomes a chat store message.
namespace tovan {

// The sender id a message's metadata names: "user" → "id", "user_id" or "userId" when "user" is a map, else
// the first of the top-level "sender_user_id", "senderUserId", "sender_id", "senderId", "user_id", "userId";
// the first non-blank text, trimmed.
std::optional<QString> senderUserIdFromMetadata(const std::optional<JsonObject>& metadata);

// The sender id of the local copy of a message in its conversation's messages: that of the first message with
// the server id when it is not blank, else that of the first message with the client id when it is not blank.
// The ids are compared as given.
std::optional<QString> findExistingSenderUserId(const QList<DmMessage>& conversationMessages,
                                                const QString& clientMessageId, const QString& serverMessageId);

// The item as a store message. Its sender id falls back to the metadata's and then to the local copy's among
// the conversation's current messages; "local_outgoing_agent_target" is dropped from its metadata.
DmMessage mapChatHistoryMessageItem(const ChatHistoryMessageItem& item, const QList<DmMessage>& conversationMessages);

}  // namespace tovan
