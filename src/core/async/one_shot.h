#pragma once

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/errors/error.h"

namespace tovan {

// What the waiters of a OneShot get when every copy of it is gone without a result.
class OneShotAbandoned : public Error {
 public:
  OneShotAbandoned() : Error("The result was abandoned before it was delivered") {}
};

// Tells the waiters of a OneShot, on a later event-loop turn, that it completed.
class OneShotSignal : public QObject {
  Q_OBJECT
 public:
  void fire();

 Q_SIGNALS:
  void fired();
};

// A result delivered once to any number of waiters, like a completer's future. The first completion wins;
// later ones are ignored. Waiters that start after completion get the result at once; waiters already waiting
// resume on a later event-loop turn, never inside complete(). A wait holds only the result's slot, not the
// one-shot: when the last copy goes without completing, the waiters fail with OneShotAbandoned, so their
// frames finish and are freed instead of waiting for the life of the process.
template <typename T>
class OneShot {
 public:
  OneShot() : m_owner(std::make_shared<Owner>()) {}

  // Whether both are the same one-shot (copies share it).
  bool sameAs(const OneShot& other) const { return m_owner == other.m_owner; }

  bool isCompleted() const { return m_owner->state->isCompleted(); }

  void complete(T value) {
    State& state = *m_owner->state;
    if (state.isCompleted()) return;
    state.value = std::move(value);
    state.signal.fire();
  }
  void fail(std::exception_ptr error) { m_owner->state->fail(std::move(error)); }

  // The result, or the failure rethrown.
  QCoro::Task<T> wait() const { return waitFor(m_owner->state); }

 private:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    OneShotSignal signal;

    bool isCompleted() const { return value.has_value() || error; }
    void fail(std::exception_ptr failure) {
      if (isCompleted()) return;
      error = std::move(failure);
      signal.fire();
    }
  };
  // Shared by the copies of one one-shot; the waiters share only its state.
  struct Owner {
    Owner() = default;
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() { state->fail(std::make_exception_ptr(OneShotAbandoned())); }
    std::shared_ptr<State> state = std::make_shared<State>();
  };

  static QCoro::Task<T> waitFor(std::shared_ptr<State> state) {
    if (!state->isCompleted()) co_await qCoro(&state->signal, &OneShotSignal::fired);
    if (state->error) std::rethrow_exception(state->error);
    // A copy for each waiter: QCoro's return_value moves from a non-const lvalue.
    const T& value = *state->value;
    co_return value;
  }

  std::shared_ptr<Owner> m_owner;
};

}  // namespace tovan
