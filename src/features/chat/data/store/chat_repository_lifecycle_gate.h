#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/errors/state_error.h"

namespace tovan {

// The generation a step of the chat store captured before it waited.
struct ChatRepositoryLifecycleToken {
  qint64 generation = 0;

  friend bool operator==(const ChatRepositoryLifecycleToken&, const ChatRepositoryLifecycleToken&) = default;
};

// The outcome of an action run under the gate: accepted with its result, or rejected (gate closed before it
// started, or closed while it ran).
template <typename T>
class ChatRepositoryLifecycleOutcome {
 public:
  static ChatRepositoryLifecycleOutcome accepted(T result) {
    ChatRepositoryLifecycleOutcome outcome;
    outcome.m_result.emplace(std::move(result));
    return outcome;
  }
  static ChatRepositoryLifecycleOutcome rejected() { return ChatRepositoryLifecycleOutcome(); }

  bool isAccepted() const { return m_result.has_value(); }
  // Throws StateError for a rejected outcome.
  const T& value() const {
    if (!m_result) throw StateError(QStringLiteral("A rejected lifecycle outcome has no value."));
    return *m_result;
  }

 private:
  std::optional<T> m_result;
};

template <>
class ChatRepositoryLifecycleOutcome<void> {
 public:
  static ChatRepositoryLifecycleOutcome accepted() { return ChatRepositoryLifecycleOutcome(true); }
  static ChatRepositoryLifecycleOutcome rejected() { return ChatRepositoryLifecycleOutcome(false); }

  bool isAccepted() const { return m_accepted; }
  // Throws StateError for a rejected outcome.
  void value() const {
    if (!m_accepted) throw StateError(QStringLiteral("A rejected lifecycle outcome has no value."));
  }

 private:
  explicit ChatRepositoryLifecycleOutcome(bool accepted) : m_accepted(accepted) {}
  bool m_accepted = false;
};

// The chat store's open flag and generation. Every asynchronous step captures a token and stops once it is no
// longer current. Closing raises the generation; a closed gate is never opened again.
class ChatRepositoryLifecycleGate {
 public:
  ChatRepositoryLifecycleGate();
  ChatRepositoryLifecycleGate(const ChatRepositoryLifecycleGate&) = delete;
  ChatRepositoryLifecycleGate& operator=(const ChatRepositoryLifecycleGate&) = delete;

  bool isOpen() const { return m_state->isOpen; }
  qint64 generation() const { return m_state->generation; }

  // A token of the current generation; none when closed.
  std::optional<ChatRepositoryLifecycleToken> capture() const;
  bool isCurrent(const ChatRepositoryLifecycleToken& token) const;
  bool isCurrent(const std::optional<ChatRepositoryLifecycleToken>& token) const;
  void close();

  // Runs the action under a token: rejected without starting it when closed; rejected (result dropped,
  // failure swallowed) when the token went stale while it ran; otherwise accepted, or its failure rethrown.
  // The task keeps the gate's state alive, so the gate may be destroyed while it runs (the outcome is then
  // judged against the state as it was left).
  template <typename T>
  QCoro::Task<ChatRepositoryLifecycleOutcome<T>> run(std::function<QCoro::Task<T>()> action);

 private:
  struct State {
    bool isOpen = true;
    qint64 generation = 0;
    bool isCurrent(const ChatRepositoryLifecycleToken& token) const { return isOpen && token.generation == generation; }
  };
  std::shared_ptr<State> m_state;
};

template <typename T>
QCoro::Task<ChatRepositoryLifecycleOutcome<T>> ChatRepositoryLifecycleGate::run(
    std::function<QCoro::Task<T>()> action) {
  const std::shared_ptr<State> state = m_state;
  const auto token = capture();
  if (!token) co_return ChatRepositoryLifecycleOutcome<T>::rejected();
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await action();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!state->isCurrent(*token)) co_return ChatRepositoryLifecycleOutcome<T>::rejected();
    if (failure) std::rethrow_exception(failure);
    co_return ChatRepositoryLifecycleOutcome<T>::accepted();
  } else {
    std::optional<T> result;
    try {
      result.emplace(co_await action());
    } catch (...) {
      failure = std::current_exception();
    }
    if (!state->isCurrent(*token)) co_return ChatRepositoryLifecycleOutcome<T>::rejected();
    if (failure) std::rethrow_exception(failure);
    auto outcome = ChatRepositoryLifecycleOutcome<T>::accepted(std::move(*result));
    co_return outcome;
  }
}

}  // namespace tovan
