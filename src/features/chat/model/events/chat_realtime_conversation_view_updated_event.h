#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// What changed in the account's view of a conversation, in index order ("pin_changed", "entry_removed",
// "entry_recreated").
enum class ConversationViewOperation { pinChanged, entryRemoved, entryRecreated };

// Payload of "conversation.view_updated": the conversation's list entry changed for the account.
struct ChatRealtimeConversationViewUpdatedEvent {
  QString userId;
  QString conversationId;
  ConversationViewOperation operation = ConversationViewOperation::pinChanged;
  qint64 viewVersion = 0;
  qint64 visibilityGeneration = 0;
  qint64 syncVersion = 0;
  std::optional<bool> hidden;  // none exactly for "entry_recreated"

  // Strict. Reads, in order: "operation" ("Invalid conversation view operation" for an unknown text); then
  // "entry_recreated must omit hidden", "entry_recreated requires recreation_source", "View event requires
  // hidden" (the other operations); "user_id", "conversation_id", "view_version", "visibility_generation",
  // "sync_version"; the "hidden" flag; the non-blank "recreation_source" (checked, not kept). Other failures
  // name the key ("Missing account view field: ", "Invalid account view field: "). Throws FormatException.
  static ChatRealtimeConversationViewUpdatedEvent fromJson(const JsonObject& json);

  friend bool operator==(const ChatRealtimeConversationViewUpdatedEvent&,
                         const ChatRealtimeConversationViewUpdatedEvent&) = default;
};

}  // namespace tovan
