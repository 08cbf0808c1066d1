#pragma once

namespace tovan {

// How a destructive chat operation ended: its effect is applied, or it waits in the account's journal.
enum class ChatDestructiveActionStatus { applied, pending };

struct ChatDestructiveActionResult {
  ChatDestructiveActionStatus status = ChatDestructiveActionStatus::applied;

  static ChatDestructiveActionResult applied() { return {ChatDestructiveActionStatus::applied}; }
  static ChatDestructiveActionResult pending() { return {ChatDestructiveActionStatus::pending}; }

  friend bool operator==(const ChatDestructiveActionResult&, const ChatDestructiveActionResult&) = default;
};

}  // namespace tovan
