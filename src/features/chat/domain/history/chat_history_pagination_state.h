#pragma once

#include <QString>
#include <optional>

#include "features/chat/domain/history/chat_history_runtime_state.h"

namespace tovan {

// The older-history state a chat screen's view model keeps. Immutable.
class ChatHistoryPaginationState {
 public:
  // What copyWith changes; omitted values are kept. clearErrorMessage drops the message whatever
  // errorMessage says.
  struct Changes {
    std::optional<bool> isLoadingOlder;
    std::optional<bool> hasMore;
    std::optional<QString> errorMessage;
    bool clearErrorMessage = false;
  };

  ChatHistoryPaginationState() = default;
  ChatHistoryPaginationState(bool isLoadingOlder, bool hasMore, std::optional<QString> errorMessage = std::nullopt)
      : m_isLoadingOlder(isLoadingOlder), m_hasMore(hasMore), m_errorMessage(std::move(errorMessage)) {}

  // There is more to load exactly when the runtime state has an older cursor.
  static bool hasMoreFor(const ChatHistoryRuntimeState& state) { return state.hasOlder(); }

  bool isLoadingOlder() const { return m_isLoadingOlder; }
  bool hasMore() const { return m_hasMore; }
  const std::optional<QString>& errorMessage() const { return m_errorMessage; }

  ChatHistoryPaginationState copyWith(const Changes& changes) const {
    ChatHistoryPaginationState next = *this;
    if (changes.isLoadingOlder) next.m_isLoadingOlder = *changes.isLoadingOlder;
    if (changes.hasMore) next.m_hasMore = *changes.hasMore;
    if (changes.clearErrorMessage) {
      next.m_errorMessage.reset();
    } else if (changes.errorMessage) {
      next.m_errorMessage = changes.errorMessage;
    }
    return next;
  }

  friend bool operator==(const ChatHistoryPaginationState&, const ChatHistoryPaginationState&) = default;

 private:
  bool m_isLoadingOlder = false;
  bool m_hasMore = false;
  std::optional<QString> m_errorMessage;
};

}  // namespace tovan
