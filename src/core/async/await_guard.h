#pragma once

#include <QList>
#include <QPointer>
#include <QtGlobal>
#include <functional>
#include <type_traits>
#include <utility>

namespace tovan {

// A counter that moves on when work started earlier is to be dropped: a newer request, a cleared cache, a
// sign-out. Work captures it through an AwaitGuard before it waits.
class Generation {
 public:
  qint64 value() const { return m_value; }
  // Moves on; every guard that watched an earlier value turns false.
  qint64 advance() { return ++m_value; }

 private:
  qint64 m_value = 0;
};

// What a coroutine re-checks after each co_await, in one place: the object it works for is still alive, the
// lifecycle token it captured is still current, and each generation it watches is where it was when the guard
// was built. Build the guard before the first await; after an await touch the object only through the guard
// and return when it is false.
//
//   AwaitGuard guard(this);
//   guard.watch(m_generation);
//   const QImage image = co_await load(url);
//   if (!guard) co_return;
//   guard->finish(image);
//
// The token and generation checks run only while the object lives, so they may refer to its members. An object
// that is no QObject (a private part) is guarded by the QObject that owns it and dies with it.
template <typename T>
class AwaitGuard {
 public:
  AwaitGuard() = default;
  explicit AwaitGuard(T* object) requires std::is_base_of_v<QObject, T> : m_owner(object), m_object(object) {}
  AwaitGuard(T* object, QObject* owner) : m_owner(owner), m_object(object) {}

  // Also false once the generation has moved past its value now.
  AwaitGuard& watch(const Generation& generation) & {
    m_checks.append([generation = &generation, value = generation.value()] { return generation->value() == value; });
    return *this;
  }
  AwaitGuard&& watch(const Generation& generation) && { return std::move(watch(generation)); }

  // Also false once the gate no longer holds the token current (a gate with bool isCurrent(const Token&)).
  template <typename Gate, typename Token>
  AwaitGuard& watch(const Gate& gate, Token token) & {
    m_checks.append([gate = &gate, token = std::move(token)] { return gate->isCurrent(token); });
    return *this;
  }
  template <typename Gate, typename Token>
  AwaitGuard&& watch(const Gate& gate, Token token) && {
    return std::move(watch(gate, std::move(token)));
  }

  // Also false once the check answers false.
  AwaitGuard& watchWith(std::function<bool()> isCurrent) & {
    m_checks.append(std::move(isCurrent));
    return *this;
  }
  AwaitGuard&& watchWith(std::function<bool()> isCurrent) && { return std::move(watchWith(std::move(isCurrent))); }

  // The object is still alive, whatever moved on.
  bool isAlive() const { return !m_owner.isNull(); }
  // The object is alive and nothing watched moved on.
  bool isCurrent() const {
    if (m_owner.isNull()) return false;
    for (const std::function<bool()>& check : m_checks) {
      if (!check()) return false;
    }
    return true;
  }
  explicit operator bool() const { return isCurrent(); }
  // The guard as a check, for code that takes one.
  std::function<bool()> asCheck() const {
    return [guard = *this] { return guard.isCurrent(); };
  }

  // The object; null once it is gone.
  T* get() const { return isAlive() ? m_object : nullptr; }
  T* operator->() const {
    Q_ASSERT(isAlive());
    return m_object;
  }
  T& operator*() const {
    Q_ASSERT(isAlive());
    return *m_object;
  }

 private:
  QPointer<QObject> m_owner;
  T* m_object = nullptr;
  QList<std::function<bool()>> m_checks;
};

}  // namespace tovan
