/*
 * Hands out generation tokens while the chat store is open and makes them all stale on close.
 */
#include "features/chat/data/store/chat_repository_lifecycle_gate.h"

namespace tovan {

ChatRepositoryLifecycleGate::ChatRepositoryLifecycleGate() : m_state(std::make_shared<State>()) {}

std::optional<ChatRepositoryLifecycleToken> ChatRepositoryLifecycleGate::capture() const {
  if (!m_state->isOpen) return std::nullopt;
  return ChatRepositoryLifecycleToken{m_state->generation};
}

bool ChatRepositoryLifecycleGate::isCurrent(const ChatRepositoryLifecycleToken& token) const {
  return m_state->isCurrent(token);
}

bool ChatRepositoryLifecycleGate::isCurrent(const std::optional<ChatRepositoryLifecycleToken>& token) const {
  return token && isCurrent(*token);
}

void ChatRepositoryLifecycleGate::close() {
  // Makes a repeated close harmless: the generation goes from 0 to 1 once and stays there.
  if (!m_state->isOpen) return;
  m_state->isOpen = false;
  ++m_state->generation;
}

}  // namespace tovan
