#pragma once

#include <QString>
#include <optional>

namespace tovan {

// What the client knows of one conversation's history window. Immutable.
struct ChatHistoryRuntimeState {
  QString conversationId;  // trimmed
  // False until a page of the conversation has been merged.
  bool initialized = false;
  // None: there is no older page to ask for.
  std::optional<QString> olderCursor;
  std::optional<QString> newerCursor;

  // What a conversation that was never loaded reports: not initialized, no cursors.
  static ChatHistoryRuntimeState uninitialized(const QString& conversationId) {
    return ChatHistoryRuntimeState{.conversationId = conversationId.trimmed()};
  }

  bool hasOlder() const { return olderCursor.has_value(); }

  friend bool operator==(const ChatHistoryRuntimeState&, const ChatHistoryRuntimeState&) = default;
};

}  // namespace tovan
