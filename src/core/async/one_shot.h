#pragma once

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <exception>
#include <memory>
#include <optional>

namespace tovan {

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
// resume on a later event-loop turn, never inside complete().
template <typename T>
class OneShot {
 public:
  OneShot() : m_state(std::make_shared<State>()) {}

  // Whether both are the same one-shot (copies share it).
  bool sameAs(const OneShot& other) const { return m_state == other.m_state; }

  bool isCompleted() const { return m_state->value.has_value() || m_state->error; }

  void complete(T value) {
    if (isCompleted()) return;
    m_state->value = std::move(value);
    m_state->signal.fire();
  }
  void fail(std::exception_ptr error) {
    if (isCompleted()) return;
    m_state->error = std::move(error);
    m_state->signal.fire();
  }

  // The result, or the failure rethrown.
  QCoro::Task<T> wait() const { return waitFor(m_state); }

 private:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    OneShotSignal signal;
  };

  static QCoro::Task<T> waitFor(std::shared_ptr<State> state) {
    if (!state->value && !state->error) co_await qCoro(&state->signal, &OneShotSignal::fired);
    if (state->error) std::rethrow_exception(state->error);
    // A copy for each waiter: QCoro's return_value moves from a non-const lvalue.
    const T& value = *state->value;
    co_return value;
  }

  std::shared_ptr<State> m_state;
};

}  // namespace tovan
