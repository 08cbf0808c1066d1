#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// What happened to the account's history of a conversation, in index order ("cleared", "selected_deleted").
enum class ConversationHistoryOperation { cleared, selectedDeleted };

// Payload of "conversation.history_updated": the account cleared a conversation's history or deleted some of
// its messages.
struct ChatRealtimeConversationHistoryUpdatedEvent {
  QString userId;
  QString conversationId;
  ConversationHistoryOperation operation = ConversationHistoryOperation::cleared;
  qint64 viewVersion = 0;
  qint64 visibilityGeneration = 0;
  qint64 clearThroughSeq = 0;
  // Set exactly for "selected_deleted": the deleted server ids, trimmed (possibly empty).
  std::optional<QStringList> messageIds;
  qint64 syncVersion = 0;

  // Strict. Reads, in order: "operation" ("Invalid conversation history operation" for an unknown text);
  // "message_ids", whose key is always required: null for "cleared" ("Invalid history operation message_ids"
  // otherwise), a list of non-blank texts for "selected_deleted"; then "user_id", "conversation_id",
  // "view_version", "visibility_generation", "clear_through_seq", "sync_version". Other failures name the key
  // ("Missing account view field: ", "Invalid account view field: "). Throws FormatException.
  static ChatRealtimeConversationHistoryUpdatedEvent fromJson(const JsonObject& json);

  friend bool operator==(const ChatRealtimeConversationHistoryUpdatedEvent&,
                         const ChatRealtimeConversationHistoryUpdatedEvent&) = default;
};

}  // namespace tovan
