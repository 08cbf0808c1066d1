#pragma once

#include <QStringList>

#include "core/json/json_value.h"
#include "features/chat/model/chat_json_readers.h"

namespace tovan {

// Body of the delete-selected-messages request: {"message_ids"}.
struct DeleteConversationMessagesRequest {
  QStringList messageIds;

  JsonObject toJson() const { return {{QStringLiteral("message_ids"), chat_json::toJsonArray(messageIds)}}; }

  friend bool operator==(const DeleteConversationMessagesRequest&, const DeleteConversationMessagesRequest&) = default;
};

}  // namespace tovan
